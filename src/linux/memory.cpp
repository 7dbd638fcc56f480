// Main memory from /proc/meminfo and swap space from /proc/swaps, in whole
// mebibytes (1024 kB) and in bytes, percentages from the kB figures; the
// swap traffic from /proc/vmstat.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mounts.h"
#include "readers.h"
#include "records.h"
#include "memory.h"

namespace {

constexpr const char* PROC_SWAPS = "/proc/swaps";
constexpr const char* PROC_VMSTAT = "/proc/vmstat";

// "MemTotal:       16318164 kB": the number after a label at the start of
// the line; false when the line has another label or no number.
bool parse_labelled(const char* line, const char* label, long long* value) {
    // Most lines differ in their first byte: the cheap test goes first.
    if (line[0] != label[0])
        return false;
    size_t n = strlen(label);
    if (strncmp(line, label, n) != 0)
        return false;
    char* end;
    long long v = strtoll(line + n, &end, 10);
    if (end == line + n)
        return false;
    *value = v;
    return true;
}

// The start of the word that ends just before end (blanks before end
// skipped), or null when there is none.
const char* word_before(const char* text, const char* end) {
    while (end > text && tl_is_blank(end[-1]))
        end--;
    if (end == text)
        return nullptr;
    while (end > text && !tl_is_blank(end[-1]))
        end--;
    return end;
}

// The figures of a /proc/swaps line.
struct swap_tail {
    const char* kind; // the word before the size, and its length
    size_t kind_len;
    long long size_kb, used_kb, priority;
};

// A whole word of figures at p, ended by a blank or the text's end.
bool parse_word_figure(const char* p, long long* value) {
    char* stop;
    *value = strtoll(p, &stop, 10);
    return stop != p && (tl_is_blank(*stop) || *stop == '\0');
}

// "/dev/sda2  partition  8388604  1024  -2": the kind, the size and used
// amount in kB and the priority, the last four words, so that a file name of
// any length does not matter. tail holds the end of the line.
bool parse_swap_tail(const char* tail, swap_tail* out) {
    const char* end = tail + strlen(tail);
    const char* priority = word_before(tail, end);
    const char* used = priority ? word_before(tail, priority) : nullptr;
    const char* size = used ? word_before(tail, used) : nullptr;
    const char* kind = size ? word_before(tail, size) : nullptr;
    // A size that is the first word of the tail may be the end of a longer
    // word; a kernel line has two words before it.
    if (!kind || !word_before(tail, kind))
        return false;
    out->kind = kind;
    out->kind_len = 0;
    while (!tl_is_blank(kind[out->kind_len]))
        out->kind_len++;
    // The kernel writes the priority as an int.
    return parse_word_figure(size, &out->size_kb) && parse_word_figure(used, &out->used_kb) &&
           parse_word_figure(priority, &out->priority) && out->priority >= INT32_MIN && out->priority <= INT32_MAX;
}

// The last bytes of a line read in pieces.
struct line_tail {
    char text[128];
    size_t len;

    void add(const char* piece, size_t n) {
        const size_t room = sizeof text - 1;
        if (n >= room) {
            memcpy(text, piece + n - room, room);
            len = room;
        } else {
            size_t keep = len + n > room ? room - n : len;
            memmove(text, text + len - keep, keep);
            memcpy(text + keep, piece, n);
            len = keep + n;
        }
        text[len] = '\0';
    }
};

// kB to bytes; -1 for an unknown figure or one that would overflow.
long long to_bytes(long long kb) {
    long long bytes;
    return kb < 0 || __builtin_mul_overflow(kb, 1024LL, &bytes) ? -1 : bytes;
}

long long saturating_add(long long a, long long b) {
    long long sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? 9223372036854775807LL : -9223372036854775807LL - 1;
    return sum;
}

// The sum of two kB figures in bytes; -1 when the first is unknown or the
// sum overflows (an unknown second counts as 0).
long long sum_to_bytes(long long kb, long long more_kb) {
    long long sum;
    return kb < 0 || __builtin_add_overflow(kb, more_kb < 0 ? 0 : more_kb, &sum) ? -1 : to_bytes(sum);
}

} // namespace

void tl_parse_meminfo(tl_lines* lines, tl_memory_info* out) {
    long long mem_total = -1, mem_free = -1, mem_available = -1;
    long long buffers = -1, cached = -1, shmem = -1, slab = -1, reclaimable = -1;
    long long huge_total = -1, huge_free = -1, huge_size = -1;
    // In the order the kernel writes them.
    const struct {
        const char* label;
        long long* value;
    } rows[] = {
        {"MemTotal:", &mem_total},         {"MemFree:", &mem_free},
        {"MemAvailable:", &mem_available}, {"Buffers:", &buffers},
        {"Cached:", &cached},              {"Shmem:", &shmem},
        {"Slab:", &slab},                  {"SReclaimable:", &reclaimable},
        {"HugePages_Total:", &huge_total}, {"HugePages_Free:", &huge_free},
        {"Hugepagesize:", &huge_size},
    };
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        for (const auto& row : rows)
            if (parse_labelled(line.text, row.label, row.value))
                break;
    }

    out->free_bytes = to_bytes(mem_free);
    out->buffers_bytes = to_bytes(buffers);
    out->cached_bytes = sum_to_bytes(cached, reclaimable);
    out->shared_bytes = to_bytes(shmem);
    out->slab_bytes = to_bytes(slab);
    out->hugepages_total = huge_total < 0 ? -1 : huge_total;
    out->hugepages_free = huge_free < 0 ? -1 : huge_free;
    out->hugepage_size_bytes = to_bytes(huge_size);
    out->available_mb = mem_available >= 0 ? mem_available / 1024 : -1;
    out->available_bytes = to_bytes(mem_available);
    if (mem_total < 0)
        return;
    out->total_mb = mem_total / 1024;
    out->total_bytes = to_bytes(mem_total);
    long long used = -1;
    bool has_used = false;
    if (mem_available >= 0) {
        used = mem_total - mem_available;
        has_used = true;
    } else if (mem_free >= 0) {
        // Hostile figures that overflow give no used value rather than a
        // wrong one; a figure not given counts as 0.
        has_used = !__builtin_sub_overflow(mem_total, mem_free, &used) &&
                   !__builtin_sub_overflow(used, buffers < 0 ? 0 : buffers, &used) &&
                   !__builtin_sub_overflow(used, cached < 0 ? 0 : cached, &used) &&
                   !__builtin_add_overflow(used, shmem < 0 ? 0 : shmem, &used);
    }
    if (!has_used || used < 0)
        return;
    out->used_mb = used / 1024;
    out->used_bytes = to_bytes(used);
    out->virtual_used_mb = out->used_mb;
    if (mem_total > 0)
        out->percent = static_cast<double>(used) * 100.0 / static_cast<double>(mem_total);
}

