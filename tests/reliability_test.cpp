// The library inside other people's processes: many threads at once, no
// descriptor left open, small thread stacks.
#include <dirent.h>
#include <pthread.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exports.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// The lookup of the whole report meets a closed port on this machine's own
// loopback and fails at once.
Machine offline_machine() {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    m.files["/etc/hosts"] = std::string("127.0.0.1 ") + TERALUNE_GEOIP_HOST + "\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    return m;
}

bool is_report(const Export& e) {
    return e.call == teralune_get_all;
}

std::string check(const Export& e, const char* doc) {
    if (!doc)
        return std::string(e.key) + ": null";
    std::string text = doc;
    std::string error = json_error(text);
    if (!error.empty())
        return text.substr(0, 60) + ": " + error;
    std::vector<std::string> keys = json_keys(text);
    if (is_report(e) ? keys.size() != 25 : keys != std::vector<std::string>{e.key})
        return text.substr(0, 60) + ": wrong members";
    return "";
}

TEST(Stress, ThirtyTwoThreadsCallEveryExport) {
    RUN_ON_MACHINE_OR_SKIP(out, offline_machine(), [] {
        std::vector<std::string> faults(32);
        std::vector<std::thread> threads;
        for (int t = 0; t < 32; t++) {
            threads.emplace_back([&faults, t] {
                std::mt19937 random(static_cast<unsigned>(t));
                std::vector<const Export*> order;
                for (int round = 0; round < 3; round++)
                    for (const Export& e : EVERY_EXPORT)
                        if (e.call != teralune_public_ip)
                            order.push_back(&e);
                std::shuffle(order.begin(), order.end(), random);
                const char* previous = nullptr;
                std::string previous_copy;
                for (const Export* e : order) {
                    // The last text must be intact until this thread's next call.
                    if (previous && previous_copy != previous) {
                        faults[t] = "a document changed before its thread called again";
                        return;
                    }
                    const char* doc = e->call();
                    std::string fault = check(*e, doc);
                    if (!fault.empty()) {
                        faults[t] = fault;
                        return;
                    }
                    previous = doc;
                    previous_copy = doc;
                    std::this_thread::yield();
                }
            });
        }
        for (auto& th : threads)
            th.join();
        std::string all;
        for (const auto& f : faults)
            all += f.empty() ? "" : f + "\n";
        return all;
    });
    EXPECT_EQ(out, "");
}

int open_descriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = dir ? readdir(dir) : nullptr)
        n += e->d_name[0] != '.';
    if (dir)
        closedir(dir);
    return n;
}

TEST(Descriptors, NoneLeftAfterAThousandCallsOfEach) {
    RUN_ON_MACHINE_OR_SKIP(out, offline_machine(), [] {
        int before = open_descriptors();
        std::string faults;
        for (const Export& e : EVERY_EXPORT) {
            bool is_slow = e.call == teralune_cpu || is_report(e);
            // The two exports that sleep 200 ms run their thousand calls on
            // 25 threads at once.
            int threads = is_slow ? 25 : 1;
            std::vector<std::thread> pool;
            std::atomic<int> bad{0};
            for (int t = 0; t < threads; t++)
                pool.emplace_back([&] {
                    for (int i = 0; i < 1000 / threads; i++)
                        if (!check(e, e.call()).empty())
                            bad++;
                });
            for (auto& th : pool)
                th.join();
            if (bad)
                faults += std::string(e.key) + " ";
        }
        int after = open_descriptors();
        return faults + std::to_string(after - before);
    });
    EXPECT_EQ(out, "0");
}

// Runs fn on a thread with a stack of the given size, painted first, and
// returns how many bytes of it were touched.
size_t stack_used(size_t size, void (*fn)()) {
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(stack, MAP_FAILED);
    memset(stack, 0xA5, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, size);
    pthread_t t;
    EXPECT_EQ(pthread_create(&t, &attr, [](void* f) -> void* {
                  reinterpret_cast<void (*)()>(f)();
                  return nullptr;
              }, reinterpret_cast<void*>(fn)),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    const unsigned char* p = static_cast<const unsigned char*>(stack);
    size_t untouched = 0;
    while (untouched < size && p[untouched] == 0xA5)
        untouched++;
    munmap(stack, size);
    return size - untouched;
}

TEST(SmallStack, TheWholeReportOnA256KiBStack) {
    RUN_ON_MACHINE_OR_SKIP(out, offline_machine(), [] {
        size_t cpu = stack_used(256 * 1024, [] { teralune_cpu(); });
        size_t all = stack_used(256 * 1024, [] {
            const char* doc = teralune_get_all();
            if (!doc || !json_error(doc).empty())
                abort();
        });
        return std::to_string(cpu) + " " + std::to_string(all);
    });
    size_t cpu = 0, all = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%zu %zu", &cpu, &all), 2) << out;
    // The thread's own start-up takes a little of the stack as well.
    std::printf("deepest stack use: teralune_cpu %zu bytes, teralune_get_all %zu bytes\n", cpu, all);
    RecordProperty("stack_cpu_bytes", std::to_string(cpu));
    RecordProperty("stack_get_all_bytes", std::to_string(all));
    EXPECT_LT(all, 256u * 1024);
    EXPECT_GT(all, cpu);
}

} // namespace
