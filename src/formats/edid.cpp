// A display's EDID: the base block's preferred timing and monitor name.
#include <string.h>

#include "edid.h"

namespace {

// The refresh rates a display can have, with room on both sides: the
// slowest timings in use show film at 24 Hz, the fastest panels run at a few
// hundred hertz.
constexpr double MIN_REFRESH_HZ = 10;
constexpr double MAX_REFRESH_HZ = 1000;

} // namespace

// The base block: the fixed header, a checksum that makes its 128 bytes sum
// to 0, the first detailed timing at byte 54 (pixel clock in 10 kHz units,
// little-endian; active and blanking pixels and lines, their high four bits
// shared in one byte), and the monitor name among the four descriptors
// (tag 0xFC: up to 13 characters ended by a line feed and padded with
// spaces). A refresh rate that no display has is unknown (-1).
bool tl_decode_edid(const unsigned char* edid, size_t length, tl_edid_mode* out) {
    static const unsigned char HEADER[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    if (length < TL_EDID_BLOCK || memcmp(edid, HEADER, sizeof HEADER) != 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i < TL_EDID_BLOCK; i++)
        sum += edid[i];
    if (sum % 256 != 0)
        return false;
    const unsigned char* t = edid + 54;
    unsigned clock = t[0] | t[1] << 8;
    unsigned h_active = t[2] | (t[4] >> 4) << 8, h_blank = t[3] | (t[4] & 0x0f) << 8;
    unsigned v_active = t[5] | (t[7] >> 4) << 8, v_blank = t[6] | (t[7] & 0x0f) << 8;
    if (clock == 0 || h_active == 0 || v_active == 0)
        return false;
    bool is_interlaced = t[17] & 0x80;
    out->width = h_active;
    out->height = is_interlaced ? 2LL * v_active : v_active;
    // A timing without blanking carries no sync pulse: no display has it.
    double rate = clock * 10000.0 / (static_cast<double>(h_active + h_blank) * (v_active + v_blank));
    bool is_plausible = h_blank > 0 && v_blank > 0 && rate >= MIN_REFRESH_HZ && rate <= MAX_REFRESH_HZ;
    out->refresh_hz = is_plausible ? static_cast<double>(static_cast<long long>(rate * 10 + 0.5)) / 10 : -1.0;
    out->name[0] = '\0';
    for (int d = 0; d < 4; d++) {
        const unsigned char* descriptor = edid + 54 + 18 * d;
        if (descriptor[0] || descriptor[1] || descriptor[2] || descriptor[3] != 0xfc)
            continue;
        size_t n = 0;
        while (n < 13 && descriptor[5 + n] >= 0x20 && descriptor[5 + n] < 0x7f) {
            out->name[n] = static_cast<char>(descriptor[5 + n]);
            n++;
        }
        out->name[n] = '\0';
        tl_trim(out->name);
        break;
    }
    return true;
}
