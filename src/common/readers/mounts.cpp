// The mount table of the calling process, /proc/self/mountinfo: the disks
// and the control groups' hierarchies read it. It writes a space, tab,
// line feed and backslash in a path or a source as three octal digits
// after a backslash ("\040"); one unescape reads them.
#include <stdlib.h>
#include <string.h>

#include "mounts.h"

namespace {

// The byte that the escape at p stands for, or -1 where p starts none.
int octal_escape(const char* p) {
    if (p[0] != '\\' || p[1] < '0' || p[1] > '3' || p[2] < '0' || p[2] > '7' || p[3] < '0' || p[3] > '7')
        return -1;
    return (p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0');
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

const char* tl_take_escaped_field(const char* p, char* field, size_t size) {
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p)
        return nullptr;
    size_t n = 0;
    bool is_cut = false;
    while (*p && *p != ' ' && *p != '\t') {
        int escaped = octal_escape(p);
        char c = escaped >= 0 ? static_cast<char>(escaped) : *p;
        p += escaped >= 0 ? 4 : 1;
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
    unescape(source);
    out->root = fields[3];
    out->mount_point = fields[4];
    out->options = fields[5];
    out->fstype = fstype;
    out->source = source;
    out->super_options = options;
    out->major = out->minor = 0;
    char* end;
    unsigned long major = strtoul(fields[2], &end, 10);
    if (fields[2][0] >= '0' && fields[2][0] <= '9' && *end == ':' && end[1] >= '0' && end[1] <= '9') {
        char* minor_end;
        unsigned long minor = strtoul(end + 1, &minor_end, 10);
        if (!*minor_end && major <= 0xfff && minor <= 0xfffff) {
            out->major = static_cast<unsigned>(major);
            out->minor = static_cast<unsigned>(minor);
        }
    }
    return true;
}
