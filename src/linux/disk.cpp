// Mounted data file systems: the calling process's mount table in
// /proc/self/mountinfo, statvfs of each accepted mount point, and the
// labels of /dev/disk/by-label.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "mounts.h"
#include "readers.h"
#include "records.h"
#include "disk.h"

namespace {

constexpr int MAX_DISKS = 32;
// A mountinfo line's root, mount point and source are each up to 4095
// bytes, written with every byte escaped at worst (four bytes each): a
// line reader of this capacity hands out their whole line, or a head that
// holds all three, the type and the start of the super options, however
// long those are.
constexpr size_t MOUNT_LINE_CAPACITY = 64 * 1024;
constexpr const char* BY_LABEL_DIR = "/dev/disk/by-label";

constexpr const char* DATA_FILESYSTEMS[] = {"xfs",  "btrfs", "zfs",   "f2fs",  "apfs",   "ntfs",
                                            "ntfs3", "vfat", "exfat", "tmpfs", "overlay"};

} // namespace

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
    // What df and psutil give: the reserved blocks left out of both sides.
    double usable = static_cast<double>(used) + static_cast<double>(st->f_bavail);
    entry->percent_available = usable > 0 ? static_cast<double>(used) * 100.0 / usable : 0.0;
    // As df -i: a file system without a fixed number of inodes (btrfs,
    // vfat) gives 0 of each.
    unsigned long long inodes = st->f_files;
    unsigned long long free_inodes = st->f_ffree;
    entry->inodes_total = {inodes, true};
    entry->inodes_used = {free_inodes <= inodes ? inodes - free_inodes : 0, true};
    entry->inodes_free = {free_inodes, true};
}

// The mount's own options begin with "ro" or "rw".
bool tl_is_read_only(const char* options) {
    return strncmp(options, "ro", 2) == 0 && (options[2] == ',' || options[2] == '\0');
}

// udev writes each byte of a label that is not safe in a file name as
// "\x" and two hexadecimal digits ("My\x20Disk").
void tl_decode_label(const char* name, char* label, size_t size) {
    size_t n = 0;
    bool is_cut = false;
    for (const char* p = name; *p;) {
        int high = p[0] == '\\' && p[1] == 'x' ? tl_hex_digit(p[2]) : -1;
        int low = high >= 0 ? tl_hex_digit(p[3]) : -1;
        char c = *p;
        p += low >= 0 ? 4 : 1;
        if (low >= 0)
            c = static_cast<char>(high * 16 + low);
        if (n + 1 < size)
            label[n++] = c;
        else
            is_cut = true;
    }
    if (is_cut)
        n = tl_utf8_cut(label, n);
    if (size)
        label[n] = '\0';
}

void tl_disk_from_mount(const tl_mount_entry* m, tl_disk_entry* entry) {
    tl_preset(entry);
    tl_copy(entry->device, sizeof entry->device, m->source);
    tl_copy(entry->mount_point, sizeof entry->mount_point, m->mount_point);
    tl_copy(entry->filesystem, sizeof entry->filesystem, m->fstype);
    tl_copy(entry->options, sizeof entry->options, m->options);
    entry->read_only = tl_is_read_only(m->options) ? 1 : 0;
}

// The memory-backed and overlay file systems among the data file systems:
// every other type stores its data on a device.
bool tl_is_device_filesystem(const char* type) {
    return strcmp(type, "tmpfs") != 0 && strcmp(type, "overlay") != 0;
}

