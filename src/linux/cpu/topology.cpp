// The processors' topology as the kernel gives it in /sys: the online list,
// and the package and core lists of each processor, for machines whose
// /proc/cpuinfo names no sockets or cores.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"

namespace {

constexpr const char* CPU_ONLINE = "/sys/devices/system/cpu/online";
constexpr const char* CPU_TOPOLOGY = "/sys/devices/system/cpu/cpu%d/topology/%s";

} // namespace

namespace {

// A processor number of a list: decimal digits, at most TL_MAX_CPUS - 1;
// false, p unmoved, for anything else.
bool read_cpu_number(const char** p, int* cpu) {
    const char* q = *p;
    long n = 0;
    for (; *q >= '0' && *q <= '9'; q++) {
        n = n * 10 + (*q - '0');
        if (n >= TL_MAX_CPUS)
            return false;
    }
    if (q == *p)
        return false;
    *cpu = static_cast<int>(n);
    *p = q;
    return true;
}

// "0-3,8,10-11": ranges and single numbers separated by commas, each range
// handed to range(first, last) until it returns false or the text ends. The
// walk ends at the first item that is no range of processor numbers, such
// as a number no kernel gives.
template <typename Range>
void walk_cpu_list(const char* text, Range range) {
    const char* p = text;
    while (*p) {
        int first, last;
        if (!read_cpu_number(&p, &first))
            return;
        last = first;
        if (*p == '-') {
            p++;
            if (!read_cpu_number(&p, &last) || last < first)
                return;
        }
        if (!range(first, last) || *p != ',')
            return;
        p++;
    }
}

} // namespace

int tl_parse_cpu_list(const char* text, int* cpus, int max) {
    int count = 0;
    walk_cpu_list(text, [&](int first, int last) {
        for (int cpu = first; cpu <= last && count < max; cpu++)
            cpus[count++] = cpu;
        return count < max;
    });
    return count;
}

// The distinct processors: ranges may overlap ("0-3,2-5" names six). Each
// range sets its bits a word at a time, so that a long list of wide ranges
// stays quick.
long long tl_count_cpu_list(const char* text) {
    uint64_t seen[TL_MAX_CPUS / 64] = {};
    walk_cpu_list(text, [&](int first, int last) {
        for (int word = first / 64; word <= last / 64; word++) {
            int low = word == first / 64 ? first % 64 : 0;
            int high = word == last / 64 ? last % 64 : 63;
            seen[word] |= (~0ULL >> (63 - high + low)) << low;
        }
        return true;
    });
    long long count = 0;
    for (uint64_t word : seen)
        count += __builtin_popcountll(word);
    return count > 0 ? count : -1;
}

void tl_bound_topology(tl_cpu_info* out) {
    if (out->logical_cores > 0 && out->physical_cores > out->logical_cores)
        out->physical_cores = out->logical_cores;
    if (out->physical_cores > 0 && out->sockets > out->physical_cores)
        out->sockets = out->physical_cores;
}

namespace {

// The first line of a topology file of a processor, trimmed (one kernel
// writes a zero byte after the line feed); false when neither name reads.
bool read_topology(int cpu, const char* name, const char* older_name, char* text, size_t size) {
    char path[128];
    snprintf(path, sizeof path, CPU_TOPOLOGY, cpu, name);
    if (!tl_read_file_str(path, text, size)) {
        if (!older_name)
            return false;
        snprintf(path, sizeof path, CPU_TOPOLOGY, cpu, older_name);
        if (!tl_read_file_str(path, text, size))
            return false;
    }
    text[strcspn(text, "\n")] = '\0';
    tl_trim(text);
    return text[0] != '\0';
}

uint64_t text_hash(const char* s) {
    uint64_t h = 1469598103934665603ULL;
    for (; *s; s++)
        h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ULL;
    return h;
}

// The online processors and, for each, the first line of a topology file:
// processors that share a package (or a core) share that line. The count
// of distinct lines; 0 when none reads.
struct topology {
    int* cpus;
    int count;

