// The displays: the DRM connectors under /sys/class/drm that are connected,
// each with the preferred mode of its EDID (else the first of its modes),
// and the first one's size as the screen resolution; the framebuffer's
// size where no connector tells one.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"

namespace {

constexpr const char* DRM_DIR = "/sys/class/drm";
constexpr const char* FRAMEBUFFER_SIZE = "/sys/class/graphics/fb0/virtual_size";
constexpr int MAX_CARDS = 8;
constexpr int MAX_CONNECTORS = 32;
constexpr size_t EDID_BLOCK = 128;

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

struct connector_name {
    char text[64];
};

int by_name(const void* a, const void* b) {
    return strcmp(static_cast<const connector_name*>(a)->text, static_cast<const connector_name*>(b)->text);
}

// The connectors of cards 0 to 7 ("card0-eDP-1"), in name order: card by
// card, and by connector within a card.
int list_connectors(connector_name names[MAX_CONNECTORS]) {
    DIR* dir = opendir(DRM_DIR);
    if (!dir)
        return 0;
    int count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (count == MAX_CONNECTORS || strncmp(name, "card", 4) != 0 || name[4] < '0' ||
            name[4] >= '0' + MAX_CARDS || name[5] != '-' || !name[6] || strlen(name) >= sizeof names[0].text)
            continue;
        tl_copy(names[count++].text, sizeof names[0].text, name);
    }
    closedir(dir);
    qsort(names, static_cast<size_t>(count), sizeof names[0], by_name);
    return count;
}

// The EDID's base block, which holds the preferred timing and the name; a
// file of any size is read no further. Its length, or 0.
size_t read_edid(const char (&connector_dir)[96], unsigned char block[EDID_BLOCK]) {
    char path[sizeof connector_dir + 8];
    snprintf(path, sizeof path, "%s/edid", connector_dir);
    int fd = tl_open_regular(path);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < EDID_BLOCK) {
        ssize_t n = read(fd, block + done, EDID_BLOCK - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done;
}

// A connected connector's size: from its EDID, else from the first line
// of its modes.
bool read_display(const connector_name& connector, tl_display_entry* e) {
    const char* name = connector.text;
    char dir[96];
    snprintf(dir, sizeof dir, "%s/%.63s", DRM_DIR, name);
    char status[32] = "";
    tl_read_attribute(dir, "status", status, sizeof status);
    tl_trim(status);
    if (strcmp(status, "connected") != 0)
        return false;
    tl_copy(e->connector, sizeof e->connector, strchr(name, '-') + 1);
    unsigned char edid[EDID_BLOCK];
    if (tl_parse_edid(edid, read_edid(dir, edid), e))
        return true;
    char modes[64] = "";
    if (!tl_read_attribute(dir, "modes", modes, sizeof modes))
        return false;
    char* line_end = strchr(modes, '\n');
    if (line_end)
        line_end[1] = '\0';
    e->refresh_hz = -1.0;
    tl_copy(e->name, sizeof e->name, "unknown");
    return parse_pair(modes, 'x', &e->width, &e->height);
}

} // namespace

// The base block: the fixed header, a checksum that makes its 128 bytes sum
// to 0, the first detailed timing at byte 54 (pixel clock in 10 kHz units,
// little-endian; active and blanking pixels and lines, their high four bits
// shared in one byte), and the monitor name among the four descriptors
// (tag 0xFC: up to 13 characters ended by a line feed and padded with
// spaces).
bool tl_parse_edid(const unsigned char* edid, size_t length, tl_display_entry* out) {
    static const unsigned char HEADER[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    if (length < EDID_BLOCK || memcmp(edid, HEADER, sizeof HEADER) != 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i < EDID_BLOCK; i++)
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
    double rate = clock * 10000.0 / (static_cast<double>(h_active + h_blank) * (v_active + v_blank));
    out->refresh_hz = static_cast<double>(static_cast<long long>(rate * 10 + 0.5)) / 10;
    tl_copy(out->name, sizeof out->name, "unknown");
    for (int d = 0; d < 4; d++) {
        const unsigned char* descriptor = edid + 54 + 18 * d;
        if (descriptor[0] || descriptor[1] || descriptor[2] || descriptor[3] != 0xfc)
            continue;
        char name[14];
        size_t n = 0;
        while (n < 13 && descriptor[5 + n] >= 0x20 && descriptor[5 + n] < 0x7f) {
            name[n] = static_cast<char>(descriptor[5 + n]);
            n++;
        }
        name[n] = '\0';
        tl_trim(name);
        if (name[0])
            tl_copy(out->name, sizeof out->name, name);
        break;
    }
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
    connector_name names[MAX_CONNECTORS];
    int count = list_connectors(names);
    for (int i = 0; i < count && out->display_count < TL_MAX_DISPLAYS; i++)
        if (read_display(names[i], &out->displays[out->display_count]))
            out->display_count++;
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