namespace {

// The data file systems of a mount table as its lines come, each with its
// texts in one growing block, and an index of the mount points that are not
// mounted over (open addressing by hash, -1 for a free slot).
struct mount_candidate {
    uint64_t hash;
    size_t text; // source, mount point, type and options, each NUL-terminated
    unsigned major, minor;
    bool is_device;
    bool is_hidden;
};

struct mount_table {
    mount_candidate* candidates;
    size_t count, capacity;
    char* texts;
    size_t texts_len, texts_capacity;
    int32_t* index;
    size_t index_capacity, index_used;
};

uint64_t hash_text(const char* s) {
    uint64_t h = 14695981039346656037ULL;
    for (; *s; s++)
        h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ULL;
    return h;
}

const char* mount_point_of(const mount_table* t, const mount_candidate* c) {
    const char* source = t->texts + c->text;
    return source + strlen(source) + 1;
}

// Grows *block to hold at least need elements; false when the memory
// cannot be had (the block stays as it was).
template <typename T>
bool reserve(T** block, size_t* capacity, size_t need) {
    if (need <= *capacity)
        return true;
    size_t wanted = *capacity ? *capacity : 64;
    while (wanted < need)
        wanted *= 2;
    T* grown = static_cast<T*>(realloc(*block, wanted * sizeof(T)));
    if (!grown)
        return false;
    *block = grown;
    *capacity = wanted;
    return true;
}

void index_insert(mount_table* t, size_t candidate) {
    size_t mask = t->index_capacity - 1;
    size_t slot = t->candidates[candidate].hash & mask;
    while (t->index[slot] >= 0)
        slot = (slot + 1) & mask;
    t->index[slot] = static_cast<int32_t>(candidate);
    t->index_used++;
}

// Room for one more entry at half load at most; the index is built anew
// from the candidates that are not mounted over.
bool index_reserve(mount_table* t) {
    if ((t->index_used + 1) * 2 <= t->index_capacity)
        return true;
    size_t capacity = t->index_capacity ? t->index_capacity * 2 : 128;
    while (t->count * 2 + 2 > capacity)
        capacity *= 2;
    int32_t* index = static_cast<int32_t*>(malloc(capacity * sizeof *index));
    if (!index)
        return false;
    free(t->index);
    t->index = index;
    t->index_capacity = capacity;
    t->index_used = 0;
    memset(index, 0xff, capacity * sizeof *index);
    for (size_t i = 0; i < t->count; i++)
        if (!t->candidates[i].is_hidden)
            index_insert(t, i);
    return true;
}

// A later mount at the same point hides the candidate mounted there.
void hide_at(mount_table* t, const char* mount_point, uint64_t hash) {
    if (!t->index_capacity)
        return;
    size_t mask = t->index_capacity - 1;
    for (size_t slot = hash & mask; t->index[slot] >= 0; slot = (slot + 1) & mask) {
        mount_candidate* c = &t->candidates[t->index[slot]];
        if (!c->is_hidden && c->hash == hash && strcmp(mount_point_of(t, c), mount_point) == 0) {
            c->is_hidden = true;
            return;
        }
    }
}

bool add_candidate(mount_table* t, const tl_mount_entry* m, uint64_t hash) {
    const char* texts[4] = {m->source, m->mount_point, m->fstype, m->options};
    size_t lengths[4];
    size_t need = t->texts_len;
    for (size_t i = 0; i < 4; i++)
        need += lengths[i] = strlen(texts[i]) + 1;
    if (t->count >= 0x7fffffff || !reserve(&t->texts, &t->texts_capacity, need) ||
        !reserve(&t->candidates, &t->capacity, t->count + 1) || !index_reserve(t))
        return false;
    mount_candidate* c = &t->candidates[t->count];
    c->hash = hash;
    c->text = t->texts_len;
    c->major = m->major;
    c->minor = m->minor;
    c->is_device = tl_is_device_filesystem(m->fstype);
    c->is_hidden = false;
    for (size_t i = 0; i < 4; i++) {
        memcpy(t->texts + t->texts_len, texts[i], lengths[i]);
        t->texts_len += lengths[i];
    }
    index_insert(t, t->count++);
    return true;
}

} // namespace

