// The library inside other people's processes: many threads at once, no
// descriptor left open, small thread stacks, and hosts that are hostile:
// special or huge files at the sources, no memory, signals.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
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
    switch_lookup_off_under_thread_sanitizer(m.env);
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
    if (is_report(e) ? keys.size() != std::size(EVERY_MODULE) + 1 : keys != std::vector<std::string>{e.key})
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

// Runs fn on a thread with a stack of the given size below the usual guard
// page (the C library's own stack, as a host that asks for a small stack
// gets it); whether the thread ran to its end.
bool runs_on_small_stack(size_t size, void (*fn)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    pthread_attr_setguardsize(&attr, 4096);
    pthread_t t;
    bool is_started = pthread_create(&t, &attr, [](void* f) -> void* {
                          reinterpret_cast<void (*)()>(f)();
                          return nullptr;
                      }, reinterpret_cast<void*>(fn)) == 0;
    pthread_attr_destroy(&attr);
    if (is_started)
        pthread_join(t, nullptr);
    return is_started;
}

// Whether this program's symbols were all bound at load (-z now), as the
// shipped library's are.
bool is_bound_at_load() {
    bool is_now = false;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) -> int {
        for (int i = 0; i < info->dlpi_phnum; i++) {
            if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                continue;
            auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            for (; dyn->d_tag != DT_NULL; dyn++) {
                if ((dyn->d_tag == DT_FLAGS && (dyn->d_un.d_val & DF_BIND_NOW)) ||
                    (dyn->d_tag == DT_FLAGS_1 && (dyn->d_un.d_val & DF_1_NOW)))
                    *static_cast<bool*>(data) = true;
            }
        }
        return 1; // the program itself comes first
    }, &is_now);
    return is_now;
}

// The stack every export takes at its deepest, measured on a painted stack,
// and every export on a 64 KiB stack with a guard page: a fault there ends
// the child and fails the test. Each module export stays within 16 KiB; the
// thread's own start-up takes a few hundred bytes of it. The figures are the
// library's own frames and those of the C library functions it calls. The
// program is bound at load like the shipped library: a lazily bound first
// call would add the dynamic linker's resolver, which saves the processor's
// whole vector state on this stack (about 2.7 KB with AVX-512, over 11 KB
// with AMX tiles), a figure of the processor rather than of the library. A
// sanitizer's redzones make every frame larger: there the limits are four
// times as high.
TEST(SmallStack, EveryExportOnA64KiBStack) {
    constexpr size_t SCALE = IS_SANITIZED ? 4 : 1;
    ASSERT_TRUE(is_bound_at_load()) << "the test program must be linked with -z now, as the library is";
    RUN_ON_MACHINE_OR_SKIP(out, offline_machine(), [] {
        static const Export* current;
        std::string report;
        for (const Export& e : EVERY_EXPORT) {
            current = &e;
            size_t used = stack_used(SCALE * 256 * 1024, [] {
                if (!check(*current, current->call()).empty())
                    abort();
            });
            if (!runs_on_small_stack(SCALE * 64 * 1024, [] {
                    if (!check(*current, current->call()).empty())
                        abort();
                }))
                return std::string("no thread for ") + e.key;
            report += std::string(e.key) + " " + std::to_string(used) + "\n";
            // The same document by name, into a buffer on the heap.
            static std::vector<char> buffer(1 << 20);
            size_t by_name = stack_used(SCALE * 256 * 1024, [] {
                if (teralune_get(current->key, buffer.data(), buffer.size()) >= buffer.size())
                    abort();
            });
            report += std::string("get_") + e.key + " " + std::to_string(by_name) + "\n";
        }
        return report;
    });
    std::string summary;
    size_t deepest_module = 0;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        char key[32];
        size_t used = 0;
        ASSERT_EQ(sscanf(out.substr(at, nl - at).c_str(), "%31s %zu", key, &used), 2) << out;
        summary += std::string(key) + " " + std::to_string(used) + ", ";
        RecordProperty(std::string("stack_") + key + "_bytes", std::to_string(used));
        if (strcmp(key, "all") != 0 && strcmp(key, "get_all") != 0) {
            EXPECT_LE(used, SCALE * 16 * 1024) << key;
            deepest_module = std::max(deepest_module, used);
        } else {
            EXPECT_LT(used, SCALE * 64 * 1024) << key;
        }
    }
    std::printf("deepest stack use in bytes: %s\n", summary.c_str());
    EXPECT_GT(deepest_module, 0u);
}

} // namespace

