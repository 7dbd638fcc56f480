// What a monitor differences between two calls, read at once without a
// sample: the load averages, each interface's traffic, each block device's
// I/O, and the pressure stall information.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "readers.h"
#include "records.h"
#include "counters.h"

namespace {

constexpr const char* PROC_LOADAVG = "/proc/loadavg";
constexpr const char* PROC_NET_DEV = "/proc/net/dev";
constexpr const char* PROC_DISKSTATS = "/proc/diskstats";
constexpr const char* BLOCK_PARTITION = "/sys/class/block/%s/partition";
constexpr const char* PRESSURE_FILES[] = {"/proc/pressure/cpu", "/proc/pressure/memory", "/proc/pressure/io"};
// The file's sector is 512 bytes, whatever the device's own.
constexpr unsigned long long SECTOR_BYTES = 512;

// An unsigned figure without a sign; false when there is none.
bool read_figure(const char** p, tl_count* value) {
    return tl_scan_figure(p, value, false);
}

// Bytes of a count of sectors: unknown where they pass 64 bits.
tl_count times_sector(tl_count sectors) {
    tl_count bytes = sectors;
    bytes.is_known = sectors.is_known && !__builtin_mul_overflow(sectors.value, SECTOR_BYTES, &bytes.value);
    return bytes;
}

} // namespace

long long tl_parse_hundredths(const char* text, const char** end) {
    const char* p = text;
    long long whole = 0;
    if (*p < '0' || *p > '9')
        return -1;
    // Hundredths of 64 bits: a whole part of at most 92233720368547757.
    constexpr long long MAX_WHOLE = (9223372036854775807LL - 99) / 100;
    for (; *p >= '0' && *p <= '9'; p++) {
        whole = whole * 10 + (*p - '0');
        if (whole > MAX_WHOLE)
            return -1;
    }
    long long fraction = 0;
    if (*p == '.') {
        p++;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; p++, digits++)
            if (digits < 2)
                fraction = fraction * 10 + (*p - '0');
        if (digits == 0)
            return -1;
        if (digits == 1)
            fraction *= 10;
    }
    if (end)
        *end = p;
    return whole * 100 + fraction;
}

// ---- load averages -------------------------------------------------------

// "0.07 1.00 0.58 2/412 12345": a text that is not of this form gives
// nothing at all.
void tl_parse_loadavg(const char* text, tl_load_average_info* out) {
    tl_preset_load_average(out);
    long long averages[3];
    const char* p = text;
    for (long long& average : averages) {
        while (*p == ' ' || *p == '\t')
            p++;
        average = tl_parse_hundredths(p, &p);
        if (average < 0 || (*p != ' ' && *p != '\t'))
            return;
    }
    tl_count running, total;
    if (!read_figure(&p, &running) || *p != '/')
        return;
    p++;
    if (!read_figure(&p, &total) || running.value > total.value || total.value > 9223372036854775807ULL)
        return;
    out->one = averages[0];
    out->five = averages[1];
    out->fifteen = averages[2];
    out->running = static_cast<long long>(running.value);
    out->total = static_cast<long long>(total.value);
}

void tl_impl_load_average(tl_load_average_info* out) {
    char text[256];
    if (!tl_read_file_str(PROC_LOADAVG, text, sizeof text)) {
        tl_preset_load_average(out);
        return;
    }
    tl_parse_loadavg(text, out);
}

// ---- network traffic -----------------------------------------------------

// "  eth0: 1234 5 0 0 0 0 0 0 5678 6 0 0 0 0 0 0": after two header lines,
// the name before the colon and sixteen figures: receive bytes, packets,
// errs, drop, fifo, frame, compressed, multicast, then transmit bytes,
// packets, errs, drop, ... A line that does not parse is left out.
void tl_parse_net_dev(tl_lines* lines, const tl_entry_sink* sink) {
    tl_line line;
    int header = 0;
    while (tl_lines_next_head(lines, &line)) {
        if (header < 2) {
            header++;
            continue;
        }
        char* colon = strrchr(line.text, ':');
        if (!colon)
            continue;
        tl_network_io_entry entry;
        const char* name = line.text;
        while (*name == ' ' || *name == '\t')
            name++;
        size_t n = static_cast<size_t>(colon - name);
        if (n == 0)
            continue;
        if (n >= sizeof entry.name)
            n = tl_utf8_cut(name, sizeof entry.name - 1);
        memcpy(entry.name, name, n);
        entry.name[n] = '\0';
        tl_count v[16];
        const char* p = colon + 1;
        int got = 0;
        while (got < 16 && read_figure(&p, &v[got]))
            got++;
        if (got < 16)
            continue;
        entry.rx_bytes = v[0];
        entry.rx_packets = v[1];
        entry.rx_errors = v[2];
        entry.rx_dropped = v[3];
        entry.tx_bytes = v[8];
        entry.tx_packets = v[9];
        entry.tx_errors = v[10];
        entry.tx_dropped = v[11];
        if (!tl_sink_add(sink, &entry))
            return;
    }
}

