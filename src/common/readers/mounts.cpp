// The mount tables of the calling process: /proc/mounts for the disks,
// /proc/self/mountinfo for the control groups' hierarchies. Both write a
// space, tab, line feed and backslash in a path as three octal digits
// after a backslash ("\040"); one unescape reads them.
#include <string.h>

#include "mounts.h"

namespace {

// The byte that the escape at p stands for, or -1 where p starts none.
int octal_escape(const char* p) {
    if (p[0] != '\\' || p[1] < '0' || p[1] > '3' || p[2] < '0' || p[2] > '7' || p[3] < '0' || p[3] > '7')
        return -1;
    return (p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0');
}

bool is_field_separator(char c) {
    return c == ' ' || c == '\t';
}

// Copies the next field of a mount line, its escapes turned back into their
// bytes; null when the line has no further field.
const char* take_field(const char* p, char* field, size_t size, bool is_escaped) {
    while (is_field_separator(*p))
        p++;
    if (!*p)
        return nullptr;
    size_t n = 0;
    bool is_cut = false;
    while (*p && !is_field_separator(*p)) {
        char c = *p++;
        int escaped = is_escaped ? octal_escape(p - 1) : -1;
        if (escaped >= 0) {
            c = static_cast<char>(escaped);
            p += 3;
        }
        if (n + 1 < size)
            field[n++] = c;
        else
            is_cut = true;
    }
    if (is_cut)
        n = tl_utf8_cut(field, n);
    field[n] = '\0';
    return p;
}

void unescape(char* s) {
    char* out = s;
    for (const char* in = s; *in;) {
        int escaped = octal_escape(in);
        if (escaped >= 0) {
            *out++ = static_cast<char>(escaped);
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

// "/dev/sda1 /media/my\040disk ext4 rw,relatime 0 0"
bool tl_parse_mount_line(const char* line, char* device, size_t device_size, char* mount_point,
                         size_t mount_point_size, char* type, size_t type_size) {
    const char* p = take_field(line, device, device_size, true);
    p = p ? take_field(p, mount_point, mount_point_size, true) : nullptr;
    p = p ? take_field(p, type, type_size, false) : nullptr;
    return p != nullptr;
}

const char* tl_take_escaped_field(const char* p, char* field, size_t size) {
    return take_field(p, field, size, true);
}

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
