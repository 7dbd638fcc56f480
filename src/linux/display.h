// The resolution probe's pure parsers: a display's EDID as its entry, a
// connector's mode and the framebuffer's size.
#ifndef TERALUNE_DISPLAY_H
#define TERALUNE_DISPLAY_H

#include <stddef.h>

#include "records.h"

// A display's preferred mode and name from its EDID's base block (the name
// "unknown" without one); false for a block that tl_decode_edid refuses.
bool tl_parse_edid(const unsigned char* edid, size_t length, tl_display_entry* out);
// "1920x1080" (a connector's mode) and "1920,1080" (a framebuffer's size).
bool tl_parse_mode(const char* text, long long* width, long long* height);
bool tl_parse_virtual_size(const char* text, long long* width, long long* height);

#endif
