// The public address and its place: one plain HTTP/1.1 request to port 80 of
// the geolocation endpoint, and three values read out of its JSON answer.
// The endpoint is fixed at build time (empty: no lookup at all) and can be
// replaced, or switched off, by TERALUNE_GEOIP_HOST at run time.
#include <errno.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/single_threaded.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "http.h"
#include "json_scan.h"
#include "publicip.h"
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
//
// The name is resolved by the C library's asynchronous resolver, which
// answers on threads of its own: a lookup that stops waiting at its deadline
// leaves the request behind, and no code of the library runs for it.
//
// A process made by fork from a threaded one cannot use that resolver: its
// state came along with the fork but its threads did not, and its lock may
// have been held at that moment by a thread that is not there. Such a process
// resolves with getaddrinfo on a helper thread that the lookup starts, and
// waits for it within the deadline whatever the helper meets.

// A look-up of the C library's asynchronous resolver: the block holds
// everything that the resolver's thread reads or writes, so that a call that
// stops waiting can leave it behind. The name follows the block.
struct pending_lookup {
    struct gaicb request;
    struct addrinfo hints;
    pending_lookup* next; // on the list of look-ups left behind
    char service[4];
};

// A resolution on a helper thread. Whichever of the caller and the helper
// is the last to look at the block frees it: the helper when the caller has
// given up waiting, else the caller after the helper has ended. The name
// follows the block.
struct helper_lookup {
    pthread_mutex_t lock;
    pthread_cond_t ended;
    bool has_ended;
    bool is_abandoned;
    int status;
    struct addrinfo* result;
    struct addrinfo hints;
    pthread_t thread;
};

// The helper's stack: the C library's own resolver threads run getaddrinfo
// on less than 100 KiB.
constexpr size_t HELPER_STACK_BYTES = 256 * 1024;
// Helpers still running after their lookup gave up on them: past this many,
// a lookup fails at once rather than add one more. A helper that waits for a
// lock which the fork left held never ends, nor does any later one.
constexpr int MAX_ABANDONED_HELPERS = 4;

// Look-ups a call stopped waiting for, freed once they have ended; the lock
// is taken only by a lookup that starts or gives up, never by another call.
pthread_mutex_t left_behind_lock = PTHREAD_MUTEX_INITIALIZER;
pending_lookup* left_behind;

// Whether this process was made by fork from a threaded one, or descends
// from such a process; the look-ups left behind that it inherited are then
// the parent's, and are never touched.
std::atomic<bool> was_threaded_at_fork;
std::atomic<bool> is_forked_from_threads;
std::atomic<int> abandoned_helpers;
std::atomic<bool> is_library_kept;

void note_threads_before_fork() {
    was_threaded_at_fork.store(!__libc_single_threaded, std::memory_order_relaxed);
}

void note_fork_in_child() {
    if (was_threaded_at_fork.load(std::memory_order_relaxed))
        is_forked_from_threads.store(true, std::memory_order_relaxed);
    // The parent's helpers are not in the child.
    abandoned_helpers.store(0, std::memory_order_relaxed);
}

__attribute__((constructor)) void watch_forks() {
    pthread_atfork(note_threads_before_fork, nullptr, note_fork_in_child);
}

char* name_after(void* block, size_t size) {
    return static_cast<char*>(block) + size;
}

// A zeroed block of size bytes with the host name after it; null without
// memory.
void* block_with_name(size_t size, const char* host) {
    size_t name_size = strlen(host) + 1;
    void* block = calloc(1, size + name_size);
    if (block)
        memcpy(name_after(block, size), host, name_size);
    return block;
}

void free_lookup(pending_lookup* p) {
    if (p->request.ar_result)
        freeaddrinfo(p->request.ar_result);
    free(p);
}

// Whether the C library's resolver is done with the request. Its thread
// stores the request's status (gai_error) first, then takes the resolver's
// lock and, under it, takes the request off its list: only then is the
// request done with, and its result ordered before what the lock's next
// holder reads. gai_cancel tells, under that lock, whether the request is
// still listed; one that has a status is running, and a running request is
// never cancelled. The status alone would not do: a processor that orders
// memory weakly may show it before the result, and a block freed on it could
// be handed to the next request while the old one is still listed.
bool is_done_with(pending_lookup* p) {
    return gai_error(&p->request) != EAI_INPROGRESS && gai_cancel(&p->request) == EAI_ALLDONE;
}

// Waits for the resolver by polling, with pauses that grow to 20 ms:
// gai_suspend is no use here, since a wait of its that ends just as the
// request ends leaves the waiter on the request, and the resolver's thread
// then writes into the stack of a frame that has returned.
void pause_for_resolver(long long* pause_ms, long long deadline) {
    long long left = deadline - now_ms();
    long long ms = *pause_ms < left ? *pause_ms : left;
    if (ms > 0) {
        struct timespec pause = {0, static_cast<long>(ms) * 1000000};
        nanosleep(&pause, nullptr);
    }
    if (*pause_ms < 20)
        *pause_ms *= 2;
}

// Frees the look-ups left behind that have ended since. Each was running
// when it was left, so that asking gai_cancel cancels none.
void reap_left_behind() {
    if (is_forked_from_threads.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&left_behind_lock);
    for (pending_lookup** at = &left_behind; *at;) {
        pending_lookup* p = *at;
        if (gai_cancel(&p->request) == EAI_ALLDONE) {
            *at = p->next;
            free_lookup(p);
        } else {
            at = &p->next;
        }
    }
    pthread_mutex_unlock(&left_behind_lock);
}

