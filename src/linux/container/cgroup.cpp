// What the calling process's control group lets it use: its group from
// /proc/self/cgroup, each hierarchy's mount and root from
// /proc/self/mountinfo (version 2's one hierarchy, or version 1's one per
// controller, or both on a hybrid machine), and the limits of the group and
// of every ancestor visible under the mount, the tightest of which binds.
// A group that no mount shows has unknown limits: nothing of another group
// stands in for it. Nothing is written or created.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "container/container.h"
#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"

namespace {

// The kernel writes no longer group path and opens no longer file name.
constexpr size_t PATH_SIZE = 4096;
// Lines of mountinfo hold two escaped paths; longer ones are passed over.
constexpr size_t MOUNTINFO_LINE = 16384;
// A version-1 limit at or above this is the kernel's "no limit", rounded
// down to its page size.
constexpr long long V1_UNLIMITED = 1LL << 62;

enum controller { MEMORY, CPU, CPUSET, PIDS, CONTROLLERS };
constexpr const char* const CONTROLLER_NAMES[CONTROLLERS] = {"memory", "cpu", "cpuset", "pids"};

struct hierarchy {
    bool is_found;
    bool is_cut;                 // its line was too long to hold: no path
    bool is_mounted;
    char path[PATH_SIZE];        // the group's path in it
    char mount_point[PATH_SIZE];
    char root[PATH_SIZE];        // the part of the hierarchy the mount shows
};

// The level of a group being read, and a file in it.
struct walk {
    char dir[PATH_SIZE];
    char file[PATH_SIZE];
    int levels; // above it up to the mount point
};

struct groups {
    hierarchy unified;
    hierarchy v1[CONTROLLERS];
    walk at;
    char line[PATH_SIZE + 256];
};

bool has_word(const char* list, const char* word) {
    size_t n = strlen(word);
    for (const char* at = list; at && *at;) {
        const char* end = strchr(at, ',');
        size_t len = end ? static_cast<size_t>(end - at) : strlen(at);
        if (len == n && strncmp(at, word, n) == 0)
            return true;
        at = end ? end + 1 : nullptr;
    }
    return false;
}

// A hierarchy's entry of /proc/self/cgroup; a cut one has no path.
void take_group(hierarchy* h, const char* path, bool is_cut) {
    h->is_found = true;
    h->is_cut = is_cut;
    if (!is_cut)
        tl_copy(h->path, PATH_SIZE, path);
}

void read_groups(groups* g) {
    tl_lines lines;
    if (!tl_lines_open(&lines, "/proc/self/cgroup", g->line, sizeof g->line))
        return;
    tl_line line;
    while (tl_lines_next(&lines, &line)) {
        tl_cgroup_entry e;
        // The first piece of a line too long to hold still names its
        // controllers.
        if (line.is_continued || !tl_parse_cgroup_line(line.text, &e))
            continue;
        if (e.is_unified) {
            take_group(&g->unified, e.path, !line.is_complete);
            continue;
        }
        for (int c = 0; c < CONTROLLERS; c++)
            if (has_word(e.controllers, CONTROLLER_NAMES[c]) && !g->v1[c].is_found)
                take_group(&g->v1[c], e.path, !line.is_complete);
    }
    tl_lines_close(&lines);
}

// A mount of the hierarchy: the first whose root shows the group, else the
// first.
void take_mount(hierarchy* h, const tl_mount_entry& m) {
    if (strlen(m.mount_point) >= PATH_SIZE || strlen(m.root) >= PATH_SIZE)
        return;
    if (h->is_mounted && (h->is_cut || tl_cgroup_below(h->root, h->path) || !tl_cgroup_below(m.root, h->path)))
        return;
    h->is_mounted = true;
    tl_copy(h->mount_point, PATH_SIZE, m.mount_point);
    tl_copy(h->root, PATH_SIZE, m.root);
}

void read_mounts(groups* g) {
    char* buf = static_cast<char*>(malloc(MOUNTINFO_LINE));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, "/proc/self/mountinfo", buf, MOUNTINFO_LINE)) {
        free(buf);
        return;
    }
    tl_line line;
    while (tl_lines_next(&lines, &line)) {
        tl_mount_entry m;
        if (line.is_continued || !line.is_complete || !tl_parse_mountinfo_line(line.text, &m))
            continue;
        if (strcmp(m.fstype, "cgroup2") == 0 && g->unified.is_found) {
            take_mount(&g->unified, m);
        } else if (strcmp(m.fstype, "cgroup") == 0) {
            for (int c = 0; c < CONTROLLERS; c++)
                if (g->v1[c].is_found && has_word(m.super_options, CONTROLLER_NAMES[c]))
                    take_mount(&g->v1[c], m);
        }
    }
    tl_lines_close(&lines);
    free(buf);
}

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
    if (tl_read_file_str(w->file, field, size)) {
        char* end = strchr(field, '\n');
        if (end)
            *end = '\0';
        return 1;
    }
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
    if (tl_lines_open(&lines, "/proc/meminfo", buf, sizeof buf)) {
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

} // namespace

// "0::/user.slice/session-2.scope" (the unified hierarchy), "4:memory:/x",
// "2:cpu,cpuacct:/x", "1:name=systemd:/x": the controllers and the path,
// which is the rest of the line and may hold colons.
bool tl_parse_cgroup_line(char* line, tl_cgroup_entry* out) {
    char* first = strchr(line, ':');
    char* second = first ? strchr(first + 1, ':') : nullptr;
    if (!first || !second || first == line || second[1] != '/')
        return false;
    for (const char* p = line; p < first; p++)
        if (*p < '0' || *p > '9')
            return false;
    *second = '\0';
    out->controllers = first + 1;
    out->path = second + 1;
    out->is_unified = first[1] == '\0' && first + 1 == second && first - line == 1 && line[0] == '0';
    return out->is_unified || out->controllers[0];
}

