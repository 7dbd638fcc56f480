// The public address and its place: one plain HTTP/1.1 request to port 80 of
// the geolocation endpoint, and three values read out of its JSON answer.
// The endpoint is fixed at build time (empty: no lookup at all) and can be
// replaced, or switched off, by TERALUNE_GEOIP_HOST at run time.
#include <errno.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"

#ifndef TERALUNE_GEOIP_HOST
#error "TERALUNE_GEOIP_HOST names the geolocation endpoint host"
#endif

namespace {

constexpr const char* GEOIP_HOST = TERALUNE_GEOIP_HOST;
constexpr const char* GEOIP_HOST_VARIABLE = "TERALUNE_GEOIP_HOST";
constexpr int CONNECT_WAIT_MS = 2000;
constexpr int RECEIVE_WAIT_MS = 3000;
constexpr long long RECEIVE_TOTAL_MS = 5000;
// The whole lookup, name resolution included, whatever the resolver's
// configuration: at most this long, and at most this many addresses of
// each family are tried.
constexpr long long LOOKUP_TOTAL_MS = 8000;
constexpr int ADDRESSES_PER_FAMILY = 2;
constexpr size_t RECEIVE_LIMIT = 4095;

// The lookup's failure: its message in the record and in the calling
// thread's error slot.
__attribute__((format(printf, 2, 3))) void fail(tl_public_ip_info* out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(out->error, sizeof out->error, fmt, args);
    va_end(args);
    tl_set_error("%s", out->error);
}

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

// ---- name resolution within the deadline ----------------------------------

// A look-up of the C library's asynchronous resolver, which answers on a
// thread of its own: the block holds everything that thread reads or
// writes, so that a call that stops waiting can leave it behind.
struct pending_lookup {
    struct gaicb request;
    struct addrinfo hints;
    char name[256];
    char service[4];
    pending_lookup* next; // on the list of look-ups left behind
};

// Look-ups a call stopped waiting for, freed once they have ended; the lock
// is taken only by a lookup that starts or gives up, never by another call.
pthread_mutex_t left_behind_lock = PTHREAD_MUTEX_INITIALIZER;
pending_lookup* left_behind;

void free_lookup(pending_lookup* p) {
    if (p->request.ar_result)
        freeaddrinfo(p->request.ar_result);
    free(p);
}

// Frees the look-ups left behind that have ended since; when unloading,
// cancels those not yet begun too. One still running stays allocated: the
// resolver's thread writes into it.
void reap_left_behind(bool is_unloading) {
    pthread_mutex_lock(&left_behind_lock);
    for (pending_lookup** at = &left_behind; *at;) {
        pending_lookup* p = *at;
        bool has_ended = gai_error(&p->request) != EAI_INPROGRESS ||
                         (is_unloading && gai_cancel(&p->request) != EAI_NOTCANCELED);
        if (has_ended) {
            *at = p->next;
            free_lookup(p);
        } else {
            at = &p->next;
        }
    }
    pthread_mutex_unlock(&left_behind_lock);
}

__attribute__((destructor)) void release_left_behind() {
    reap_left_behind(true);
}

// Starts the resolution of host; null when it cannot be started.
pending_lookup* start_resolving(const char* host) {
    reap_left_behind(false);
    pending_lookup* p = static_cast<pending_lookup*>(calloc(1, sizeof(pending_lookup)));
    if (!p)
        return nullptr;
    tl_copy(p->name, sizeof p->name, host);
    tl_copy(p->service, sizeof p->service, "80");
    p->hints.ai_socktype = SOCK_STREAM;
    p->request.ar_name = p->name;
    p->request.ar_service = p->service;
    p->request.ar_request = &p->hints;
    struct gaicb* list[1] = {&p->request};
    struct sigevent none;
    memset(&none, 0, sizeof none);
    none.sigev_notify = SIGEV_NONE;
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, &none) != 0) {
        free(p);
        return nullptr;
    }
    return p;
}

// The addresses of a resolution started before, or null when it does not
// resolve before the deadline (milliseconds of the monotonic clock); the
// pending look-up is given up either way.
struct addrinfo* finish_resolving(pending_lookup* p, long long deadline) {
    if (!p)
        return nullptr;
    struct gaicb* list[1] = {&p->request};
    int status;
    while ((status = gai_error(&p->request)) == EAI_INPROGRESS) {
        long long left = deadline - now_ms();
        if (left <= 0)
            break;
        struct timespec wait = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        gai_suspend(list, 1, &wait);
    }
    if (status == EAI_INPROGRESS) {
        if (gai_cancel(&p->request) == EAI_NOTCANCELED) {
            pthread_mutex_lock(&left_behind_lock);
            p->next = left_behind;
            left_behind = p;
            pthread_mutex_unlock(&left_behind_lock);
            return nullptr;
        }
        status = gai_error(&p->request);
    }
    struct addrinfo* addresses = status == 0 ? p->request.ar_result : nullptr;
    if (addresses)
        p->request.ar_result = nullptr;
    free_lookup(p);
    return addresses;
}

