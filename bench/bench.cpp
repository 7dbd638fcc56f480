// Every export beside its floor, CPU time per call of the calling thread,
// and the ratio against the target; thread scaling; the heap a thread holds
// between calls and the peak during each export.
#include <errno.h>
#include <limits.h>
#include <malloc.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "document.h"
#include "floors.h"
#include "teralune.h"

// ---- heap accounting: every allocation of the process goes through here ----

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
thread_local bool is_counting;
thread_local long long heap_now, heap_peak;

void count_in(void* p) {
    if (is_counting && p) {
        heap_now += static_cast<long long>(malloc_usable_size(p));
        if (heap_now > heap_peak)
            heap_peak = heap_now;
    }
}
void count_out(void* p) {
    if (is_counting && p)
        heap_now -= static_cast<long long>(malloc_usable_size(p));
}
} // namespace

extern "C" void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    count_in(p);
    return p;
}
extern "C" void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    count_in(p);
    return p;
}
extern "C" void* realloc(void* old, size_t n) {
    count_out(old);
    void* p = __libc_realloc(old, n);
    count_in(p ? p : old);
    return p;
}
extern "C" void free(void* p) {
    count_out(p);
    __libc_free(p);
}

namespace {

struct Export {
    const char* name;
    const char* (*call)(void);
    void (*floor)(void);
    tl_cost cost;
};

// Every module of the registry but the network lookup, whose time is the
// network's.
#define TL_BENCH_EXPORT(key, export, cost, scope, description, record, probe, layout) \
    {#key, export, floor_##key, tl_cost::cost},
const Export ALL_MODULES[] = {TERALUNE_MODULES(TL_BENCH_EXPORT)};
#undef TL_BENCH_EXPORT

std::vector<const Export*> measured() {
    std::vector<const Export*> out;
    for (const Export& e : ALL_MODULES)
        if (e.cost != tl_cost::NETWORK)
            out.push_back(&e);
    return out;
}

const std::vector<const Export*> EXPORTS = measured();

void run_export(benchmark::State& state, const Export* e) {
    for (auto _ : state)
        benchmark::DoNotOptimize(e->call());
}

void run_floor(benchmark::State& state, const Export* e) {
    for (auto _ : state)
        e->floor();
}

// The whole report with the lookup failing at once: where no name resolves,
// or where the endpoint refuses at once.
void run_get_all(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(teralune_get_all());
}

void run_scaling(benchmark::State& state, const char* (*call)(void)) {
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
    state.SetItemsProcessed(state.iterations());
}

void run_scaling_floor(benchmark::State& state, void (*floor)(void)) {
    for (auto _ : state)
        floor();
    state.SetItemsProcessed(state.iterations());
}

// Collects the CPU time per call of every benchmark for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu_us, wall_us;
    // Calls per second of the scaling runs, by name and thread count.
    std::map<std::string, std::map<int, double>> per_second;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With --benchmark_repetitions the median of the repetitions
            // stands, reported after them.
            bool is_median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!is_median && (r.run_type != Run::RT_Iteration || r.iterations == 0))
                continue;
            const std::string& name = r.run_name.function_name;
            auto items = r.counters.find("items_per_second");
            if (items != r.counters.end())
                per_second[name][static_cast<int>(r.threads)] = items->second.value;
            cpu_us[name] = r.GetAdjustedCPUTime() * multiplier(r.time_unit);
            wall_us[name] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1.0;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }
};

// Each export's first call on a fresh thread: what the thread still holds
// afterwards (its document block) and the most it held during the call.
void heap_table() {
    printf("\nHeap (bytes): held by a thread between calls, and the peak during the call\n");
    printf("%-14s %10s %10s\n", "export", "held", "peak");
    for (const Export* p : EXPORTS) {
        const Export& e = *p;
        long long held = 0, peak = 0;
        std::thread([&] {
            heap_now = heap_peak = 0;
            is_counting = true;
            e.call();
            is_counting = false;
            held = heap_now;
            peak = heap_peak;
        }).join();
        printf("%-14s %10lld %10lld\n", e.name, held, peak);
    }
}

void write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// An EDID base block with its first detailed timing and its checksum.
std::string edid(unsigned clock, unsigned h_active, unsigned h_blank, unsigned v_active, unsigned v_blank) {
    unsigned char b[128] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x10, 0xac, 0x12, 0x34};
    unsigned char* d = b + 54;
    unsigned char timing[8] = {static_cast<unsigned char>(clock & 0xff), static_cast<unsigned char>(clock >> 8),
                               static_cast<unsigned char>(h_active & 0xff), static_cast<unsigned char>(h_blank & 0xff),
                               static_cast<unsigned char>((h_active >> 8) << 4 | h_blank >> 8),
                               static_cast<unsigned char>(v_active & 0xff), static_cast<unsigned char>(v_blank & 0xff),
                               static_cast<unsigned char>((v_active >> 8) << 4 | v_blank >> 8)};
    memcpy(d, timing, sizeof timing);
    memcpy(b + 72 + 3, "\xfc\0DELL S2721DGF", 15);
    unsigned sum = 0;
    for (int i = 0; i < 127; i++)
        sum += b[i];
    b[127] = static_cast<unsigned char>((256 - sum % 256) % 256);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// A mount namespace of the run's own, where fixtures may cover paths.
