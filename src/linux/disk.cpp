// Mounted data file systems: the calling process's mount table in
// /proc/mounts, and statvfs of each accepted mount point.
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include "mounts.h"
#include "readers.h"
#include "records.h"
#include "disk.h"

namespace {

constexpr int MAX_DISKS = 32;
// A mount line's device and mount point are each up to 4095 bytes, written
// with every byte escaped at worst (four bytes each): a line reader of this
// capacity hands out their whole line, or a head that holds both and the
// type, whatever the options after them.
constexpr size_t MOUNT_LINE_CAPACITY = 40 * 1024;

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
    size_t text; // device, mount point and type, each NUL-terminated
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
    const char* device = t->texts + c->text;
    return device + strlen(device) + 1;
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

bool add_candidate(mount_table* t, const char* device, const char* mount_point, const char* type,
                   uint64_t hash) {
    size_t lengths[3] = {strlen(device) + 1, strlen(mount_point) + 1, strlen(type) + 1};
    size_t need = t->texts_len + lengths[0] + lengths[1] + lengths[2];
    if (t->count >= 0x7fffffff || !reserve(&t->texts, &t->texts_capacity, need) ||
        !reserve(&t->candidates, &t->capacity, t->count + 1) || !index_reserve(t))
        return false;
    mount_candidate* c = &t->candidates[t->count];
    c->hash = hash;
    c->text = t->texts_len;
    c->is_device = tl_is_device_filesystem(type);
    c->is_hidden = false;
    for (size_t i = 0; i < 3; i++) {
        const char* text = i == 0 ? device : i == 1 ? mount_point : type;
        memcpy(t->texts + t->texts_len, text, lengths[i]);
        t->texts_len += lengths[i];
    }
    index_insert(t, t->count++);
    return true;
}

} // namespace

bool tl_choose_mounts(tl_lines* lines, int max,
                      void (*keep)(void* context, const char* device, const char* mount_point, const char* type),
                      void* context) {
    mount_table t = {};
    bool is_complete = true;
    tl_line line;
    while (is_complete && tl_lines_next_head(lines, &line)) {
        // The whole mount point goes to statvfs, however long; the record
        // keeps what fits.
        char device[128], mount_point[4096], type[64];
        if (!tl_parse_mount_line(line.text, device, sizeof device, mount_point, sizeof mount_point, type,
                                 sizeof type))
            continue;
        uint64_t hash = hash_text(mount_point);
        hide_at(&t, mount_point, hash);
        if (tl_is_data_filesystem(type))
            is_complete = add_candidate(&t, device, mount_point, type, hash);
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
            const char* mount_point = mount_point_of(&t, c);
            keep(context, t.texts + c->text, mount_point, mount_point + strlen(mount_point) + 1);
        }
    }
    free(t.candidates);
    free(t.texts);
    free(t.index);
    return is_complete;
}

namespace {
void keep_disk(void* context, const char* device, const char* mount_point, const char* type) {
    tl_disk_list* out = static_cast<tl_disk_list*>(context);
    tl_disk_entry* e = &out->entries[out->count++];
    tl_preset(e);
    tl_copy(e->device, sizeof e->device, device);
    tl_copy(e->mount_point, sizeof e->mount_point, mount_point);
    tl_copy(e->filesystem, sizeof e->filesystem, type);
    struct statvfs st;
    if (statvfs(mount_point, &st) == 0) {
        tl_disk_sizes(&st, e);
    } else {
        e->percent = e->percent_available = -1.0;
        e->size_bytes = e->used_bytes = e->available_bytes = -1;
    }
}
} // namespace

void tl_impl_disk(tl_disk_list* out) {
    tl_preset_disk(out);
    // On the heap for the length of the call, not on a small thread stack.
    char* buf = static_cast<char*>(malloc(MOUNT_LINE_CAPACITY));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, PROC_MOUNTS, buf, MOUNT_LINE_CAPACITY)) {
        free(buf);
        return;
    }
    tl_choose_mounts(&lines, MAX_DISKS, keep_disk, out);
    tl_lines_close(&lines);
    free(buf);
}
