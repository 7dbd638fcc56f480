// The uptime group's pure parsers: /proc/uptime, its formatted form and the
// boot time of /proc/stat.
#ifndef TERALUNE_UPTIME_H
#define TERALUNE_UPTIME_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

long long tl_parse_uptime(const char* text);
void tl_format_uptime(long long total_seconds, char* field, size_t size);
// Boot time from the "btime " line of a stat text; -1 when there is none.
long long tl_parse_stat_btime(tl_lines* lines);

#endif