void tl_impl_memory(tl_memory_info* out) {
    tl_preset_memory(out);
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        out->page_size_bytes = page;
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_MEMINFO, buf, sizeof buf))
        return;
    tl_parse_meminfo(&lines, out);
    tl_lines_close(&lines);
}

// The first line is the column header; every later line is one swap area,
// its name the first word of the line, its figures the last words.
void tl_parse_swaps(tl_lines* lines, tl_swap_info* out) {
    long long size_sum = 0, used_sum = 0;
    bool is_header = true;
    line_tail tail = {{0}, 0};
    // The name of the line being read, in the entry it may become.
    tl_swap_device spare;
    tl_swap_device* device = &spare;
    tl_line line;
    while (tl_lines_next(lines, &line)) {
        if (is_header) {
            is_header = !line.is_complete;
            continue;
        }
        if (!line.is_continued) {
            device = out->device_count < TL_MAX_SWAP_DEVICES ? &out->devices[out->device_count] : &spare;
            tl_preset(device);
            tl_take_escaped_field(line.text, device->name, sizeof device->name);
        }
        tail.add(line.text, line.len);
        if (!line.is_complete)
            continue;
        swap_tail area;
        bool is_area = parse_swap_tail(tail.text, &area);
        tail.len = 0;
        if (!is_area)
            continue;
        size_sum = saturating_add(size_sum, area.size_kb);
        used_sum = saturating_add(used_sum, area.used_kb);
        if (device == &spare)
            continue;
        // The kernel's two words; any other is left unknown.
        static constexpr const char* KINDS[] = {"partition", "file"};
        for (const char* word : KINDS)
            if (area.kind_len == strlen(word) && memcmp(area.kind, word, area.kind_len) == 0)
                tl_copy(device->kind, sizeof device->kind, word);
        device->size_bytes = to_bytes(area.size_kb);
        device->used_bytes = to_bytes(area.used_kb);
        device->priority = static_cast<int32_t>(area.priority);
        out->device_count++;
    }
    out->total_mb = size_sum / 1024;
    out->used_mb = used_sum / 1024;
    out->total_bytes = to_bytes(size_sum);
    out->used_bytes = to_bytes(used_sum);
    out->free_bytes = out->total_bytes >= 0 && out->used_bytes >= 0 && used_sum <= size_sum
                          ? out->total_bytes - out->used_bytes
                          : -1;
    out->percent = size_sum > 0 ? static_cast<double>(used_sum) * 100.0 / static_cast<double>(size_sum) : 0.0;
}

namespace {

// "pswpin 1234": the count after the label and a blank; false for another
// line, or one whose count is not alone after it.
bool parse_vmstat_count(const char* line, const char* label, tl_count* value) {
    size_t n = strlen(label);
    if (strncmp(line, label, n) != 0 || !tl_is_blank(line[n]))
        return false;
    const char* p = line + n;
    tl_count v;
    if (!tl_scan_figure(&p, &v, false))
        return false;
    while (tl_is_blank(*p))
        p++;
    if (*p)
        return false;
    *value = v;
    return true;
}

} // namespace

// The first line of each count; the reading stops when it has both.
void tl_parse_vmstat_swap(tl_lines* lines, tl_swap_info* out) {
    bool has_in = false, has_out = false;
    tl_line line;
    while (!(has_in && has_out) && tl_lines_next_head(lines, &line)) {
        if (line.text[0] != 'p')
            continue;
        has_in = has_in || parse_vmstat_count(line.text, "pswpin", &out->swapped_in_pages);
        has_out = has_out || parse_vmstat_count(line.text, "pswpout", &out->swapped_out_pages);
    }
}

// Without swap, or without /proc/swaps, every figure of the areas is 0; the
// counts are unknown without /proc/vmstat.
void tl_impl_swap(tl_swap_info* out) {
    tl_preset_swap(out);
    char buf[4096];
    tl_lines lines;
    if (tl_lines_open(&lines, PROC_SWAPS, buf, sizeof buf)) {
        tl_parse_swaps(&lines, out);
        tl_lines_close(&lines);
    }
    if (tl_lines_open(&lines, PROC_VMSTAT, buf, sizeof buf)) {
        tl_parse_vmstat_swap(&lines, out);
        tl_lines_close(&lines);
    }
}