namespace {

// ---- a hostile host ------------------------------------------------------------

long long max_resident_kb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A FIFO, a device or an oversized file at a source path: the call returns
// at once, its memory stays flat, and a source that is not a regular file
// counts as missing.
TEST(HostileHost, SpecialAndOversizedSources) {
    const std::string no_memory = "{\"memory\":{\"used_mb\":\"unknown\",\"total_mb\":\"unknown\",\"percent\":\"unknown\","
                                  "\"available_mb\":\"unknown\",\"virtual_used_mb\":\"unknown\",\"total_bytes\":\"unknown\","
                                  "\"available_bytes\":\"unknown\",\"used_bytes\":\"unknown\",\"page_size_bytes\":" +
                                  std::to_string(sysconf(_SC_PAGESIZE)) +
                                  ",\"free_bytes\":\"unknown\",\"buffers_bytes\":\"unknown\",\"cached_bytes\":\"unknown\","
                                  "\"shared_bytes\":\"unknown\",\"slab_bytes\":\"unknown\",\"hugepages_total\":\"unknown\","
                                  "\"hugepages_free\":\"unknown\",\"hugepage_size_bytes\":\"unknown\"}}";
    const std::string no_swap_counts = "\"swapped_in_pages\":\"unknown\",\"swapped_out_pages\":\"unknown\"}}";
    const std::string one_area = "/dev/vda3 partition 2048 0 -2\n";
    const std::string no_packages = "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}";
    struct Case {
        const char* what;
        const char* (*call)(void);
        std::function<void(Machine&)> lay;
        std::string expected; // the document, or a part of it
    };
    const Case cases[] = {
        {"a FIFO at os-release (whole-file source)", teralune_os,
         [](Machine& m) {
             m.covers = {"/etc"};
             m.fifos = {"/etc/os-release", "/usr/lib/os-release"};
         },
         "\"name\":\"Linux\",\"version\":\"unknown\",\"codename\":\"unknown\",\"build_id\":\"unknown\",\"id\":\"unknown\""},
        {"a FIFO at /proc/meminfo (line source)", teralune_memory,
         [](Machine& m) { m.fifos = {"/proc/meminfo"}; }, no_memory},
        {"/dev/zero at /proc/meminfo", teralune_memory,
         [](Machine& m) { m.binds["/proc/meminfo"] = "/dev/zero"; }, no_memory},
        {"a FIFO at /proc/vmstat", teralune_swap,
         [&](Machine& m) {
             m.files["/proc/swaps"] = "Filename Type Size Used Priority\n" + one_area;
             m.fifos = {"/proc/vmstat"};
         },
         "\"devices\":[{\"name\":\"/dev/vda3\",\"kind\":\"partition\",\"size_bytes\":2097152,\"used_bytes\":0,"
         "\"priority\":-2}]," + no_swap_counts},
        {"/dev/zero at /proc/swaps and /proc/vmstat", teralune_swap,
         [](Machine& m) { m.binds = {{"/proc/swaps", "/dev/zero"}, {"/proc/vmstat", "/dev/zero"}}; },
         "\"free_bytes\":0,\"devices\":[]," + no_swap_counts},
        {"a FIFO at dpkg's status file", teralune_packages,
         [](Machine& m) {
             m.covers = {"/var/lib"};
             m.fifos = {"/var/lib/dpkg/status"};
         },
         no_packages},
        {"/dev/urandom at dpkg's status file", teralune_packages,
         [](Machine& m) {
             m.covers = {"/var/lib"};
             m.binds["/var/lib/dpkg/status"] = "/dev/urandom";
         },
         no_packages},
        {"a FIFO at the list of online processors", teralune_cpu,
         [](Machine& m) {
             m.files["/proc/cpuinfo"] = "processor\t: 0\nmodel name\t: Test CPU\n\nprocessor\t: 1\n";
             m.fifos = {"/sys/devices/system/cpu/online"};
         },
         "\"model\":\"Test CPU\""},
        {"a 200 MB os-release", teralune_os,
         [](Machine& m) {
             m.covers = {"/etc"};
             m.files["/etc/os-release"] = "ID=big\nNAME=\"Big Linux\"\n";
             m.sizes["/etc/os-release"] = 200LL << 20;
         },
         "\"name\":\"Big Linux\""},
        {"a 64 MB /proc/meminfo", teralune_memory,
         [](Machine& m) {
             m.files["/proc/meminfo"] = "MemTotal: 2048 kB\nMemAvailable: 1024 kB\n";
             m.sizes["/proc/meminfo"] = 64LL << 20;
         },
         "{\"memory\":{\"used_mb\":1,\"total_mb\":2,\"percent\":50.0,\"available_mb\":1,\"virtual_used_mb\":1,"
         "\"total_bytes\":2097152,\"available_bytes\":1048576,\"used_bytes\":1048576,\"page_size_bytes\":" +
             std::to_string(sysconf(_SC_PAGESIZE)) + ","},
        {"a 64 MB /proc/swaps and /proc/vmstat", teralune_swap,
         [&](Machine& m) {
             m.files["/proc/swaps"] = "Filename Type Size Used Priority\n" + one_area;
             m.sizes["/proc/swaps"] = 64LL << 20;
             m.files["/proc/vmstat"] = "nr_free_pages 2281853\n";
             m.sizes["/proc/vmstat"] = 64LL << 20;
         },
         "\"total_bytes\":2097152,\"used_bytes\":0,\"free_bytes\":2097152,\"devices\":[{\"name\":\"/dev/vda3\"," +
             std::string("\"kind\":\"partition\",\"size_bytes\":2097152,\"used_bytes\":0,\"priority\":-2}],") +
             no_swap_counts},
        {"a 100 MB dpkg status file", teralune_packages,
         [](Machine& m) {
             m.covers = {"/var/lib"};
             m.files["/var/lib/dpkg/status"] = "Package: a\n\nPackage: b\n";
             m.sizes["/var/lib/dpkg/status"] = 100LL << 20;
         },
         "{\"packages\":{\"managers\":\"dpkg: 2\",\"total\":2}}"},
    };
    for (const auto& c : cases) {
        Machine m;
        c.lay(m);
        RUN_ON_MACHINE_OR_SKIP(out, m, [&] {
            long long before = max_resident_kb();
            auto start = std::chrono::steady_clock::now();
            std::string doc = c.call();
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            return doc + "\n" + std::to_string(took.count()) + " " + std::to_string(max_resident_kb() - before);
        });
        size_t nl = out.find('\n');
        std::string doc = out.substr(0, nl);
        long long ms = -1, grown_kb = -1;
        ASSERT_EQ(sscanf(out.c_str() + nl + 1, "%lld %lld", &ms, &grown_kb), 2) << c.what << ": " << out;
        EXPECT_NE(doc.find(c.expected), std::string::npos) << c.what << ": " << doc;
        EXPECT_EQ(json_error(doc), "") << c.what;
        EXPECT_LT(ms, 1000) << c.what;
        EXPECT_LT(grown_kb, 8 * 1024) << c.what;
    }
}

// The first call of a thread when the heap is exhausted: a null document,
// and the process goes on. Nothing runs without the document: the public IP
// lookup, whose name service would fail on its own allocations, never starts.
TEST(HostileHost, NoMemoryOnAThreadsFirstCall) {
    if (IS_SANITIZED)
        GTEST_SKIP() << "not in this build: the sanitizer's allocator reserves memory of its own";
    if (RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "not in this build: valgrind's allocator ignores the address space limit";
    std::string out = run_in_child([] {
        bool is_null = false;
        // The thread uses up the heap itself (the C library then tries every
        // arena of the process), and makes its first call.
        std::thread t([&is_null] {
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            std::vector<void*> blocks;
            blocks.reserve(1 << 20);
            long long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlim_t saved = limit.rlim_cur;
            limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (8 << 20));
            setrlimit(RLIMIT_AS, &limit);
            for (size_t size = 1 << 20; size >= 16; size /= 2)
                while (blocks.size() < blocks.capacity())
                    if (void* p = malloc(size))
                        blocks.push_back(p);
                    else
                        break;
            is_null = teralune_memory() == nullptr && teralune_public_ip() == nullptr &&
                      teralune_metrics() == nullptr && teralune_get_all() == nullptr &&
                      teralune_last_error()[0] == '\0';
            for (void* p : blocks)
                free(p);
            limit.rlim_cur = saved;
            setrlimit(RLIMIT_AS, &limit);
        });
        t.join();
        return std::string(is_null ? "null" : "document");
    });
    EXPECT_EQ(out, "null");
}

// A plugin host that loads, calls and unloads the library again and again,
// from its main thread and from a thread that lives on: unloading frees
// every thread's block, so the heap stays flat.
TEST(HostileHost, ReloadingTheLibraryLeaksNothing) {
    if (IS_SANITIZED)
        GTEST_SKIP() << "not in this build: the sanitizer's allocator is not measured by mallinfo2";
    const int cycles = RUNNING_ON_VALGRIND ? 50 : 2000;
    std::string out = run_in_child([cycles] {
        auto cycle = [] {
            void* library = dlopen(TERALUNE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!library)
                return false;
            auto os = reinterpret_cast<const char* (*)(void)>(dlsym(library, "teralune_os"));
            bool is_document = os && os() != nullptr;
            dlclose(library);
            return is_document;
        };
        // A worker that stays alive across every cycle, called on demand.
        std::mutex m;
        std::condition_variable cv;
        int asked = 0, done = 0;
        bool all_ok = true;
        std::thread worker([&] {
            std::unique_lock<std::mutex> lock(m);
            for (int served = 0; served < cycles; served++) {
                cv.wait(lock, [&] { return asked > served; });
                all_ok = cycle() && all_ok;
                done++;
                cv.notify_all();
            }
        });
        cycle();
        size_t before = mallinfo2().uordblks;
        for (int i = 0; i < cycles; i++) {
            all_ok = cycle() && all_ok;
            std::unique_lock<std::mutex> lock(m);
            asked++;
            cv.notify_all();
            cv.wait(lock, [&] { return done == asked; });
        }
        worker.join();
        long long grown = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(before);
        return std::string(all_ok ? "ok " : "failed ") + std::to_string(grown);
    });
    long long grown = -1;
    ASSERT_EQ(out.rfind("ok ", 0), 0u) << out;
    ASSERT_EQ(sscanf(out.c_str() + 3, "%lld", &grown), 1) << out;
    RecordProperty("reload_heap_growth_bytes", std::to_string(grown));
    // Without the release, each cycle keeps two 64 KiB blocks.
    EXPECT_LT(grown, 256 * 1024) << cycles << " cycles";
}

int signals_seen;

// A periodic signal during the sample, with and without SA_RESTART: the
// window stays 200 ms.
TEST(HostileHost, SignalsDoNotShortenTheSample) {
    for (int flags : {0, SA_RESTART}) {
        std::string out = run_in_child([flags] {
            struct sigaction action = {};
            action.sa_handler = [](int) { signals_seen++; };
            action.sa_flags = flags;
            sigaction(SIGALRM, &action, nullptr);
            struct itimerval every_ms = {{0, 1000}, {0, 1000}};
            setitimer(ITIMER_REAL, &every_ms, nullptr);
            auto start = std::chrono::steady_clock::now();
            std::string doc = teralune_cpu();
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            struct itimerval off = {};
            setitimer(ITIMER_REAL, &off, nullptr);
            return std::to_string(took.count()) + " " + std::to_string(signals_seen) + " " + json_error(doc);
        });
        long long ms = 0, seen = 0;
        ASSERT_EQ(sscanf(out.c_str(), "%lld %lld", &ms, &seen), 2) << out;
        EXPECT_GE(ms, 200) << "flags " << flags;
        EXPECT_GT(seen, 10) << "flags " << flags;
    }
}

} // namespace
