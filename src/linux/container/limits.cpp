// The limits of the calling process's groups: each limit file read at the
// group and at every ancestor visible under the mount, the tightest of
// which binds, and the group's own counts and pressure. A group that no
// mount shows has unknown limits: nothing of another group stands in for
// it. Nothing is written or created.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "container/cgroup.h"
#include "container/container.h"
#include "cpu/cpu.h"
#include "readers.h"
#include "shares.h"
#include "counters.h"

namespace tl_cgroup {
namespace {

// A version-1 limit at or above this is the kernel's "no limit", rounded
// down to its page size.
constexpr long long V1_UNLIMITED = 1LL << 62;

// Starts a walk at the group's directory: the mount point and the path
// below the mount's root. False where the mount does not show the group
// (a path cut short or outside the root), or the directory is not there:
// nothing of another group is read in its place.
bool group_dir(const hierarchy& h, walk* w) {
    const char* below = h.is_mounted && !h.is_cut ? tl_cgroup_below(h.root, h.path) : nullptr;
    if (!below)
        return false;
    const char* top = strcmp(h.mount_point, "/") == 0 && below[0] ? "" : h.mount_point;
    int n = snprintf(w->dir, sizeof w->dir, "%s%s", top, below);
    struct stat st;
    if (n < 0 || static_cast<size_t>(n) >= sizeof w->dir || stat(w->dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    w->levels = 0;
    for (const char* p = below; *p; p++)
        w->levels += *p == '/';
    return true;
}

// The parent's directory, or false at the mount point.
bool up(walk* w) {
    if (w->levels == 0)
        return false;
    char* slash = strrchr(w->dir, '/');
    if (slash == w->dir)
        slash[1] = '\0';
    else
        *slash = '\0';
    w->levels--;
    return true;
}

// The file's name in the level's directory; false where it is too long to
// open.
bool name_file(walk* w, const char* name) {
    int n = snprintf(w->file, sizeof w->file, "%s/%s", w->dir, name);
    return n >= 0 && static_cast<size_t>(n) < sizeof w->file;
}

// A file's first line: 1 read, 0 absent, -1 present but unreadable (or a
// name too long to open).
int read_value(walk* w, const char* name, char* field, size_t size) {
    field[0] = '\0';
    if (!name_file(w, name))
        return -1;
    errno = 0;
    if (tl_read_first_line(w->file, field, size))
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

// "268435456", "max": bytes or tasks, TL_LIMIT_MAX, or -1.
long long parse_limit(const char* text, bool is_v1) {
    if (strcmp(text, "max") == 0)
        return TL_LIMIT_MAX;
    char* end;
    if (text[0] < '0' || text[0] > '9')
        return -1;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if ((*end && *end != '\n') || errno)
        return -1;
    if (v >= 9223372036854775807ULL || (is_v1 && v >= static_cast<unsigned long long>(V1_UNLIMITED)))
        return TL_LIMIT_MAX;
    return static_cast<long long>(v);
}

long long parse_count(const char* text) {
    long long v = parse_limit(text, false);
    return v == TL_LIMIT_MAX ? -1 : v;
}

// The tighter of two limits: a number beats "max"; an unknown one makes
// the result unknown.
long long tighter(long long a, long long b) {
    if (a == -1 || b == -1)
        return -1;
    if (a == TL_LIMIT_MAX)
        return b;
    if (b == TL_LIMIT_MAX)
        return a;
    return a < b ? a : b;
}

// The tightest value of a limit file over the group and each ancestor up
// to the mount; a level without the file has no limit there, and the
// mount's root has none. Unknown where the group cannot be read.
template <typename Read>
long long tightest(const hierarchy& h, walk* w, Read read) {
    if (!group_dir(h, w))
        return -1;
    long long limit = TL_LIMIT_MAX;
    do
        limit = tighter(limit, read(w));
    while (limit != -1 && up(w));
    return limit;
}

// A limit file's value; *is_present, when given, says whether it exists.
long long read_file_limit(walk* w, const char* name, bool is_v1, bool* is_present = nullptr) {
    char text[64];
    int got = read_value(w, name, text, sizeof text);
    if (is_present)
        *is_present = got != 0;
    return got == 0 ? TL_LIMIT_MAX : got < 0 ? -1 : parse_limit(text, is_v1);
}

// The group's own value of a count file; -1 without it.
long long own_count(const hierarchy& h, walk* w, const char* name) {
    char text[64];
    return group_dir(h, w) && read_value(w, name, text, sizeof text) == 1 ? parse_count(text) : -1;
}

// "150000 100000" (version 2) or the two version-1 files: the quota in
// hundredths of a processor, rounded to the nearest, TL_LIMIT_MAX or -1.
long long read_quota(walk* w, bool is_v1) {
    char text[64];
    long long quota, period;
    if (is_v1) {
        int got = read_value(w, "cpu.cfs_quota_us", text, sizeof text);
        if (got == 0)
            return TL_LIMIT_MAX;
        if (got < 0)
            return -1;
        if (strcmp(text, "-1") == 0)
            return TL_LIMIT_MAX;
        quota = parse_count(text);
        period = read_value(w, "cpu.cfs_period_us", text, sizeof text) == 1 ? parse_count(text) : -1;
    } else {
        int got = read_value(w, "cpu.max", text, sizeof text);
        if (got == 0)
            return TL_LIMIT_MAX;
        if (got < 0)
            return -1;
        return tl_parse_cpu_max(text);
    }
    return tl_quota_hundredths(quota, period);
}

// The effective processors: the nearest group, from the calling one up,
// that states them.
void read_cpuset(const hierarchy& h, walk* w, bool is_v1, tl_cgroup_info* out) {
    if (!group_dir(h, w))
        return;
    const char* name = is_v1 ? "cpuset.effective_cpus" : "cpuset.cpus.effective";
    do {
        int got = read_value(w, name, out->cpuset_cpus, sizeof out->cpuset_cpus);
        if (got == 1 && strlen(out->cpuset_cpus) == sizeof out->cpuset_cpus - 1) {
            // A list too long for the member: counted whole, its text left
            // out rather than cut.
            char* whole = tl_read_file(w->file, nullptr);
            out->cpuset_count = whole ? tl_count_cpu_list(whole) : -1;
            free(whole);
            out->cpuset_cpus[0] = '\0';
            if (out->cpuset_count <= 0)
                out->cpuset_count = -1;
            return;
        }
        if (got == 1 && out->cpuset_cpus[0]) {
            out->cpuset_count = tl_count_cpu_list(out->cpuset_cpus);
            if (out->cpuset_count <= 0) {
                out->cpuset_count = -1;
                out->cpuset_cpus[0] = '\0';
            }
            return;
        }
        out->cpuset_cpus[0] = '\0';
        if (got < 0)
            return;
    } while (up(w));
}

void read_pressure(const hierarchy& h, walk* w, tl_pressure_info* out) {
    if (!group_dir(h, w))
        return;
    char text[512];
    const char* const names[] = {"cpu.pressure", "memory.pressure", "io.pressure"};
    tl_pressure_resource* resources[] = {&out->cpu, &out->memory, &out->io};
    // Both lines of each file.
    for (int i = 0; i < 3; i++)
        if (name_file(w, names[i]) && tl_read_file_str(w->file, text, sizeof text))
            tl_parse_pressure(text, resources[i]);
}

// Where a controller is attached: the version-1 hierarchy that
// /proc/self/cgroup names for it (a controller on one is on no other, so
// the unified one's missing files would read as no limit), else the
// unified one.
const hierarchy* attached(const groups& g, controller c) {
    return g.v1[c].is_found ? &g.v1[c] : g.unified.is_found ? &g.unified : nullptr;
}

void read_memory(const hierarchy& h, bool is_v1, walk* w, tl_cgroup_info* out) {
    const char* max_file = is_v1 ? "memory.limit_in_bytes" : "memory.max";
    out->memory_max_bytes = tightest(h, w, [&](walk* at) { return read_file_limit(at, max_file, is_v1); });
    out->memory_current_bytes = own_count(h, w, is_v1 ? "memory.usage_in_bytes" : "memory.current");
    if (!is_v1) {
        out->memory_high_bytes = tightest(h, w, [](walk* at) { return read_file_limit(at, "memory.high", false); });
        out->swap_max_bytes = tightest(h, w, [](walk* at) { return read_file_limit(at, "memory.swap.max", false); });
        return;
    }
    // Memory and swap together, less the memory: unknown where the kernel
    // keeps no swap account (the group has no such file).
    bool is_group = true, has_account = false;
    long long both = tightest(h, w, [&](walk* at) {
        bool is_present = false;
        long long limit = read_file_limit(at, "memory.memsw.limit_in_bytes", true, &is_present);
        // The group's own level; the mount's root counts as having one.
        if (is_group)
            has_account = is_present || at->levels == 0;
        is_group = false;
        return limit;
    });
    long long mem = out->memory_max_bytes;
    out->swap_max_bytes = !has_account || both == -1 || mem == -1 ? -1
                          : both == TL_LIMIT_MAX                 ? TL_LIMIT_MAX
                          : mem == TL_LIMIT_MAX                  ? both
                          : both > mem                           ? both - mem
                                                                 : 0;
}

} // namespace

void read_limits(groups* g, tl_cgroup_info* out) {
    walk* w = &g->at;
    if (const hierarchy* memory = attached(*g, MEMORY)) {
        bool is_v1 = memory == &g->v1[MEMORY];
        if (memory->is_mounted)
            out->version = is_v1 ? 1 : 2;
        // A path too long for the member is left out rather than cut.
        if (!memory->is_cut && strlen(memory->path) < sizeof out->path)
            tl_copy(out->path, sizeof out->path, memory->path);
        read_memory(*memory, is_v1, w, out);
    }
    if (const hierarchy* cpu = attached(*g, CPU)) {
        bool is_v1 = cpu == &g->v1[CPU];
        out->cpu_quota = tightest(*cpu, w, [&](walk* at) { return read_quota(at, is_v1); });
        long long weight = own_count(*cpu, w, is_v1 ? "cpu.shares" : "cpu.weight");
        out->cpu_weight = is_v1 && weight >= 0 ? tl_shares_to_weight(weight) : weight;
    }
    if (const hierarchy* cpuset = attached(*g, CPUSET))
        read_cpuset(*cpuset, w, cpuset == &g->v1[CPUSET], out);
    if (const hierarchy* pids = attached(*g, PIDS)) {
        bool is_v1 = pids == &g->v1[PIDS];
        out->pids_max = tightest(*pids, w, [&](walk* at) { return read_file_limit(at, "pids.max", is_v1); });
        out->pids_current = own_count(*pids, w, "pids.current");
    }
    read_pressure(g->unified, w, &out->pressure);
}

} // namespace tl_cgroup

using tl_cgroup::parse_count;

// "max 100000", "150000 100000": hundredths of a processor.
long long tl_parse_cpu_max(const char* text) {
    char quota[32];
    const char* space = strchr(text, ' ');
    if (!space || static_cast<size_t>(space - text) >= sizeof quota)
        return -1;
    memcpy(quota, text, static_cast<size_t>(space - text));
    quota[space - text] = '\0';
    long long period = parse_count(space + 1);
    if (strcmp(quota, "max") == 0)
        return period > 0 ? TL_LIMIT_MAX : -1;
    return tl_quota_hundredths(parse_count(quota), period);
}

// Rounded to the nearest hundredth: exactly where the products fit in 64
// bits (every real quota), else in floating point; a result beyond 64 bits
// is no figure.
long long tl_quota_hundredths(long long quota, long long period) {
    if (quota <= 0 || period <= 0)
        return -1;
    if (quota <= 9223372036854775807LL / 200 && period <= 9223372036854775807LL / 2)
        return (quota * 200 + period) / (2 * period);
    double hundredths = static_cast<double>(quota) * 100.0 / static_cast<double>(period) + 0.5;
    return hundredths < 9.2e18 ? static_cast<long long>(hundredths) : -1;
}
