// Mounted data file systems: the calling process's mount table in
// /proc/mounts, and statvfs of each accepted mount point.
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include "readers.h"
#include "records.h"

namespace {

constexpr const char* PROC_MOUNTS = "/proc/mounts";
constexpr int MAX_DISKS = 32;
// A mount line's device and mount point are each up to 4095 bytes, written
// with every byte escaped at worst (four bytes each): a line reader of this
// capacity hands out their whole line, or a head that holds both and the
// type, whatever the options after them.
constexpr size_t MOUNT_LINE_CAPACITY = 40 * 1024;

constexpr const char* DATA_FILESYSTEMS[] = {"xfs",  "btrfs", "zfs",   "f2fs",  "apfs",   "ntfs",
                                            "ntfs3", "vfat", "exfat", "tmpfs", "overlay"};

bool is_field_separator(char c) {
    return c == ' ' || c == '\t';
}

// Copies the next field of a mount line, turning the kernel's octal escapes
// ("\040" for a space, "\011", "\012", "\134") back into their bytes; null
// when the line has no further field.
const char* take_field(const char* p, char* field, size_t size, bool is_escaped) {
    while (is_field_separator(*p))
        p++;
    if (!*p)
        return nullptr;
    size_t n = 0;
    bool is_cut = false;
    while (*p && !is_field_separator(*p)) {
        char c = *p++;
        if (is_escaped && c == '\\' && p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' &&
            p[2] <= '7') {
            c = static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0'));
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

} // namespace

// "/dev/sda1 /media/my\040disk ext4 rw,relatime 0 0"
bool tl_parse_mount_line(const char* line, char* device, size_t device_size, char* mount_point,
                         size_t mount_point_size, char* type, size_t type_size) {
    const char* p = take_field(line, device, device_size, true);
    p = p ? take_field(p, mount_point, mount_point_size, true) : nullptr;
    p = p ? take_field(p, type, type_size, false) : nullptr;
    return p != nullptr;
}

bool tl_is_data_filesystem(const char* type) {
    if (strncmp(type, "ext", 3) == 0)
        return true;
    for (const char* name : DATA_FILESYSTEMS)
        if (strcmp(type, name) == 0)
            return true;
    return false;
}

// Block counts are in units of the fragment size; blocks free to the
// superuser count as free. Some network and FUSE file systems report more
// free blocks than blocks: nothing is used then.
void tl_disk_sizes(const struct statvfs* st, tl_disk_entry* entry) {
    const double scale = static_cast<double>(st->f_frsize) * (1.0 / 1073741824.0);
    unsigned long long blocks = st->f_blocks;
    unsigned long long free_blocks = st->f_bfree;
    unsigned long long used = free_blocks <= blocks ? blocks - free_blocks : 0;
    entry->size_gb = scale * static_cast<double>(blocks);
    entry->used_gb = scale * static_cast<double>(used);
    auto bytes = [&](unsigned long long count) {
        unsigned long long b;
        return __builtin_mul_overflow(count, static_cast<unsigned long long>(st->f_frsize), &b) ||
                       b > 9223372036854775807ULL
                   ? -1LL
                   : static_cast<long long>(b);
    };
    entry->size_bytes = bytes(blocks);
    entry->used_bytes = bytes(used);
    entry->available_bytes = bytes(st->f_bavail);
    entry->percent = blocks ? static_cast<double>(used) * 100.0 / static_cast<double>(blocks) : 0.0;
}

void tl_preset_disk(tl_disk_list* out) {
    out->count = 0;
}

void tl_impl_disk(tl_disk_list* out) {
    tl_preset_disk(out);
    // On the heap for the length of the call, not on a small thread stack.
    char* buf = static_cast<char*>(malloc(MOUNT_LINE_CAPACITY));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, PROC_MOUNTS, buf, MOUNT_LINE_CAPACITY)) {
        free(buf);
        return;
    }
    tl_line line;
    while (tl_lines_next_head(&lines, &line)) {
        // The whole mount point goes to statvfs, however long; the record
        // keeps what fits.
        char device[128], mount_point[4096], type[64];
        if (!tl_parse_mount_line(line.text, device, sizeof device, mount_point, sizeof mount_point, type,
                                 sizeof type) ||
            !tl_is_data_filesystem(type))
            continue;
        if (out->count == MAX_DISKS)
            break;
        tl_disk_entry* e = &out->entries[out->count++];
        memset(e, 0, sizeof *e);
        tl_copy(e->device, sizeof e->device, device);
        tl_copy(e->mount_point, sizeof e->mount_point, mount_point);
        tl_copy(e->filesystem, sizeof e->filesystem, type);
        tl_copy(e->label, sizeof e->label, "unknown");
        struct statvfs st;
        if (statvfs(mount_point, &st) == 0) {
            tl_disk_sizes(&st, e);
        } else {
            e->percent = -1.0;
            e->size_bytes = e->used_bytes = e->available_bytes = -1;
        }
    }
    tl_lines_close(&lines);
    free(buf);
}