void tl_impl_network_io(tl_network_io_list* out) {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, PROC_NET_DEV, buf, sizeof buf))
        return;
    tl_parse_net_dev(&lines, &out->sink);
    tl_lines_close(&lines);
}

// ---- block device I/O ----------------------------------------------------

// "   8       0 sda 1234 5 67890 120 ...": major, minor, name and 11, 15 or
// 17 figures (kernels 4.18 and 5.5 added the discard and flush columns).
bool tl_parse_diskstats_line(const char* text, tl_disk_io_entry* out) {
    const char* p = text;
    tl_count major, minor;
    if (!read_figure(&p, &major) || !read_figure(&p, &minor))
        return false;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strcspn(p, " \t");
    if (n == 0 || n >= sizeof out->name)
        return false;
    memcpy(out->name, p, n);
    out->name[n] = '\0';
    out->kind[0] = '\0';
    p += n;
    tl_count v[17];
    int got = 0;
    while (got < 17 && read_figure(&p, &v[got]))
        got++;
    if (got != 11 && got != 15 && got != 17)
        return false;
    for (int i = got; i < 17; i++)
        v[i] = TL_NO_COUNT;
    out->reads = v[0];
    out->reads_merged = v[1];
    out->read_bytes = times_sector(v[2]);
    out->read_time_ms = v[3];
    out->writes = v[4];
    out->writes_merged = v[5];
    out->write_bytes = times_sector(v[6]);
    out->write_time_ms = v[7];
    out->in_progress = v[8];
    out->io_time_ms = v[9];
    out->weighted_io_time_ms = v[10];
    out->discards = v[11];
    out->discard_bytes = times_sector(v[13]);
    out->discard_time_ms = v[14];
    // v[12] is the discards merged, which no member carries.
    out->flushes = v[15];
    out->flush_time_ms = v[16];
    return true;
}

bool tl_disk_io_is_used(const tl_disk_io_entry* e) {
    const tl_count figures[] = {e->reads,       e->reads_merged,  e->read_bytes, e->read_time_ms,
                                e->writes,      e->writes_merged, e->write_bytes, e->write_time_ms,
                                e->in_progress, e->io_time_ms,    e->weighted_io_time_ms,
                                e->discards,    e->discard_bytes, e->discard_time_ms, e->flushes,
                                e->flush_time_ms};
    for (tl_count f : figures)
        if (f.is_known && f.value != 0)
            return true;
    return false;
}

void tl_impl_disk_io(tl_disk_io_list* out) {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, PROC_DISKSTATS, buf, sizeof buf))
        return;
    tl_line line;
    while (tl_lines_next_head(&lines, &line)) {
        tl_disk_io_entry entry;
        if (!tl_parse_diskstats_line(line.text, &entry) || !tl_disk_io_is_used(&entry))
            continue;
        char path[128];
        snprintf(path, sizeof path, BLOCK_PARTITION, entry.name);
        struct stat st;
        tl_copy(entry.kind, sizeof entry.kind, stat(path, &st) == 0 ? "partition" : "disk");
        if (!tl_sink_add(&out->sink, &entry))
            break;
    }
    tl_lines_close(&lines);
}

// ---- pressure stall information -----------------------------------------

// "some avg10=0.12 avg60=0.05 avg300=0.01 total=123456": the "some" and
// "full" lines; a line that is missing (no "full" line before 5.13 for the
// processor) or does not parse leaves its figures unknown.
void tl_parse_pressure(const char* text, tl_pressure_resource* out) {
    for (const char* line = text; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : nullptr) {
        tl_pressure_line* target = strncmp(line, "some ", 5) == 0   ? &out->some
                                   : strncmp(line, "full ", 5) == 0 ? &out->full
                                                                    : nullptr;
        if (!target)
            continue;
        const char* p = line + 5;
        long long averages[3];
        const char* const keys[] = {"avg10=", "avg60=", "avg300="};
        bool is_valid = true;
        for (int i = 0; i < 3 && is_valid; i++) {
            while (*p == ' ')
                p++;
            size_t n = strlen(keys[i]);
            is_valid = strncmp(p, keys[i], n) == 0 && (averages[i] = tl_parse_hundredths(p + n, &p)) >= 0;
        }
        while (is_valid && *p == ' ')
            p++;
        tl_count total;
        const char* q = p + 6;
        if (!is_valid || strncmp(p, "total=", 6) != 0 || !read_figure(&q, &total))
            continue;
        target->avg10 = averages[0];
        target->avg60 = averages[1];
        target->avg300 = averages[2];
        target->total_us = total;
    }
}

// A kernel without the information has no directory; one that has it
// switched off at boot fails the read (EOPNOTSUPP): every value unknown.
void tl_impl_pressure(tl_pressure_info* out) {
    tl_preset_pressure(out);
    tl_pressure_resource* resources[] = {&out->cpu, &out->memory, &out->io};
    for (int i = 0; i < 3; i++) {
        char text[512];
        if (tl_read_file_str(PRESSURE_FILES[i], text, sizeof text))
            tl_parse_pressure(text, resources[i]);
    }
}