bool enter_mount_namespace(const char* option) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fprintf(stderr, "%s needs root for a mount namespace: %s\n", option, strerror(errno));
        return false;
    }
    return true;
}

// --fixture-displays: the run sees, in a mount namespace of its own, a
// display adapter (10de:2484) with two connected monitors and one that is
// not, in place of /sys/class; the PCI ID database is the machine's own.
bool enter_display_fixture() {
    if (!enter_mount_namespace("--fixture-displays"))
        return false;
    if (mount("tmpfs", "/sys/class", "tmpfs", 0, "mode=755") != 0) {
        perror("--fixture-displays");
        return false;
    }
    const std::string drm = "/sys/class/drm";
    for (const char* dir : {"", "/card0", "/card0/device", "/card0-DP-1", "/card0-DP-2", "/card0-HDMI-A-1"})
        mkdir((drm + dir).c_str(), 0755);
    write_text(drm + "/card0/device/vendor", "0x10de\n");
    write_text(drm + "/card0/device/device", "0x2484\n");
    write_text(drm + "/card0/device/class", "0x030000\n");
    write_text(drm + "/card0-DP-1/status", "connected\n");
    write_text(drm + "/card0-DP-1/edid", edid(58008, 2560, 160, 1440, 41));
    write_text(drm + "/card0-DP-1/modes", "2560x1440\n1920x1080\n");
    write_text(drm + "/card0-DP-2/status", "connected\n");
    write_text(drm + "/card0-DP-2/edid", edid(14850, 1920, 280, 1080, 45));
    write_text(drm + "/card0-HDMI-A-1/status", "disconnected\n");
    write_text(drm + "/card0-HDMI-A-1/edid", "");
    printf("fixture displays: %s\n", teralune_resolution());
    printf("%s\n", teralune_gpu());
    return true;
}

// --fixture-no-dmi: the run sees no DMI attributes (empty directories over
// both places the kernel gives them), as on many virtual machines and
// containers: host then reads what a machine without firmware tables has.
bool enter_no_dmi_fixture() {
    if (!enter_mount_namespace("--fixture-no-dmi"))
        return false;
    for (const char* dir : {"/sys/class/dmi", "/sys/devices/virtual/dmi"}) {
        struct stat st;
        if (stat(dir, &st) == 0 && mount("tmpfs", dir, "tmpfs", 0, "mode=755") != 0) {
            perror("--fixture-no-dmi");
            return false;
        }
    }
    printf("fixture without DMI: %s\n", teralune_host());
    return true;
}

