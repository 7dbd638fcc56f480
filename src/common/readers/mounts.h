// The calling process's mount table and the parser of its lines.
#ifndef TERALUNE_MOUNTS_H
#define TERALUNE_MOUNTS_H

#include <stddef.h>

#include "frame.h"

constexpr const char* PROC_SELF_MOUNTINFO = "/proc/self/mountinfo";

// The field at p after blanks, its escapes decoded, cut on a character
// boundary to the field's size: a path of a mount table or of /proc/swaps,
// which escapes its paths alike. Past the field; null when there is none.
const char* tl_take_escaped_field(const char* p, char* field, size_t size);

// A line of /proc/self/mountinfo, split in place, its paths and source
// unescaped.
struct tl_mount_entry {
    const char* root;
    const char* mount_point;
    const char* options; // the mount's own: "rw,relatime", "ro,nosuid,nodev"
    const char* fstype;
    const char* source;  // "/dev/sda1", "tmpfs", "none"
    const char* super_options;
    // The device number of its file system ("8:1"); 0:0 where the field
    // is no such number.
    unsigned major, minor;
};
// False for a line that is not such a line. Only the super options may be
// cut short (a line's head ends in them).
bool tl_parse_mountinfo_line(char* line, tl_mount_entry* out);

#endif