// ---- the exchange -------------------------------------------------------------

int connect_one(const struct addrinfo* ai, long long deadline) {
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
    long long left = deadline - now_ms();
    int wait = left < CONNECT_WAIT_MS ? static_cast<int>(left > 0 ? left : 0) : CONNECT_WAIT_MS;
    if (errno == EINPROGRESS && wait_for(fd, POLLOUT, wait) > 0 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0)
        return fd;
    close(fd);
    return -1;
}

// Reads what the server sends until it closes, 4095 bytes have come, a
// single wait runs out, the whole answer has taken 5 seconds or the
// lookup's deadline comes.
size_t receive(int fd, char* buf, long long lookup_deadline) {
    size_t len = 0;
    long long deadline = now_ms() + RECEIVE_TOTAL_MS;
    if (deadline > lookup_deadline)
        deadline = lookup_deadline;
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

bool is_json_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the four hex digits at p (after a "\u"); -1 when they are
// not four hex digits.
long hex4(const char* p, const char* end) {
    if (end - p < 4)
        return -1;
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int d = hex_digit(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// A decoded JSON string, cut at its capacity on a character boundary: once a
// character does not fit, nothing more is added.
struct decoded {
    char* text;
    size_t capacity; // bytes of text, without the NUL
    size_t len;
    bool is_full;

    void add(const char* bytes, size_t n) {
        if (is_full || len + n > capacity) {
            is_full = true;
            return;
        }
        memcpy(text + len, bytes, n);
        len += n;
    }

    void add_code_point(unsigned long cp) {
        char b[4];
        size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        static constexpr unsigned char LEAD[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        for (size_t i = n - 1; i > 0; i--) {
            b[i] = static_cast<char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        b[0] = static_cast<char>(LEAD[n] | cp);
        add(b, n);
    }
};

constexpr unsigned long REPLACEMENT = 0xFFFD;
constexpr char SIMPLE_ESCAPES[] = "\"\\/bfnrt";
constexpr char SIMPLE_DECODED[] = "\"\\/\b\f\n\r\t";

// Decodes the "\u" escape whose hex digits start at p; a surrogate pair is
// one character, a lone surrogate U+FFFD. The position after it, or null
// when the digits are malformed.
const char* read_unicode_escape(const char* p, const char* end, decoded* out) {
    long cp = hex4(p, end);
    if (cp < 0)
        return nullptr;
    p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        long low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2, end) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        } else {
            cp = static_cast<long>(REPLACEMENT);
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = static_cast<long>(REPLACEMENT);
    }
    out->add_code_point(static_cast<unsigned long>(cp));
    return p;
}

// The JSON string whose opening quote is at p, decoded into out; returns the
// position after its closing quote (or end). is_valid turns false on a
// malformed escape or a missing closing quote; the scan still ends at the
// closing quote, so that it stays in step with the text.
const char* read_string(const char* p, const char* end, decoded* out, bool* is_valid) {
    *is_valid = true;
    p++;
    while (p < end && *p != '"') {
        if (*p != '\\') {
            // A byte that starts no valid character is kept as it is: the
            // document writes it as U+FFFD, as every other text.
            size_t n = tl_utf8_length(reinterpret_cast<const unsigned char*>(p));
            if (n == 0 || p + n > end) {
                out->add(p, 1);
                p++;
            } else {
                out->add(p, n);
                p += n;
            }
            continue;
        }
        char e = p + 1 < end ? p[1] : '\0';
        const char* simple = e ? strchr(SIMPLE_ESCAPES, e) : nullptr;
        p += p + 1 < end ? 2 : 1;
        if (simple) {
            out->add(&SIMPLE_DECODED[simple - SIMPLE_ESCAPES], 1);
            continue;
        }
        const char* after = e == 'u' ? read_unicode_escape(p, end, out) : nullptr;
        if (after)
            p = after;
        else
            *is_valid = false;
    }
    if (p >= end) {
        *is_valid = false;
        return end;
    }
    return p + 1;
}

bool starts_with_nocase(const char* s, const char* end, const char* prefix) {
    size_t n = strlen(prefix);
    return static_cast<size_t>(end - s) >= n && strncasecmp(s, prefix, n) == 0;
}

// Whether the headers (the text before the body) say
// "Transfer-Encoding: chunked".
bool is_chunked(const char* headers, const char* end) {
    constexpr char NAME[] = "transfer-encoding:";
    for (const char* line = headers; line < end;) {
        const char* eol = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!eol)
            eol = end;
        if (starts_with_nocase(line, eol, NAME)) {
            for (const char* p = line + sizeof NAME - 1; p < eol; p++)
                if (starts_with_nocase(p, eol, "chunked"))
                    return true;
        }
        line = eol + 1;
    }
    return false;
}

} // namespace

// "HTTP/1.1 404 Not Found": false only for a well-formed status line whose
// code is not 2xx; a text without a status line passes.
bool tl_http_status_ok(const char* text) {
    if (strncmp(text, "HTTP/", 5) != 0)
        return true;
    const char* p = text + 5;
    while ((*p >= '0' && *p <= '9') || *p == '.')
        p++;
    if (*p != ' ')
        return true;
    p++;
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9'))
        return true;
    return p[0] == '2';
}

// "1a\r\n<26 bytes>\r\n0\r\n\r\n": the chunks' data joined in place and
// NUL-terminated; a size line without a hex digit, or data cut short, ends
// the body there.
size_t tl_dechunk(char* body, size_t len) {
    const char* in = body;
    const char* end = body + len;
    size_t out = 0;
    while (in < end) {
        unsigned long long size = 0;
        const char* digits = in;
        while (in < end && hex_digit(*in) >= 0 && size < (1ULL << 40))
            size = size * 16 + static_cast<unsigned>(hex_digit(*in++));
        if (in == digits || size == 0)
            break;
        // Chunk extensions (";name=value") run to the end of the size line.
        const char* eol = static_cast<const char*>(memchr(in, '\n', static_cast<size_t>(end - in)));
        if (!eol)
            break;
        in = eol + 1;
        size_t left = static_cast<size_t>(end - in);
        size_t take = left < size ? left : static_cast<size_t>(size);
        memmove(body + out, in, take);
        out += take;
        in += take;
        if (take < size)
            break;
        if (in < end && *in == '\r')
            in++;
        if (in < end && *in == '\n')
            in++;
    }
    body[out] = '\0';
    return out;
}

// The members of a JSON text at any depth: a string followed by ':' is a
// key. The first "query", "country" and "city" keys give their values when
// those are non-empty, well-formed strings, decoded and cut at 63 bytes; an
// "error" key, or a "status" whose value is "fail", marks a failure.
void tl_scan_geo_json(const char* text, size_t len, tl_geo_answer* out) {
    struct wanted {
        const char* key;
        char* field;
        bool is_seen;
    } wanted[] = {{"query", out->ip, false}, {"country", out->country, false}, {"city", out->city, false}};
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        if (*p != '"') {
            p++;
            continue;
        }
        char key_text[16];
        decoded key = {key_text, sizeof key_text - 1, 0, false};
        bool is_valid;
        p = read_string(p, end, &key, &is_valid);
        key_text[key.len] = '\0';
        const char* q = p;
        while (q < end && is_json_blank(*q))
            q++;
        if (q >= end || *q != ':' || !is_valid || key.is_full)
            continue;
        for (q++; q < end && is_json_blank(*q); q++) {
        }
        p = q;
        char value_text[sizeof out->ip];
        decoded value = {value_text, sizeof value_text - 1, 0, false};
        bool has_text = false;
        if (q < end && *q == '"') {
            bool is_value_valid;
            p = read_string(q, end, &value, &is_value_valid);
            has_text = is_value_valid && value.len > 0;
        }
        value_text[value.len] = '\0';
        if (strcmp(key_text, "error") == 0 || (strcmp(key_text, "status") == 0 && strcmp(value_text, "fail") == 0))
            out->is_failure = true;
        for (auto& w : wanted) {
            if (!w.is_seen && strcmp(key_text, w.key) == 0) {
                w.is_seen = true;
                if (has_text)
                    memcpy(w.field, value_text, value.len + 1);
            }
        }
    }
}