    long long distinct(const char* name, const char* older_name) const {
        uint64_t* seen = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * static_cast<size_t>(count)));
        if (!seen)
            return 0;
        long long n = 0;
        for (int i = 0; i < count; i++) {
            char text[512];
            if (!read_topology(cpus[i], name, older_name, text, sizeof text))
                continue;
            uint64_t h = text_hash(text);
            bool is_new = true;
            for (long long j = 0; j < n && is_new; j++)
                is_new = seen[j] != h;
            if (is_new)
                seen[n++] = h;
        }
        free(seen);
        return n;
    }

    // Whether a processor belongs to a cluster the kernel names.
    bool has_clusters() const {
        for (int i = 0; i < count; i++) {
            char text[32];
            if (read_topology(cpus[i], "cluster_id", nullptr, text, sizeof text) && tl_parse_ll(text) != -1)
                return true;
        }
        return false;
    }
};

// Sockets and physical cores from /sys where /proc/cpuinfo has no "physical
// id" or no "core id" lines. physical_package_id does not serve: some
// kernels (POWER, SPARC, older s390) write -1 there for every processor.
// ARM and RISC-V kernels that export no clusters give each cluster as a
// package, so their package lists count only where clusters are named.
} // namespace

void tl_read_sysfs_topology(const tl_cpuinfo_facts& facts, const char* online, tl_cpu_info* out) {
    if (!online)
        return;
    // On the heap, so that a thread with a small stack can call.
    int* cpus = static_cast<int*>(malloc(sizeof(int) * TL_MAX_CPUS));
    if (!cpus)
        return;
    topology t = {cpus, tl_parse_cpu_list(online, cpus, TL_MAX_CPUS)};
    // Only the processors that /proc/cpuinfo lists count: /sys may hold
    // entries for processors the caller cannot see.
    if (facts.has_listed) {
        int kept = 0;
        for (int i = 0; i < t.count; i++) {
            int cpu = t.cpus[i];
            if (cpu < TL_MAX_CPUS && (facts.listed[cpu / 64] >> (cpu % 64) & 1))
                t.cpus[kept++] = cpu;
        }
        t.count = kept;
    }
    if (!facts.has_physical_id && (!facts.may_give_clusters_as_packages || t.has_clusters())) {
        long long packages = t.distinct("package_cpus_list", "core_siblings_list");
        if (packages > 0)
            out->sockets = packages;
    }
    if (!facts.has_core_id) {
        long long cores = t.distinct("core_cpus_list", "thread_siblings_list");
        if (cores > 0)
            out->physical_cores = cores;
    }
    free(cpus);
}

char* tl_read_online_list() {
    return tl_read_file(CPU_ONLINE, nullptr);
}

namespace {

// The "cpuN" lines of /proc/stat: one per online processor.
long long count_stat_processors() {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_STAT, buf, sizeof buf))
        return -1;
    long long count = 0;
    tl_line text;
    while (count < TL_MAX_CPUS && tl_lines_next_head(&lines, &text))
        count += tl_parse_stat_line(text.text).kind == tl_stat_kind::PROCESSOR;
    tl_lines_close(&lines);
    return count > 0 ? count : -1;
}

// The processors the calling thread may run on, in a mask of every number
// a kernel gives.
long long count_affinity() {
    cpu_set_t* mask = CPU_ALLOC(TL_MAX_CPUS);
    if (!mask)
        return -1;
    size_t size = CPU_ALLOC_SIZE(TL_MAX_CPUS);
    long long count = sched_getaffinity(0, size, mask) == 0 ? CPU_COUNT_S(size, mask) : -1;
    CPU_FREE(mask);
    return count > 0 ? count : -1;
}

} // namespace