bool tl_choose_mounts(tl_lines* lines, int max, void (*keep)(void* context, const tl_mount_entry* mount),
                      void* context) {
    mount_table t = {};
    bool is_complete = true;
    tl_line line;
    while (is_complete && tl_lines_next_head(lines, &line)) {
        // The whole mount point goes to statvfs, however long; the record
        // keeps what fits.
        tl_mount_entry m;
        if (!tl_parse_mountinfo_line(line.text, &m))
            continue;
        uint64_t hash = hash_text(m.mount_point);
        hide_at(&t, m.mount_point, hash);
        if (tl_is_data_filesystem(m.fstype))
            is_complete = add_candidate(&t, &m, hash);
    }
    if (is_complete) {
        // The device-backed ones first, then memory and overlay ones in
        // the places left; all in the table's order.
        long long devices = 0;
        for (size_t i = 0; i < t.count; i++)
            devices += t.candidates[i].is_device && !t.candidates[i].is_hidden ? 1 : 0;
        long long device_places = devices < max ? devices : max;
        long long other_places = max - device_places;
        for (size_t i = 0; i < t.count; i++) {
            const mount_candidate* c = &t.candidates[i];
            long long* places = c->is_device ? &device_places : &other_places;
            if (c->is_hidden || *places <= 0)
                continue;
            (*places)--;
            tl_mount_entry m = {};
            m.source = t.texts + c->text;
            m.mount_point = mount_point_of(&t, c);
            m.fstype = m.mount_point + strlen(m.mount_point) + 1;
            m.options = m.fstype + strlen(m.fstype) + 1;
            m.major = c->major;
            m.minor = c->minor;
            keep(context, &m);
        }
    }
    free(t.candidates);
    free(t.texts);
    free(t.index);
    return is_complete;
}

namespace {

// The list being filled, and the device number of each entry's file system
// (0 where it has none: memory-backed, or a source that is no block device).
struct disk_fill {
    tl_disk_list* out;
    dev_t devices[MAX_DISKS];
};

// A file system's device: the number mountinfo gives, or where that is
// anonymous (btrfs, and others that number their subvolumes), the block
// device its source names.
dev_t device_of(const tl_mount_entry* m) {
    if (m->major != 0)
        return makedev(m->major, m->minor);
    struct stat st;
    if (m->source[0] == '/' && stat(m->source, &st) == 0 && S_ISBLK(st.st_mode))
        return st.st_rdev;
    return 0;
}

void keep_disk(void* context, const tl_mount_entry* m) {
    disk_fill* fill = static_cast<disk_fill*>(context);
    tl_disk_list* out = fill->out;
    fill->devices[out->count] = tl_is_device_filesystem(m->fstype) ? device_of(m) : 0;
    tl_disk_entry* e = &out->entries[out->count++];
    tl_disk_from_mount(m, e);
    struct statvfs st;
    if (statvfs(m->mount_point, &st) == 0) {
        tl_disk_sizes(&st, e);
    } else {
        e->percent = e->percent_available = -1.0;
        e->size_bytes = e->used_bytes = e->available_bytes = -1;
    }
}

// A link of the labels' directory: each entry on the device it resolves to
// takes its label, the first link in the directory's order where several
// name one device. The scan stops after TL_MAX_LABEL_LINKS entries.
struct label_scan {
    disk_fill* fill;
    int seen;
    int left; // entries still without a label
};

bool take_label(void* context, const char* name) {
    label_scan* scan = static_cast<label_scan*>(context);
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return true;
    if (++scan->seen > TL_MAX_LABEL_LINKS)
        return false;
    char path[320];
    struct stat st;
    if (snprintf(path, sizeof path, "%s/%s", BY_LABEL_DIR, name) >= static_cast<int>(sizeof path) ||
        stat(path, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev == 0)
        return true;
    tl_disk_list* out = scan->fill->out;
    for (int i = 0; i < out->count; i++) {
        tl_disk_entry* e = &out->entries[i];
        if (scan->fill->devices[i] == st.st_rdev && !e->label[0]) {
            tl_decode_label(name, e->label, sizeof e->label);
            scan->left--;
        }
    }
    return scan->left > 0;
}

} // namespace

void tl_impl_disk(tl_disk_list* out) {
    tl_preset_disk(out);
    // On the heap for the length of the call, not on a small thread stack.
    char* buf = static_cast<char*>(malloc(MOUNT_LINE_CAPACITY));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, PROC_SELF_MOUNTINFO, buf, MOUNT_LINE_CAPACITY)) {
        free(buf);
        return;
    }
    disk_fill fill = {out, {}};
    tl_choose_mounts(&lines, MAX_DISKS, keep_disk, &fill);
    tl_lines_close(&lines);
    free(buf);
    label_scan scan = {&fill, 0, 0};
    for (int i = 0; i < out->count; i++)
        scan.left += fill.devices[i] != 0 ? 1 : 0;
    if (scan.left > 0)
        tl_scan_dir(BY_LABEL_DIR, take_label, &scan);
}
