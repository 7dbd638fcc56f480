// The memory group's pure parsers: /proc/meminfo, /proc/swaps and the swap
// counts of /proc/vmstat.
#ifndef TERALUNE_MEMORY_H
#define TERALUNE_MEMORY_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

void tl_parse_meminfo(tl_lines* lines, tl_memory_info* out);
void tl_parse_swaps(tl_lines* lines, tl_swap_info* out);
void tl_parse_vmstat_swap(tl_lines* lines, tl_swap_info* out);

#endif
