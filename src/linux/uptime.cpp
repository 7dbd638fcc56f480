// How long the system has run and when it booted: /proc/uptime and the
// "btime " line of /proc/stat.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "readers.h"
#include "records.h"
#include "uptime.h"

namespace {
constexpr const char* PROC_UPTIME = "/proc/uptime";

} // namespace

// "12345.67 23456.78": whole seconds since boot, the fraction dropped; -1
// (unknown) for a text without a figure (empty, unreadable), NaN, a
// negative figure, or one that does not fit a signed 64-bit count.
long long tl_parse_uptime(const char* text) {
    char* end;
    double seconds = strtod(text, &end);
    if (end == text || seconds != seconds || seconds < 0 || !(seconds < 9223372036854775808.0))
        return -1;
    return static_cast<long long>(seconds);
}

// "btime 1700000000": seconds since the epoch at boot.
long long tl_parse_stat_btime(tl_lines* lines) {
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        if (strncmp(line.text, "btime ", 6) == 0)
            return strtoll(line.text + 6, nullptr, 10);
    }
    return -1;
}

// Empty (written "unknown") when the seconds are unknown.
void tl_format_uptime(long long total_seconds, char* field, size_t size) {
    if (total_seconds < 0) {
        field[0] = '\0';
        return;
    }
    long long s = total_seconds;
    long long days = s / 86400;
    long long hours = s % 86400 / 3600;
    long long minutes = s % 3600 / 60;
    if (total_seconds > 86399)
        snprintf(field, size, "%lld days, %lld hours, %lld minutes", days, hours, minutes);
    else if (s % 86400 > 3599)
        snprintf(field, size, "%lld hours, %lld minutes", hours, minutes);
    else if (s % 3600 > 59)
        snprintf(field, size, "%lld minutes", minutes);
    else
        snprintf(field, size, "%lld seconds", s);
}

void tl_impl_uptime(tl_uptime_info* out) {
    tl_preset_uptime(out);
    char text[256] = {0};
    if (tl_read_file_str(PROC_UPTIME, text, sizeof text))
        out->total_seconds = tl_parse_uptime(text);

    long long boot = -1;
    char buf[512];
    tl_lines lines;
    if (tl_lines_open(&lines, TL_PROC_STAT, buf, sizeof buf)) {
        boot = tl_parse_stat_btime(&lines);
        tl_lines_close(&lines);
    }

    tl_format_uptime(out->total_seconds, out->formatted, sizeof out->formatted);
    struct tm utc;
    time_t when = static_cast<time_t>(boot);
    char iso[32];
    if (boot > 0 && gmtime_r(&when, &utc) && strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc) != 0)
        tl_copy(out->boot_time_iso, sizeof out->boot_time_iso, iso);
    if (boot > 0)
        out->boot_epoch_seconds = boot;
    tl_copy(out->last_boot, sizeof out->last_boot, out->formatted);
}
