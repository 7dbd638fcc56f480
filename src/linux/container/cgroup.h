// The parts of the cgroup probe: finding the calling process's groups and
// their mounts (groups.cpp), walking each group up to the tightest limit
// (limits.cpp); cgroup.cpp adds the usable figures. Seen by these files only.
#ifndef TERALUNE_CGROUP_H
#define TERALUNE_CGROUP_H

#include <stddef.h>

#include "records.h"

namespace tl_cgroup {

// The kernel writes no longer group path and opens no longer file name.
constexpr size_t PATH_SIZE = 4096;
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

// The hierarchies of /proc/self/cgroup, then their mounts from
// /proc/self/mountinfo.
void read_groups(groups* g);
void read_mounts(groups* g);
// The limits, counts and pressure of the groups found.
void read_limits(groups* g, tl_cgroup_info* out);

} // namespace tl_cgroup

#endif
