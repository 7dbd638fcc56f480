// The EDID a display hands its connector: the base block of 128 bytes.
#ifndef TERALUNE_EDID_H
#define TERALUNE_EDID_H

#include <stddef.h>

#include "frame.h"

constexpr size_t TL_EDID_BLOCK = 128;

// The preferred mode and the monitor's name of the base block.
struct tl_edid_mode {
    long long width;
    long long height;
    double refresh_hz; // to a tenth; -1 for a rate that no display has
    char name[14];     // up to 13 characters; empty without a name
};

// False for a block that is short, has a bad header or checksum, or a
// timing of zeros.
bool tl_decode_edid(const unsigned char* edid, size_t length, tl_edid_mode* out);

#endif
