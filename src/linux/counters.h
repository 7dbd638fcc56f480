// The counters' pure parsers: the load averages, /proc/net/dev,
// /proc/diskstats and the pressure files.
#ifndef TERALUNE_COUNTERS_H
#define TERALUNE_COUNTERS_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

// "0.07 1.00 0.58 2/412 12345": the three averages, running and total.
void tl_parse_loadavg(const char* text, tl_load_average_info* out);
// The lines of /proc/net/dev, each interface handed to the sink.
void tl_parse_net_dev(tl_lines* lines, const tl_entry_sink* sink);
// One line of /proc/diskstats; false when it is no device line. kind is
// left empty for the caller.
bool tl_parse_diskstats_line(const char* text, tl_disk_io_entry* out);
// Whether a device line says the device ever did any I/O.
bool tl_disk_io_is_used(const tl_disk_io_entry* entry);
// A pressure file's text ("some avg10=0.12 avg60=... total=123\nfull ...").
void tl_parse_pressure(const char* text, tl_pressure_resource* out);
// "12.34" as hundredths (1234); -1 when it is no such figure.
long long tl_parse_hundredths(const char* text, const char** end);

#endif
