// The processors' cumulative times and the machine's scheduling counters,
// from /proc/stat; each line is parsed by tl_parse_stat_line, which the
// load sample uses too.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"

namespace {

// Up to n figures as the C library's "%llu" reads them; the count read.
int parse_figures(const char* p, tl_count* out, int n) {
    int got = 0;
    while (got < n && tl_scan_figure(&p, &out[got], true))
        got++;
    return got;
}

// Ticks as hundredths of a second: exact where the clock ticks 100 times a
// second, as it does on every common kernel, for every count of 64 bits;
// unknown for a column not written or hundredths beyond 64 bits.
tl_count hundredths(const tl_stat_line& line, int column, long long ticks) {
    if (column >= line.columns || ticks <= 0 || !line.values[column].is_known)
        return TL_NO_COUNT;
    // v × 100 / ticks as (v / ticks) × 100 + (v % ticks) × 100 / ticks.
    unsigned long long v = line.values[column].value, t = static_cast<unsigned long long>(ticks), whole, part;
    if (__builtin_mul_overflow(v / t, 100ULL, &whole) || __builtin_mul_overflow(v % t, 100ULL, &part) ||
        __builtin_add_overflow(whole, part / t, &whole))
        return TL_NO_COUNT;
    return {whole, true};
}

void set_columns(const tl_stat_line& line, long long ticks, tl_cpu_time_columns* out) {
    tl_count* columns[TL_CPU_TIME_COLUMNS] = {&out->user,   &out->nice,    &out->system, &out->idle,
                                              &out->iowait, &out->irq,     &out->softirq, &out->steal,
                                              &out->guest,  &out->guest_nice};
    for (int i = 0; i < TL_CPU_TIME_COLUMNS; i++)
        *columns[i] = hundredths(line, i, ticks);
}

} // namespace

// "cpu  4705 356 584 3699 23 0 0 0 0 0", "cpu3 ...", "ctxt 81234567". The
// machine's line begins "cpu" and a space, as the kernel writes it; "cpu"
// and a tab begins no line the kernel writes.
tl_stat_line tl_parse_stat_line(const char* text) {
    tl_stat_line line;
    line.kind = tl_stat_kind::OTHER;
    line.cpu = -1;
    line.label[0] = '\0';
    line.columns = 0;
    if (strncmp(text, "cpu ", 4) == 0) {
        line.kind = tl_stat_kind::MACHINE;
        line.columns = parse_figures(text + 3, line.values, TL_CPU_TIME_COLUMNS);
        return line;
    }
    if (strncmp(text, "cpu", 3) == 0 && text[3] >= '0' && text[3] <= '9') {
        const char* p = text + 3;
        long long cpu = 0;
        for (; *p >= '0' && *p <= '9' && cpu < 100000000; p++)
            cpu = cpu * 10 + (*p - '0');
        if (*p != ' ' && *p != '\t')
            return line;
        line.kind = tl_stat_kind::PROCESSOR;
        line.cpu = cpu;
        line.columns = parse_figures(p, line.values, TL_CPU_TIME_COLUMNS);
        return line;
    }
    size_t n = strcspn(text, " \t");
    if (n == 0 || n >= sizeof line.label || !text[n])
        return line;
    line.columns = parse_figures(text + n, line.values, 1);
    if (line.columns == 1) {
        line.kind = tl_stat_kind::COUNTER;
        memcpy(line.label, text, n);
        line.label[n] = '\0';
    }
    return line;
}

void tl_parse_cpu_times(tl_lines* lines, long long ticks, tl_cpu_times_info* out) {
    const struct {
        const char* label;
        tl_count* field;
    } counters[] = {{"ctxt", &out->context_switches},     {"intr", &out->interrupts},
                    {"processes", &out->processes_created}, {"procs_running", &out->procs_running},
                    {"procs_blocked", &out->procs_blocked}};
    bool has_machine_line = false;
    bool is_list_full = false;
    tl_line text;
    while (tl_lines_next_head(lines, &text)) {
        tl_stat_line line = tl_parse_stat_line(text.text);
        if (line.kind == tl_stat_kind::MACHINE && !has_machine_line && line.columns >= 4) {
            set_columns(line, ticks, &out->times);
            has_machine_line = true;
        } else if (line.kind == tl_stat_kind::PROCESSOR && line.columns >= 4 && !is_list_full) {
            tl_cpu_times_entry entry;
            entry.cpu = line.cpu;
            set_columns(line, ticks, &entry.times);
            is_list_full = !tl_sink_add(&out->sink, &entry);
        } else if (line.kind == tl_stat_kind::COUNTER) {
            for (const auto& c : counters)
                if (strcmp(line.label, c.label) == 0)
                    *c.field = line.values[0];
        }
    }
}

void tl_impl_cpu_times(tl_cpu_times_info* out) {
    tl_preset_cpu_times(out);
    char buf[4096];
    tl_lines lines;
    // When the file cannot be opened, the figures keep the preset's -1 and the sink receives
    // nothing.
    if (!tl_lines_open(&lines, TL_PROC_STAT, buf, sizeof buf))
        return;
    // sysconf returns -1 on failure, which turns the times into -1 while the counters, which need
    // no clock rate, are still filled in.
    tl_parse_cpu_times(&lines, sysconf(_SC_CLK_TCK), out);
    tl_lines_close(&lines);
}