// When the library is unloaded, one still running stays allocated: the
// resolver's thread writes into it.
__attribute__((destructor)) void release_left_behind() {
    reap_left_behind();
}

// Starts the resolution of host; null when it cannot be started.
pending_lookup* start_resolving(const char* host) {
    reap_left_behind();
    pending_lookup* p = static_cast<pending_lookup*>(block_with_name(sizeof(pending_lookup), host));
    if (!p)
        return nullptr;
    tl_copy(p->service, sizeof p->service, "80");
    p->hints.ai_socktype = SOCK_STREAM;
    p->request.ar_name = name_after(p, sizeof *p);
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
    for (long long pause_ms = 1; !is_done_with(p);) {
        if (now_ms() < deadline) {
            pause_for_resolver(&pause_ms, deadline);
            continue;
        }
        int cancelled = gai_cancel(&p->request);
        if (cancelled == EAI_ALLDONE)
            break;
        if (cancelled == EAI_CANCELED) {
            free_lookup(p);
            return nullptr;
        }
        pthread_mutex_lock(&left_behind_lock);
        p->next = left_behind;
        left_behind = p;
        pthread_mutex_unlock(&left_behind_lock);
        return nullptr;
    }
    struct addrinfo* addresses = gai_error(&p->request) == 0 ? p->request.ar_result : nullptr;
    if (addresses)
        p->request.ar_result = nullptr;
    free_lookup(p);
    return addresses;
}

void free_helper(helper_lookup* h) {
    pthread_cond_destroy(&h->ended);
    pthread_mutex_destroy(&h->lock);
    free(h);
}

// A helper left running executes the library's code: the library then stays
// loaded until the process ends, as unloading would take that code away
// from under it.
void keep_library_loaded(void* code) {
    Dl_info info;
    if (!is_library_kept.exchange(true, std::memory_order_relaxed) && dladdr(code, &info) != 0 && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void* resolve_on_helper(void* block) {
    helper_lookup* h = static_cast<helper_lookup*>(block);
    struct addrinfo* result = nullptr;
    int status = getaddrinfo(name_after(h, sizeof *h), "80", &h->hints, &result);
    pthread_mutex_lock(&h->lock);
    h->status = status;
    h->result = status == 0 ? result : nullptr;
    h->has_ended = true;
    bool is_abandoned = h->is_abandoned;
    pthread_cond_signal(&h->ended);
    pthread_mutex_unlock(&h->lock);
    if (is_abandoned) {
        if (status == 0 && result)
            freeaddrinfo(result);
        free_helper(h);
        abandoned_helpers.fetch_sub(1, std::memory_order_relaxed);
    }
    return nullptr;
}

// Starts resolving host on a helper thread, which takes no signal; null when
// it cannot be started.
helper_lookup* start_on_helper(const char* host) {
    if (abandoned_helpers.load(std::memory_order_relaxed) >= MAX_ABANDONED_HELPERS)
        return nullptr;
    helper_lookup* h = static_cast<helper_lookup*>(block_with_name(sizeof(helper_lookup), host));
    if (!h)
        return nullptr;
    h->hints.ai_socktype = SOCK_STREAM;
    pthread_condattr_t clock;
    pthread_condattr_init(&clock);
    pthread_condattr_setclock(&clock, CLOCK_MONOTONIC);
    pthread_mutex_init(&h->lock, nullptr);
    pthread_cond_init(&h->ended, &clock);
    pthread_condattr_destroy(&clock);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, HELPER_STACK_BYTES);
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    int created = pthread_create(&h->thread, &attributes, resolve_on_helper, h);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        free_helper(h);
        return nullptr;
    }
    return h;
}

// The addresses the helper found, or null when it failed or did not end
// before the deadline; then it is left to end, and to free the block, alone.
struct addrinfo* finish_on_helper(helper_lookup* h, long long deadline) {
    if (!h)
        return nullptr;
    struct timespec until = {static_cast<time_t>(deadline / 1000), static_cast<long>(deadline % 1000) * 1000000};
    pthread_t thread = h->thread;
    pthread_mutex_lock(&h->lock);
    while (!h->has_ended && pthread_cond_timedwait(&h->ended, &h->lock, &until) != ETIMEDOUT) {
    }
    bool has_ended = h->has_ended;
    h->is_abandoned = !has_ended;
    if (!has_ended)
        abandoned_helpers.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&h->lock);
    if (!has_ended) {
        keep_library_loaded(reinterpret_cast<void*>(&resolve_on_helper));
        pthread_detach(thread);
        return nullptr;
    }
    pthread_join(thread, nullptr);
    struct addrinfo* addresses = h->result;
    free_helper(h);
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

} // namespace

void tl_parse_geo_answer(char* received, const char* host, tl_public_ip_info* out) {
    tl_geo_answer answer;
    memset(&answer, 0, sizeof answer);
    size_t body_len;
    char* body = tl_http_body(received, &body_len);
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
    lookup->is_on_helper = is_forked_from_threads.load(std::memory_order_relaxed);
    lookup->pending = nullptr;
    if (lookup->host && tl_is_host_name(lookup->host))
        lookup->pending = lookup->is_on_helper ? static_cast<void*>(start_on_helper(lookup->host))
                                               : static_cast<void*>(start_resolving(lookup->host));
}

void tl_finish_public_ip(tl_public_ip_lookup* lookup, tl_public_ip_info* out) {
    tl_preset_public_ip(out);
    const char* host = lookup->host;
    void* pending = lookup->pending;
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
    struct addrinfo* list = lookup->is_on_helper ? finish_on_helper(static_cast<helper_lookup*>(pending), deadline)
                                                 : finish_resolving(static_cast<pending_lookup*>(pending), deadline);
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
