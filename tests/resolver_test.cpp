// The C library's asynchronous resolver, replaced at link time in this test
// binary by one that keeps the C library's contract but shows a request's
// status well before its result, as a processor that orders memory weakly
// may: the status is stored first, and the result only later, under the
// resolver's lock, just before the request leaves its list.
#include <netdb.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine.h"
#include "readers.h"
#include "records.h"

namespace {

constexpr auto RESULT_DELAY = std::chrono::milliseconds(300);

std::mutex resolver_lock;
std::condition_variable resolver_changed;
std::vector<gaicb*> listed; // requests the resolver still holds
std::vector<std::thread> resolver_threads;

bool is_listed(const gaicb* request) {
    return std::find(listed.begin(), listed.end(), request) != listed.end();
}

void resolve(gaicb* request) {
    addrinfo* result = nullptr;
    int status = getaddrinfo(request->ar_name, request->ar_service, request->ar_request, &result);
    __atomic_store_n(&request->__return, status, __ATOMIC_RELAXED);
    std::this_thread::sleep_for(RESULT_DELAY);
    std::lock_guard<std::mutex> hold(resolver_lock);
    request->ar_result = status == 0 ? result : nullptr;
    listed.erase(std::find(listed.begin(), listed.end(), request));
    resolver_changed.notify_all();
}

} // namespace

extern "C" int __wrap_getaddrinfo_a(int, gaicb* list[], int n, sigevent*) {
    std::lock_guard<std::mutex> hold(resolver_lock);
    for (int i = 0; i < n; i++) {
        __atomic_store_n(&list[i]->__return, EAI_INPROGRESS, __ATOMIC_RELAXED);
        listed.push_back(list[i]);
        resolver_threads.emplace_back(resolve, list[i]);
    }
    return 0;
}

extern "C" int __wrap_gai_error(gaicb* request) {
    return __atomic_load_n(&request->__return, __ATOMIC_RELAXED);
}

// Every request runs at once: a listed one cannot be cancelled.
extern "C" int __wrap_gai_cancel(gaicb* request) {
    std::lock_guard<std::mutex> hold(resolver_lock);
    return is_listed(request) ? EAI_NOTCANCELED : EAI_ALLDONE;
}

// As the C library's: at once when the status is there, else until the
// request leaves the list or the time runs out.
extern "C" int __wrap_gai_suspend(const gaicb* const list[], int, const timespec* timeout) {
    std::unique_lock<std::mutex> hold(resolver_lock);
    if (__atomic_load_n(&list[0]->__return, __ATOMIC_RELAXED) != EAI_INPROGRESS)
        return EAI_ALLDONE;
    auto wait = std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec);
    return resolver_changed.wait_for(hold, wait, [&] { return !is_listed(list[0]); }) ? 0 : EAI_AGAIN;
}

namespace {

const std::string HOST = TERALUNE_GEOIP_HOST;

// The whole report starts resolving, samples the load for 200 ms and only
// then takes the addresses: by then the status says the name resolved. The
// lookup goes on to the loopback address, where no one listens.
TEST(Resolver, AResultIsTakenOnlyOnceTheResolverIsDoneWithIt) {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    m.files["/etc/hosts"] = "127.0.0.1 " + HOST + "\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        tl_public_ip_lookup lookup;
        tl_start_public_ip(&lookup);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tl_public_ip_info info;
        tl_finish_public_ip(&lookup, &info);
        for (auto& t : resolver_threads)
            t.join();
        return std::string(info.error);
    });
    EXPECT_EQ(out, "public_ip: connect to " + HOST + " timed out");
}

} // namespace
