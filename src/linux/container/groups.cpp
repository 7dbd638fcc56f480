// The calling process's control groups: its group in each hierarchy from
// /proc/self/cgroup, and the mount and root of each hierarchy from
// /proc/self/mountinfo (version 2's one hierarchy, or version 1's one per
// controller, or both on a hybrid machine).
#include <stdlib.h>
#include <string.h>

#include "container/cgroup.h"
#include "container/container.h"
#include "mounts.h"
#include "readers.h"

namespace tl_cgroup {
namespace {

// Lines of mountinfo hold two escaped paths; longer ones are passed over.
constexpr size_t MOUNTINFO_LINE = 16384;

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

void read_groups(groups* g) {
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_SELF_CGROUP, g->line, sizeof g->line))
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

void read_mounts(groups* g) {
    char* buf = static_cast<char*>(malloc(MOUNTINFO_LINE));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, PROC_SELF_MOUNTINFO, buf, MOUNTINFO_LINE)) {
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

} // namespace tl_cgroup

using tl_cgroup::is_group_path;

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
