// The displays: the DRM connectors under /sys/class/drm that are connected,
// each with the preferred mode of its EDID (else the first of its modes),
// and the first one's size as the screen resolution; the framebuffer's
// size where no connector tells one.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display.h"
#include "drm.h"
#include "edid.h"
#include "readers.h"
#include "records.h"

namespace {

constexpr const char* FRAMEBUFFER_SIZE = "/sys/class/graphics/fb0/virtual_size";

// "1920x1080", "1920,1080": two positive whole numbers around the
// separator, the second ending the text or followed by a line feed (or by
// an "i" for an interlaced mode).
bool parse_pair(const char* text, char separator, long long* width, long long* height) {
    char* end;
    if (text[0] < '1' || text[0] > '9')
        return false;
    long long w = strtoll(text, &end, 10);
    if (*end != separator || end[1] < '1' || end[1] > '9')
        return false;
    long long h = strtoll(end + 1, &end, 10);
    if (*end == 'i')
        end++;
    if ((*end != '\0' && *end != '\n') || w <= 0 || h <= 0 || w > 1000000 || h > 1000000)
        return false;
    *width = w;
    *height = h;
    return true;
}

// A connected connector's size: from its EDID, else from the first line
// of its modes.
bool read_display(const tl_drm_connector& connector, tl_display_entry* e) {
    const char* name = connector.name;
    char dir[96];
    snprintf(dir, sizeof dir, "%s/%.63s", TL_DRM_DIR, name);
    char status[32] = "";
    tl_read_attribute(dir, "status", status, sizeof status);
    tl_trim(status);
    if (strcmp(status, "connected") != 0)
        return false;
    tl_copy(e->connector, sizeof e->connector, strchr(name, '-') + 1);
    // The base block holds the preferred timing and the name; a file of any
    // size is read no further.
    char path[sizeof dir + 8];
    snprintf(path, sizeof path, "%s/edid", dir);
    unsigned char edid[TL_EDID_BLOCK];
    if (tl_parse_edid(edid, tl_read_head(path, edid, sizeof edid), e))
        return true;
    char modes[64] = "";
    if (!tl_read_attribute(dir, "modes", modes, sizeof modes))
        return false;
    char* line_end = strchr(modes, '\n');
    if (line_end)
        line_end[1] = '\0';
    e->refresh_hz = -1.0;
    e->name[0] = '\0';
    return parse_pair(modes, 'x', &e->width, &e->height);
}

} // namespace

bool tl_parse_edid(const unsigned char* edid, size_t length, tl_display_entry* out) {
    tl_edid_mode mode;
    if (!tl_decode_edid(edid, length, &mode))
        return false;
    out->width = mode.width;
    out->height = mode.height;
    out->refresh_hz = mode.refresh_hz;
    tl_copy(out->name, sizeof out->name, mode.name);
    return true;
}

bool tl_parse_mode(const char* text, long long* width, long long* height) {
    return parse_pair(text, 'x', width, height);
}

bool tl_parse_virtual_size(const char* text, long long* width, long long* height) {
    return parse_pair(text, ',', width, height);
}

void tl_impl_resolution(tl_resolution_info* out) {
    tl_preset_resolution(out);
    // On the heap: 16 KiB of names.
    tl_drm_connector* names =
        static_cast<tl_drm_connector*>(malloc(TL_DRM_MAX_CONNECTORS * sizeof(tl_drm_connector)));
    tl_drm_cards cards;
    if (names)
        tl_scan_drm(&cards, names);
    for (int i = 0; names && i < cards.listed && out->display_count < TL_MAX_DISPLAYS; i++)
        if (read_display(names[i], &out->displays[out->display_count]))
            out->display_count++;
    free(names);
    if (out->display_count > 0) {
        const tl_display_entry& first = out->displays[0];
        out->width = first.width;
        out->height = first.height;
        out->refresh_hz = first.refresh_hz < 0 ? -1 : static_cast<long long>(first.refresh_hz + 0.5);
        return;
    }
    char size[64] = "";
    if (tl_read_file_str(FRAMEBUFFER_SIZE, size, sizeof size) && !tl_parse_virtual_size(size, &out->width, &out->height))
        out->width = out->height = -1;
}
