// The calling process's mount tables and the parsers of their lines.
#ifndef TERALUNE_MOUNTS_H
#define TERALUNE_MOUNTS_H

#include <stddef.h>

#include "frame.h"

constexpr const char* PROC_MOUNTS = "/proc/mounts";
constexpr const char* PROC_SELF_MOUNTINFO = "/proc/self/mountinfo";

// A mount table line: device, mount point and type, escapes decoded; false
// for a line without three fields.
bool tl_parse_mount_line(const char* line, char* device, size_t device_size, char* mount_point,
                         size_t mount_point_size, char* type, size_t type_size);
// The field at p after blanks, its escapes decoded, cut on a character
// boundary to the field's size: a path of a mount table or of /proc/swaps,
// which escapes its paths alike. Past the field; null when there is none.
const char* tl_take_escaped_field(const char* p, char* field, size_t size);

// A line of /proc/self/mountinfo, split in place, its paths unescaped.
struct tl_mount_entry {
    const char* root;
    const char* mount_point;
    const char* fstype;
    const char* super_options;
};
// False for a line that is not such a line.
bool tl_parse_mountinfo_line(char* line, tl_mount_entry* out);

#endif
