// What the calling process's control group lets it use: its groups and
// their limits (groups.cpp, limits.cpp), and the usable figures a runtime
// sizes itself by: processors and memory, within the machine's own.
#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include "container/cgroup.h"
#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"
#include "memory.h"

namespace {

// The processors of the calling thread's affinity mask; -1 when it cannot
// be had.
long long affinity_count() {
    for (size_t cpus = 1024; cpus <= 65536; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            return -1;
        size_t size = CPU_ALLOC_SIZE(cpus);
        int r = sched_getaffinity(0, size, set);
        long long count = r == 0 ? CPU_COUNT_S(size, set) : -1;
        CPU_FREE(set);
        if (r == 0 || errno != EINVAL)
            return count;
    }
    return -1;
}

// The machine's MemAvailable in bytes, through a small buffer: the probe's
// stack holds its record and the paths of the limit files.
long long available_bytes() {
    tl_memory_info memory;
    tl_preset_memory(&memory);
    char buf[1024];
    tl_lines lines;
    if (tl_lines_open(&lines, TL_PROC_MEMINFO, buf, sizeof buf)) {
        tl_parse_meminfo(&lines, &memory);
        tl_lines_close(&lines);
    }
    return memory.available_bytes;
}

long long smaller_known(long long a, long long b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

} // namespace

void tl_impl_cgroup(tl_cgroup_info* out) {
    tl_preset_cgroup(out);
    tl_cgroup::groups* g = static_cast<tl_cgroup::groups*>(calloc(1, sizeof(tl_cgroup::groups)));
    if (g) {
        tl_cgroup::read_groups(g);
        tl_cgroup::read_mounts(g);
        tl_cgroup::read_limits(g, out);
        free(g);
    }
    // What a runtime sizes itself by.
    char* online_list = tl_read_online_list();
    long long online = online_list ? tl_count_cpu_list(online_list) : -1;
    free(online_list);
    long long usable = smaller_known(online, affinity_count());
    usable = smaller_known(usable, out->cpuset_count);
    // A quota's processors rounded up: a quota of any size lets one run.
    if (out->cpu_quota >= 0)
        usable = smaller_known(usable, out->cpu_quota < 100 ? 1 : (out->cpu_quota + 99) / 100);
    out->cpus_usable = usable;
    long long room = -1;
    if (out->memory_max_bytes >= 0)
        room = out->memory_current_bytes < 0                      ? out->memory_max_bytes
               : out->memory_current_bytes < out->memory_max_bytes ? out->memory_max_bytes - out->memory_current_bytes
                                                                   : 0;
    out->memory_usable_bytes = smaller_known(available_bytes(), room);
}
