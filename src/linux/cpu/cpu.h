// What the processor's files share: the source of the counters, and the
// topology of /sys that the identity falls back on.
#ifndef TERALUNE_CPU_H
#define TERALUNE_CPU_H

#include "records.h"

constexpr const char* TL_PROC_STAT = "/proc/stat";

// Sockets and physical cores from /sys where /proc/cpuinfo has no "physical
// id" or no "core id" lines, for the processors cpuinfo lists.
void tl_read_sysfs_topology(const tl_cpuinfo_facts& facts, tl_cpu_info* out);
// The processors the kernel has online, from its list in /sys read as every
// source is (a regular file, bounded); -1 when it cannot be read.
long long tl_count_online_processors();

#endif
