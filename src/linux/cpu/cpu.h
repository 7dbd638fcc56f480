// What the processor's files share: the pure parsers of /proc/stat,
// /proc/cpuinfo and the processor lists, and the topology of /sys that the
// identity falls back on.
#ifndef TERALUNE_CPU_H
#define TERALUNE_CPU_H

#include "lines.h"
#include "records.h"

tl_stat_line tl_parse_stat_line(const char* text);
// The lines of /proc/stat: the machine's times and counters into out, each
// processor's line handed to out->processors; ticks is sysconf(_SC_CLK_TCK).
void tl_parse_cpu_times(tl_lines* lines, long long ticks, tl_cpu_times_info* out);
// What the text of /proc/cpuinfo says of where the topology must come from:
// kernels other than x86 write no "physical id" or "core id" lines, and ARM
// and RISC-V kernels ("CPU implementer", "hart") may give clusters as
// packages.
struct tl_cpuinfo_facts {
    bool has_physical_id;
    bool has_core_id;
    bool may_give_clusters_as_packages;
    // Where the caller gives one: a bitmap of TL_MAX_CPUS bits,
    // which the parse fills with the numbers of the "processor" lines.
    uint64_t* listed;
    bool has_listed;
};
// Identity, speeds and topology from /proc/cpuinfo; online_processors stands
// in for the processor count when the text names no processor. facts may be
// null.
void tl_parse_cpuinfo(tl_lines* lines, long long online_processors, tl_cpu_info* out,
                      tl_cpuinfo_facts* facts = nullptr);
// The processor numbers of a list such as "0-3,8,10-11" (the form of
// /sys/devices/system/cpu/online), at most max of them; their count. The
// list ends at the first item that is no range of numbers below
// TL_MAX_CPUS.
int tl_parse_cpu_list(const char* text, int* cpus, int max);
// The number of distinct processors such a list names; -1 when it names
// none.
long long tl_count_cpu_list(const char* text);
// Sockets no more than cores, cores no more than processors, where each is
// known: counts from different sources that disagree are brought in line.
void tl_bound_topology(tl_cpu_info* out);
void tl_parse_stat_sample(tl_lines* lines, tl_stat_sample* out);
// Machine-wide and per-processor load between two samples.
void tl_compute_load(const tl_stat_sample* before, const tl_stat_sample* after, tl_cpu_info* out);
// A sensor name that stands for the processor: thermal zone or hwmon device.
bool tl_is_cpu_zone(const char* type);
bool tl_is_cpu_hwmon(const char* name);

// Sockets and physical cores from /sys where /proc/cpuinfo has no "physical
// id" or no "core id" lines, for the processors of the online list (the
// text of tl_read_online_list; null: none) that cpuinfo lists.
void tl_read_sysfs_topology(const tl_cpuinfo_facts& facts, const char* online, tl_cpu_info* out);
// The kernel's list of online processors in /sys ("0-3,8"), read as every
// source is (a regular file, bounded), on the heap; null when it cannot be
// read.
char* tl_read_online_list();
// The number of online processors: that of the online list (its text, or
// null), else as the C library counts them without it; -1 when none can be
// had.
long long tl_count_online_cpus(const char* online_list);

// A cache's size as its size file writes it ("48K", "32768K"; "M" and "G"
// too, and plain bytes), in bytes; -1 for any other text.
long long tl_parse_cache_size(const char* text);
// A cpufreq frequency in kHz ("2100000") as whole MHz, rounded to the
// nearest; -1 for any other text or 0.
long long tl_parse_khz_as_mhz(const char* text);
// The first processor's caches (cpu0/cache/indexN, up to TL_MAX_CACHES),
// and its rated speeds and governor (cpu0/cpufreq).
void tl_read_cpu_caches(tl_cpu_info* out);
void tl_read_cpufreq(tl_cpu_info* out);

#endif