// --fixture-sessions[=N]: the run sees, in a mount namespace of its own,
// the login records of a server in place of the directory of
// /var/run/utmp (an empty tmpfs), written by the C library: the boot and
// run-level records, six gettys, a graphical login, and N terminal lines
// (default 4) of which every fifth was logged out of, the others logged in.
bool enter_sessions_fixture(int lines) {
    if (!enter_mount_namespace("--fixture-sessions"))
        return false;
    char dir[PATH_MAX];
    if (!realpath("/var/run", dir) || mount("tmpfs", dir, "tmpfs", 0, "mode=755") != 0) {
        perror("--fixture-sessions");
        return false;
    }
    std::string path = std::string(dir) + "/utmp";
    write_text(path, "");
    utmpxname(path.c_str());
    setutxent();
    auto put = [](short type, int pid, const std::string& line, const std::string& id, const char* user,
                  const char* host, int seconds) {
        struct utmpx u;
        memset(&u, 0, sizeof u);
        u.ut_type = type;
        u.ut_pid = pid;
        strncpy(u.ut_line, line.c_str(), sizeof u.ut_line);
        strncpy(u.ut_id, id.c_str(), sizeof u.ut_id);
        strncpy(u.ut_user, user, sizeof u.ut_user);
        strncpy(u.ut_host, host, sizeof u.ut_host);
        u.ut_tv.tv_sec = seconds;
        pututxline(&u);
    };
    put(BOOT_TIME, 0, "~", "~~", "reboot", "6.1.0-28-amd64", 1798700000);
    put(RUN_LVL, 53, "~", "~~", "runlevel", "6.1.0-28-amd64", 1798700004);
    for (int i = 1; i <= 6; i++)
        put(LOGIN_PROCESS, 800 + i, "tty" + std::to_string(i), "tty" + std::to_string(i), "LOGIN", "", 1798700009);
    put(USER_PROCESS, 1804, "tty7", ":0", "carol", ":0", 1798702311);
    const char* users[] = {"alice", "deploy", "bob", "carol"};
    for (int i = 0; i < lines; i++)
        put(i % 5 == 4 ? DEAD_PROCESS : USER_PROCESS, 2000 + 37 * i, "pts/" + std::to_string(i), "ts/" + std::to_string(i),
            users[i % 4], i % 2 ? "2001:db8::42" : "203.0.113.7", 1798753212 + 61 * i);
    endutxent();
    printf("fixture sessions: %s\n", teralune_sessions());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const struct {
        const char* option;
        bool (*enter)();
    } fixtures[] = {{"--fixture-displays", enter_display_fixture}, {"--fixture-no-dmi", enter_no_dmi_fixture}};
    for (int i = 1; i < argc;) {
        bool is_fixture = false;
        for (const auto& f : fixtures)
            if (strcmp(argv[i], f.option) == 0) {
                if (!f.enter())
                    return 1;
                is_fixture = true;
            }
        if (strncmp(argv[i], "--fixture-sessions", 18) == 0 && (argv[i][18] == '\0' || argv[i][18] == '=')) {
            if (!enter_sessions_fixture(argv[i][18] ? atoi(argv[i] + 19) : 4))
                return 1;
            is_fixture = true;
        }
        if (!is_fixture) {
            i++;
            continue;
        }
        for (int j = i; j < argc; j++)
            argv[j] = argv[j + 1];
        argc--;
    }
    for (const Export* p : EXPORTS) {
        const Export& e = *p;
        auto* b = benchmark::RegisterBenchmark((std::string("export/") + e.name).c_str(), run_export, &e);
        auto* f = benchmark::RegisterBenchmark((std::string("floor/") + e.name).c_str(), run_floor, &e);
        b->Unit(benchmark::kMicrosecond);
        f->Unit(benchmark::kMicrosecond);
        if (e.cost == tl_cost::SLEEPS) {
            b->Iterations(25);
            f->Iterations(25);
        }
    }
    benchmark::RegisterBenchmark("export/all", run_get_all)->Unit(benchmark::kMicrosecond)->Iterations(10);
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // Throughput from one thread to one per core, beside the floor's own: what
    // the kernel's work (procfs, statfs) lets scale.
    for (const Export* e : EXPORTS) {
        if (strcmp(e->name, "memory") != 0 && strcmp(e->name, "disk") != 0)
            continue;
        benchmark::RegisterBenchmark((std::string("scaling/") + e->name).c_str(), run_scaling, e->call)
            ->ThreadRange(1, static_cast<int>(cores))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("scaling_floor/") + e->name).c_str(), run_scaling_floor, e->floor)
            ->ThreadRange(1, static_cast<int>(cores))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nCPU time per call (user + system of the calling thread), microseconds\n");
    printf("%-14s %10s %10s %7s %10s  %s\n", "export", "export", "floor", "ratio", "target", "");
    for (const Export* p : EXPORTS) {
        const Export& e = *p;
        std::string name = e.name;
        if (!reporter.cpu_us.count("export/" + name) || !reporter.cpu_us.count("floor/" + name))
            continue;
        double mine = reporter.cpu_us["export/" + name], floor = reporter.cpu_us["floor/" + name];
        double target = e.cost == tl_cost::SLEEPS ? 1.2 * floor : 1.3 * floor + 0.1;
        printf("%-14s %10.2f %10.2f %7.2f %10.2f  %s\n", e.name, mine, floor, floor > 0 ? mine / floor : 0.0, target,
               mine <= target ? "ok" : "MISSES");
    }
    if (reporter.wall_us.count("export/cpu"))
        printf("\nwall time: cpu %.2f ms (target 200.4 ms)", reporter.wall_us["export/cpu"] / 1000);
    if (reporter.wall_us.count("export/all"))
        printf(", all %.2f ms (target 200.7 ms)", reporter.wall_us["export/all"] / 1000);
    printf("\n");
    // Throughput at N threads over N times one thread's: 1.0 is perfect.
    for (const char* name : {"memory", "disk"}) {
        auto& ours = reporter.per_second[std::string("scaling/") + name];
        auto& floor = reporter.per_second[std::string("scaling_floor/") + name];
        if (ours.empty() || floor.empty())
            continue;
        printf("\nscaling of %s (throughput at N threads / N x one thread's)\n%8s %8s %8s\n", name, "threads",
               "export", "floor");
        for (const auto& [threads, rate] : ours)
            printf("%8d %8.2f %8.2f\n", threads, rate / (threads * ours.begin()->second),
                   floor.count(threads) ? floor[threads] / (threads * floor.begin()->second) : 0.0);
    }
    heap_table();
    return 0;
}