// As the C library counts them for sysconf(_SC_NPROCESSORS_ONLN): the
// online list, else the processor lines of /proc/stat, else the affinity
// mask (a chroot or a container without /sys).
long long tl_count_online_cpus(const char* online_list) {
    long long count = online_list ? tl_count_cpu_list(online_list) : -1;
    if (count < 0)
        count = count_stat_processors();
    if (count < 0)
        count = count_affinity();
    return count;
}

namespace {

// The decimal number at *p after blanks, *p moved past its digits; false
// for no digits or a number past 2^63 - 1.
bool read_decimal(const char** p, long long* v) {
    const char* q = *p;
    while (tl_is_blank(*q))
        q++;
    const char* digits = q;
    *v = 0;
    for (; *q >= '0' && *q <= '9'; q++)
        if (__builtin_mul_overflow(*v, 10, v) || __builtin_add_overflow(*v, *q - '0', v))
            return false;
    *p = q;
    return q != digits;
}

bool only_blanks(const char* p) {
    while (tl_is_blank(*p))
        p++;
    return *p == '\0';
}

} // namespace

long long tl_parse_cache_size(const char* text) {
    long long v;
    if (!read_decimal(&text, &v))
        return -1;
    int shift = *text == 'K' ? 10 : *text == 'M' ? 20 : *text == 'G' ? 30 : 0;
    if (!only_blanks(text + (shift != 0)) || v > (9223372036854775807LL >> shift))
        return -1;
    return v << shift;
}

long long tl_parse_khz_as_mhz(const char* text) {
    long long khz;
    if (!read_decimal(&text, &khz) || !only_blanks(text) || khz == 0)
        return -1;
    return khz / 1000 + (khz % 1000 >= 500);
}

namespace {

constexpr const char* CPU0_CACHE = "/sys/devices/system/cpu/cpu0/cache/index%d";
constexpr const char* CPU0_CPUFREQ = "/sys/devices/system/cpu/cpu0/cpufreq";

// An attribute's text without its line feed and the blanks around it;
// false, the text empty, when it cannot be read.
bool read_value(const char* dir, const char* name, char* text, size_t size) {
    if (!tl_read_attribute(dir, name, text, size)) {
        text[0] = '\0';
        return false;
    }
    text[strcspn(text, "\n")] = '\0';
    tl_trim(text);
    return true;
}

} // namespace

void tl_read_cpu_caches(tl_cpu_info* out) {
    // The kernel numbers a processor's caches from index0 without gaps.
    for (int i = 0; i < TL_MAX_CACHES; i++) {
        char dir[96];
        snprintf(dir, sizeof dir, CPU0_CACHE, i);
        if (!tl_file_exists(dir))
            break;
        tl_cache_entry& e = out->caches[out->cache_count++];
        char text[1024];
        if (read_value(dir, "level", text, sizeof text) && text[0] >= '0' && text[0] <= '9')
            e.level = tl_parse_ll(text);
        read_value(dir, "type", text, sizeof text);
        if (strcmp(text, "Data") == 0 || strcmp(text, "Instruction") == 0 || strcmp(text, "Unified") == 0)
            tl_copy(e.type, sizeof e.type, text);
        if (read_value(dir, "size", text, sizeof text))
            e.size_bytes = tl_parse_cache_size(text);
        if (read_value(dir, "shared_cpu_list", text, sizeof text))
            e.shared_by = tl_count_cpu_list(text);
    }
}

void tl_read_cpufreq(tl_cpu_info* out) {
    char text[64];
    if (read_value(CPU0_CPUFREQ, "cpuinfo_min_freq", text, sizeof text))
        out->speed_rated_min_mhz = tl_parse_khz_as_mhz(text);
    if (read_value(CPU0_CPUFREQ, "cpuinfo_max_freq", text, sizeof text))
        out->speed_rated_max_mhz = tl_parse_khz_as_mhz(text);
    if (read_value(CPU0_CPUFREQ, "scaling_governor", text, sizeof text))
        tl_copy(out->governor, sizeof out->governor, text);
}
