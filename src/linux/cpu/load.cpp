// The load: two readings of /proc/stat 200 ms apart, the share of busy
// time between them for the machine and for each processor.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"

namespace {

constexpr long SAMPLE_INTERVAL_NS = 200000000;

// No counters and no processors; the rows of processors beyond core_count
// are never read, and each is cleared when it is taken.
void clear_stat_sample(tl_stat_sample* out) {
    memset(out->counters, 0, sizeof out->counters);
    out->core_count = 0;
}

void read_stat_sample(tl_stat_sample* out) {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_STAT, buf, sizeof buf)) {
        clear_stat_sample(out);
        return;
    }
    tl_parse_stat_sample(&lines, out);
    tl_lines_close(&lines);
}

// A figure beyond 64 bits stands as the largest one, as the C library
// reads it.
void copy_counters(const tl_stat_line& line, int columns, unsigned long long* counters) {
    for (int i = 0; i < columns; i++)
        counters[i] = line.values[i].value;
}

} // namespace

// "cpu  4705 356 584 3699 23 0 0 0" first, then "cpu0 ..." per processor.
void tl_parse_stat_sample(tl_lines* lines, tl_stat_sample* out) {
    clear_stat_sample(out);
    bool is_first = true;
    tl_line text;
    while (out->core_count < TL_MAX_CORES && tl_lines_next_head(lines, &text)) {
        tl_stat_line line = tl_parse_stat_line(text.text);
        int columns = line.columns < 8 ? line.columns : 8;
        if (is_first && line.kind == tl_stat_kind::MACHINE)
            copy_counters(line, columns, out->counters);
        is_first = false;
        if (line.kind != tl_stat_kind::PROCESSOR || line.columns < 4)
            continue;
        unsigned long long* c = out->core_counters[out->core_count++];
        memset(c, 0, sizeof out->core_counters[0]);
        copy_counters(line, columns, c);
    }
}

namespace {

// Busy share of the ticks between two readings of eight counters. A counter
// may fall (iowait does; a processor taken offline and back restarts its
// counters): each step is taken as max(0, b - a), so the share stays within
// 0 to 100. -1 when no counter moved.
double busy_percent(const unsigned long long* a, const unsigned long long* b) {
    unsigned long long step[8];
    unsigned long long dt = 0;
    for (int i = 0; i < 8; i++) {
        step[i] = b[i] > a[i] ? b[i] - a[i] : 0;
        if (__builtin_add_overflow(dt, step[i], &dt))
            dt = ~0ULL;
    }
    if (dt == 0)
        return -1.0;
    unsigned long long idle = step[3] + step[4];
    unsigned long long busy = idle < dt ? dt - idle : 0;
    return static_cast<double>(busy) * 100.0 / static_cast<double>(dt);
}

} // namespace

void tl_compute_load(const tl_stat_sample* a, const tl_stat_sample* b, tl_cpu_info* out) {
    out->usage_percent = busy_percent(a->counters, b->counters);
    int k = a->core_count < b->core_count ? a->core_count : b->core_count;
    for (int i = 0; i < k; i++) {
        double percent = busy_percent(a->core_counters[i], b->core_counters[i]);
        out->per_core_percent[i] = percent < 0 ? 0.0 : percent;
    }
    out->per_core_count = k;
}

void tl_cpu_sampling_start(tl_cpu_sampling* sampling) {
    sampling->samples = static_cast<tl_stat_sample*>(malloc(2 * sizeof(tl_stat_sample)));
    if (sampling->samples)
        read_stat_sample(&sampling->samples[0]);
    clock_gettime(CLOCK_MONOTONIC, &sampling->deadline);
    sampling->deadline.tv_nsec += SAMPLE_INTERVAL_NS;
    if (sampling->deadline.tv_nsec >= 1000000000) {
        sampling->deadline.tv_nsec -= 1000000000;
        sampling->deadline.tv_sec++;
    }
}

// Sleeps until 200 ms after the first reading, so that the work done in
// between does not lengthen the interval. A signal that interrupts the sleep
// does not shorten it: the sleep resumes until the same deadline.
void tl_cpu_sampling_finish(tl_cpu_sampling* sampling, tl_cpu_info* out) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &sampling->deadline, nullptr) == EINTR) {
    }
    if (!sampling->samples)
        return;
    read_stat_sample(&sampling->samples[1]);
    tl_compute_load(&sampling->samples[0], &sampling->samples[1], out);
    free(sampling->samples);
    sampling->samples = nullptr;
}

// The processor's identity is read while the sample interval runs.
void tl_impl_cpu(tl_cpu_info* out) {
    tl_cpu_sampling sampling;
    tl_cpu_sampling_start(&sampling);
    tl_impl_cpu_identity(out);
    tl_cpu_sampling_finish(&sampling, out);
}
