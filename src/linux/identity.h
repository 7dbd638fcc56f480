// The identity group's pure parsers: the operating system's install time and
// machine ID, the kernel's codename, a board's model and maker, the asctime
// form.
#ifndef TERALUNE_IDENTITY_H
#define TERALUNE_IDENTITY_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

// The install time from its sources, seconds since the epoch, each -1 when
// it cannot be had: the birth time of "/", else the oldest of the install
// traces. A time before 1990 (image builders write 1970) is no source; -1
// when none is left.
long long tl_pick_install_time(long long root_birth, const long long* traces, int count);
// The 32 hex digits of a machine-id file's text (a line feed or blanks may
// follow them) into field (33 bytes or more); false for any other text.
bool tl_parse_machine_id(const char* text, char* field, size_t size);
// A POWER machine's model where its device tree names none, from the lines
// of /proc/cpuinfo: the "model" line, else the "machine" line, where the
// text has a "platform" line (POWER's; x86's "model" is a number). The
// field is left as it was otherwise.
void tl_parse_power_model(tl_lines* lines, char* field, size_t size);
// A board's maker from the first entry of its device tree's "compatible"
// list ("raspberrypi,4-model-b" gives "raspberrypi"); empty without one.
void tl_compatible_vendor(const char* compatible, char* field, size_t size);
void tl_parse_kernel_codename(const char* version, char* field, size_t size);
// The asctime form of a broken-down time, English names, no line feed.
int tl_format_asctime(const struct tm* t, char* field, size_t size);

#endif