// The body is what follows the first blank line, or the whole text when
// there is none; a chunked body is joined before it is read.
void tl_parse_geo_answer(char* received, const char* host, tl_public_ip_info* out) {
    tl_geo_answer answer;
    memset(&answer, 0, sizeof answer);
    char* separator = strstr(received, "\r\n\r\n");
    char* body = separator ? separator + 4 : received;
    size_t body_len = strlen(body);
    if (separator && is_chunked(received, separator))
        body_len = tl_dechunk(body, body_len);
    answer.is_failure = !tl_http_status_ok(received);
    if (!answer.is_failure)
        tl_scan_geo_json(body, body_len, &answer);
    if (answer.is_failure) {
        fail(out, "public_ip: %s returned an error", host);
        return;
    }
    // The address must be one: over plain HTTP anyone on the path chooses
    // the answer, and a text that is not an address is not taken for one.
    unsigned char address[16];
    if (answer.ip[0] && inet_pton(AF_INET, answer.ip, address) != 1 && inet_pton(AF_INET6, answer.ip, address) != 1)
        answer.ip[0] = '\0';
    const struct {
        const char* value;
        char* field;
    } found[] = {{answer.ip, out->ip}, {answer.country, out->country}, {answer.city, out->city}};
    for (const auto& f : found)
        if (f.value[0])
            tl_copy(f.field, sizeof out->ip, f.value);
    if (!answer.ip[0])
        fail(out, "public_ip: no IP returned");
}

