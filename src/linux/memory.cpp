// Main memory from /proc/meminfo and swap space from /proc/swaps, in whole
// mebibytes (1024 kB), percentages from the kB figures.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"
#include "memory.h"

namespace {

constexpr const char* PROC_SWAPS = "/proc/swaps";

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

// "/dev/sda2  partition  8388604  1024  -2": the size and used amount in kB,
// the third and second words from the end, so that a file name of any
// length does not matter. tail holds the end of the line.
bool parse_swap_tail(const char* tail, long long* size_kb, long long* used_kb) {
    const char* end = tail + strlen(tail);
    const char* priority = word_before(tail, end);
    const char* used = priority ? word_before(tail, priority) : nullptr;
    const char* size = used ? word_before(tail, used) : nullptr;
    // A size that is the first word of the tail may be the end of a longer
    // word; a kernel line has two words before it.
    if (!size || !word_before(tail, size) || !word_before(tail, word_before(tail, size)))
        return false;
    char* stop;
    *size_kb = strtoll(size, &stop, 10);
    if (stop == size || !tl_is_blank(*stop))
        return false;
    *used_kb = strtoll(used, &stop, 10);
    return stop != used && (tl_is_blank(*stop) || *stop == '\0');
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

} // namespace

void tl_parse_meminfo(tl_lines* lines, tl_memory_info* out) {
    long long mem_total = -1, mem_free = -1, mem_available = -1;
    long long buffers = 0, cached = 0, shmem = 0;
    const struct {
        const char* label;
        long long* value;
    } rows[] = {
        {"MemTotal:", &mem_total}, {"MemFree:", &mem_free}, {"MemAvailable:", &mem_available},
        {"Buffers:", &buffers},    {"Cached:", &cached},    {"Shmem:", &shmem},
    };
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        for (const auto& row : rows)
            if (parse_labelled(line.text, row.label, row.value))
                break;
    }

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
        // Hostile figures that overflow give no used value rather than a wrong one.
        has_used = !__builtin_sub_overflow(mem_total, mem_free, &used) &&
                   !__builtin_sub_overflow(used, buffers, &used) &&
                   !__builtin_sub_overflow(used, cached, &used) && !__builtin_add_overflow(used, shmem, &used);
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

// The first line is the column header; every later line is one swap area.
void tl_parse_swaps(tl_lines* lines, tl_swap_info* out) {
    long long size_sum = 0, used_sum = 0;
    bool is_header = true;
    line_tail tail = {{0}, 0};
    tl_line line;
    while (tl_lines_next(lines, &line)) {
        if (is_header) {
            is_header = !line.is_complete;
            continue;
        }
        tail.add(line.text, line.len);
        if (!line.is_complete)
            continue;
        long long size_kb = 0, used_kb = 0;
        bool is_area = parse_swap_tail(tail.text, &size_kb, &used_kb);
        tail.len = 0;
        if (!is_area)
            continue;
        size_sum = saturating_add(size_sum, size_kb);
        used_sum = saturating_add(used_sum, used_kb);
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

// Without swap, or without /proc/swaps, every figure is 0.
void tl_impl_swap(tl_swap_info* out) {
    tl_preset_swap(out);
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, PROC_SWAPS, buf, sizeof buf))
        return;
    tl_parse_swaps(&lines, out);
    tl_lines_close(&lines);
}
