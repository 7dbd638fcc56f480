// What the processor's files share: the topology of /sys that the identity
// falls back on.
#ifndef TERALUNE_CPU_H
#define TERALUNE_CPU_H

#include "records.h"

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

#endif