// Letters, digits, '.', '-' and '_': a host name or an IPv4 address, and
// nothing that could end the request's Host line or add to it.
bool tl_is_host_name(const char* host) {
    size_t n = 0;
    for (; host[n]; n++) {
        char c = host[n];
        bool is_allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '-' || c == '_';
        if (!is_allowed)
            return false;
    }
    return n > 0 && n <= 253;
}

const char* tl_geoip_host(void) {
    if (!GEOIP_HOST[0])
        return nullptr;
    const char* chosen = getenv(GEOIP_HOST_VARIABLE);
    if (!chosen)
        return GEOIP_HOST;
    return chosen[0] ? chosen : nullptr;
}

void tl_start_public_ip(tl_public_ip_lookup* lookup) {
    lookup->host = tl_geoip_host();
    lookup->deadline_ms = now_ms() + LOOKUP_TOTAL_MS;
    lookup->pending = lookup->host && tl_is_host_name(lookup->host) ? start_resolving(lookup->host) : nullptr;
}

void tl_finish_public_ip(tl_public_ip_lookup* lookup, tl_public_ip_info* out) {
    tl_preset_public_ip(out);
    const char* host = lookup->host;
    pending_lookup* pending = static_cast<pending_lookup*>(lookup->pending);
    lookup->pending = nullptr;
    // Switched off (an empty host at build time, or the variable set empty),
    // the lookup opens no socket and resolves no name.
    if (!host) {
        fail(out, "public_ip: lookup disabled");
        return;
    }
    // A name that is not a host name would reach the request line as it
    // stands; it is refused as a name that does not resolve.
    if (!tl_is_host_name(host)) {
        fail(out, "public_ip: DNS resolution failed for %s", host);
        return;
    }
    long long deadline = lookup->deadline_ms;
    struct addrinfo* list = finish_resolving(pending, deadline);
    if (!list) {
        fail(out, "public_ip: DNS resolution failed for %s", host);
        return;
    }
    int fd = -1;
    int tried_inet = 0, tried_inet6 = 0;
    for (const struct addrinfo* ai = list; ai && fd < 0 && now_ms() < deadline; ai = ai->ai_next) {
        int* tried = ai->ai_family == AF_INET6 ? &tried_inet6 : &tried_inet;
        if (*tried == ADDRESSES_PER_FAMILY)
            continue;
        (*tried)++;
        fd = connect_one(ai, deadline);
    }
    freeaddrinfo(list);
    if (fd < 0) {
        fail(out, "public_ip: connect to %s timed out", host);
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
        fail(out, "public_ip: send failed");
        return;
    }
    // On the heap, so that a thread with a small stack can call.
    char* received = static_cast<char*>(malloc(RECEIVE_LIMIT + 1));
    size_t len = received ? receive(fd, received, deadline) : 0;
    close(fd);
    if (!received) {
        fail(out, "public_ip: no IP returned");
        return;
    }
    received[len] = '\0';
    tl_parse_geo_answer(received, host, out);
    free(received);
}

void tl_impl_public_ip(tl_public_ip_info* out) {
    tl_public_ip_lookup lookup;
    tl_start_public_ip(&lookup);
    tl_finish_public_ip(&lookup, out);
}
