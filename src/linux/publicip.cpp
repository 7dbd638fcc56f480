// The public address and its place: one plain HTTP/1.1 request to port 80 of
// the geolocation endpoint, and three values picked out of its JSON answer.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "../internal.h"

#ifndef TERALUNE_GEOIP_HOST
#error "TERALUNE_GEOIP_HOST names the geolocation endpoint host"
#endif

namespace {

constexpr const char* GEOIP_HOST = TERALUNE_GEOIP_HOST;
constexpr int CONNECT_WAIT_MS = 2000;
constexpr int RECEIVE_WAIT_MS = 3000;
constexpr long long RECEIVE_TOTAL_MS = 5000;
constexpr size_t RECEIVE_LIMIT = 4095;

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the descriptor with poll, so that any descriptor number works;
// a signal does not cut the wait short. 1 when ready, 0 on time-out, -1 on
// error.
int wait_for(int fd, short events, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int left = static_cast<int>(deadline - now_ms());
        int n = poll(&p, 1, left > 0 ? left : 0);
        if (n >= 0)
            return n > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

int connect_one(const struct addrinfo* ai) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return fd;
    int pending = 0;
    socklen_t len = sizeof pending;
    if (errno == EINPROGRESS && wait_for(fd, POLLOUT, CONNECT_WAIT_MS) > 0 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0)
        return fd;
    close(fd);
    return -1;
}

// Reads what the server sends until it closes, 4095 bytes have come, a
// single wait runs out or the whole answer has taken 5 seconds.
size_t receive(int fd, char* buf) {
    size_t len = 0;
    long long deadline = now_ms() + RECEIVE_TOTAL_MS;
    while (len < RECEIVE_LIMIT) {
        long long left = deadline - now_ms();
        if (left <= 0)
            break;
        if (wait_for(fd, POLLIN, left < RECEIVE_WAIT_MS ? static_cast<int>(left) : RECEIVE_WAIT_MS) <= 0)
            break;
        ssize_t n = recv(fd, buf + len, RECEIVE_LIMIT - len, 0);
        // A wake-up without data (a signal, or readiness that went away)
        // waits again; the deadline still holds.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    return len;
}

// The bytes of a value up to the next quote, at most 63; an empty value
// leaves the field as it was.
void copy_value(const char* body, const char* key, char* field, size_t size) {
    const char* start = find_str(body, key);
    if (!start)
        return;
    const char* end = strchr(start, '"');
    if (!end || end == start)
        return;
    size_t n = static_cast<size_t>(end - start);
    if (n > size - 1)
        n = size - 1;
    memcpy(field, start, n);
    field[n] = '\0';
}

} // namespace

const char* find_str(const char* text, const char* key) {
    char pattern[32];
    snprintf(pattern, sizeof pattern, "\"%s\"", key);
    const char* at = strstr(text, pattern);
    if (!at)
        return nullptr;
    const char* quote = strchr(at + strlen(pattern), '"');
    return quote ? quote + 1 : nullptr;
}

// The headers are not interpreted: the body is what follows the first blank
// line, or the whole text when there is none.
void tl_parse_geo_answer(char* received, const char* host, tl_public_ip_info* out) {
    const char* separator = strstr(received, "\r\n\r\n");
    const char* body = separator ? separator + 4 : received;
    if (strstr(body, "\"error\"")) {
        tl_set_error("public_ip: %s returned an error", host);
        return;
    }
    copy_value(body, "query", out->ip, sizeof out->ip);
    copy_value(body, "country", out->country, sizeof out->country);
    copy_value(body, "city", out->city, sizeof out->city);
    if (strcmp(out->ip, "unknown") == 0)
        tl_set_error("public_ip: no IP returned");
}

void tl_lookup_public_ip(const char* host, tl_public_ip_info* out) {
    memset(out, 0, sizeof *out);
    tl_copy(out->ip, sizeof out->ip, "unknown");
    tl_copy(out->country, sizeof out->country, "unknown");
    tl_copy(out->city, sizeof out->city, "unknown");

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, "80", &hints, &list) != 0 || !list) {
        if (list)
            freeaddrinfo(list);
        tl_set_error("public_ip: DNS resolution failed for %s", host);
        return;
    }
    int fd = -1;
    for (const struct addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next)
        fd = connect_one(ai);
    freeaddrinfo(list);
    if (fd < 0) {
        tl_set_error("public_ip: connect to %s timed out", host);
        return;
    }

    char request[512];
    int request_len = snprintf(request, sizeof request,
                               "GET /json?fields=query,country,city HTTP/1.1\r\nHost: %s\r\n"
                               "User-Agent: quillmar-teralune/1.0\r\nAccept: */*\r\nConnection: close\r\n\r\n",
                               host);
    // A peer that has gone must not raise SIGPIPE in the host process.
    if (request_len < 0 || static_cast<size_t>(request_len) >= sizeof request ||
        send(fd, request, static_cast<size_t>(request_len), MSG_NOSIGNAL) < 0) {
        close(fd);
        tl_set_error("public_ip: send failed");
        return;
    }
    char received[RECEIVE_LIMIT + 1];
    size_t len = receive(fd, received);
    close(fd);
    received[len] = '\0';
    tl_parse_geo_answer(received, host, out);
}

void tl_impl_public_ip(tl_public_ip_info* out) {
    tl_lookup_public_ip(GEOIP_HOST, out);
}