namespace {

// Mountinfo writes a space, tab, line feed and backslash in a path as
// three octal digits after a backslash.
void unescape(char* s) {
    char* out = s;
    for (const char* in = s; *in;) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
            in[3] <= '7') {
            *out++ = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 4;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

char* next_field(char** at) {
    char* p = *at;
    while (*p == ' ')
        p++;
    if (!*p)
        return nullptr;
    char* start = p;
    while (*p && *p != ' ')
        p++;
    if (*p)
        *p++ = '\0';
    *at = p;
    return start;
}

} // namespace

// "36 27 0:32 / /sys/fs/cgroup rw,relatime shared:9 - cgroup2 cgroup2 rw":
// mount ID, parent ID, device, root, mount point, options, optional fields
// up to "-", then the type, the source and the super options.
bool tl_parse_mountinfo_line(char* line, tl_mount_entry* out) {
    char* at = line;
    char* fields[6];
    for (char*& f : fields)
        if (!(f = next_field(&at)))
            return false;
    char* field;
    while ((field = next_field(&at)) && strcmp(field, "-") != 0) {
    }
    if (!field)
        return false;
    char* fstype = next_field(&at);
    char* source = fstype ? next_field(&at) : nullptr;
    char* options = source ? next_field(&at) : nullptr;
    if (!options || fields[3][0] != '/' || fields[4][0] != '/')
        return false;
    unescape(fields[3]);
    unescape(fields[4]);
    out->root = fields[3];
    out->mount_point = fields[4];
    out->fstype = fstype;
    out->super_options = options;
    return true;
}

namespace {

// A path as the kernel writes a group's: "/", or "/" and names, the first
// of which may be ".." (a level above the namespace's root), with no empty
// name, no "." and no ".." after a name.
bool is_group_path(const char* path) {
    if (path[0] != '/')
        return false;
    if (path[1] == '\0')
        return true;
    bool is_named = false;
    for (const char* at = path; *at == '/';) {
        const char* name = at + 1;
        size_t n = strcspn(name, "/");
        bool is_up = n == 2 && name[0] == '.' && name[1] == '.';
        if (n == 0 || (n == 1 && name[0] == '.') || (is_up && is_named))
            return false;
        is_named = is_named || !is_up;
        at = name + n;
    }
    return true;
}

} // namespace

// The kernel writes the group's path and a cgroup mount's root relative to
// the same place, the reader's cgroup namespace root: the mount shows the
// group where its root is the path or one of the path's ancestors, names
// for names ("/" shows "/a"; "/../.." shows "/../../b" but not "/", whose
// names between are not given).
const char* tl_cgroup_below(const char* root, const char* path) {
    if (!is_group_path(root) || !is_group_path(path))
        return nullptr;
    size_t n = strcmp(root, "/") == 0 ? 0 : strlen(root);
    if (strncmp(path, root, n) != 0 || (path[n] != '/' && path[n] != '\0'))
        return nullptr;
    const char* below = strcmp(path + n, "/") == 0 ? path + n + 1 : path + n;
    return strncmp(below, "/..", 3) == 0 && (below[3] == '/' || below[3] == '\0') ? nullptr : below;
}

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

namespace {

// ln(m) for m in [1, 2): 2 atanh((m - 1) / (m + 1)), whose series ends
// within a few units of the last place in 30 terms.
double log_mantissa(double m) {
    double z = (m - 1) / (m + 1), z2 = z * z, term = z, sum = 0;
    for (int k = 0; k < 40; k++) {
        sum += term / (2 * k + 1);
        term *= z2;
    }
    return 2 * sum;
}

constexpr double LN2 = 0.693147180559945309417232121458;
constexpr double LN10 = 2.30258509299404568401799145468;

double log2_of(double x) {
    int e = 0;
    while (x >= 2) {
        x /= 2;
        e++;
    }
    return e + log_mantissa(x) / LN2;
}

// e^y for y of a few units: y = k ln 2 + r with |r| <= ln 2 / 2, e^r by its
// series, then doubled k times.
double exp_of(double y) {
    int k = static_cast<int>(y / LN2 + (y >= 0 ? 0.5 : -0.5));
    double r = y - k * LN2, term = 1, sum = 1;
    for (int n = 1; n < 30; n++) {
        term *= r / n;
        sum += term;
    }
    for (; k > 0; k--)
        sum *= 2;
    for (; k < 0; k++)
        sum /= 2;
    return sum;
}

} // namespace

// Version 1's shares (2 to 262144, default 1024) as version 2's weight (1
// to 10000, default 100), as container runtimes convert them: the exponent
// (log2(s)^2 + 125 log2(s)) / 612 - 7/34 of 10, rounded up. 1024 gives
// exactly 10^2; no other share lands within 10^-7 of a whole weight, so
// the small error of the series never changes the rounding.
long long tl_shares_to_weight(long long shares) {
    if (shares <= 0)
        return -1;
    if (shares <= 2)
        return 1;
    if (shares >= 262144)
        return 10000;
    if (shares == 1024)
        return 100;
    double l = log2_of(static_cast<double>(shares));
    double weight = exp_of(((l * l + 125 * l) / 612.0 - 7.0 / 34.0) * LN10);
    long long whole = static_cast<long long>(weight);
    return weight > static_cast<double>(whole) ? whole + 1 : whole;
}

void tl_impl_cgroup(tl_cgroup_info* out) {
    tl_preset_cgroup(out);
    groups* g = static_cast<groups*>(calloc(1, sizeof(groups)));
    if (g) {
        read_groups(g);
        read_mounts(g);
        read_limits(g, out);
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
