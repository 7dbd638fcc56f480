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
// The connectors examined: the first 256 names in name order, whatever the
// directory holds (a machine has a few dozen at most); an entry beyond the
// first 2^20 of the directory ends the walk with no connector at all.
constexpr int MAX_CONNECTORS = 256;
constexpr long MAX_DRM_ENTRIES = 1L << 20;
constexpr size_t EDID_BLOCK = 128;
// The refresh rates a display can have, with room on both sides: the
// slowest timings in use show film at 24 Hz, the fastest panels run at a few
// hundred hertz.
constexpr double MIN_REFRESH_HZ = 10;
constexpr double MAX_REFRESH_HZ = 1000;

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

bool comes_before(const connector_name& a, const connector_name& b) {
    return strcmp(a.text, b.text) < 0;
}

// "card0-eDP-1": a connector of cards 0 to 7, named within the field.
bool is_connector_name(const char* name) {
    return strncmp(name, "card", 4) == 0 && name[4] >= '0' && name[4] < '0' + MAX_CARDS && name[5] == '-' &&
           name[6] && strlen(name) < sizeof(connector_name::text);
}

// The smallest names offered, at most capacity of them, in a heap whose top
// is the largest kept: which are kept depends on the names alone, never on
// the order they come in.
struct smallest_names {
    connector_name* names;
    int count;
    int capacity;

    void swap(int i, int j) {
        connector_name t = names[i];
        names[i] = names[j];
        names[j] = t;
    }

    // Moves names[i] down the heap of the first limit names.
    void sift_down(int i, int limit) {
        for (;;) {
            int largest = i;
            for (int child = 2 * i + 1; child <= 2 * i + 2 && child < limit; child++)
                if (comes_before(names[largest], names[child]))
                    largest = child;
            if (largest == i)
                return;
            swap(i, largest);
            i = largest;
        }
    }

    void offer(const char* name) {
        connector_name n;
        tl_copy(n.text, sizeof n.text, name);
        if (count == capacity) {
            if (!comes_before(n, names[0]))
                return;
            names[0] = n;
            sift_down(0, count);
            return;
        }
        int i = count++;
        names[i] = n;
        for (; i > 0 && comes_before(names[(i - 1) / 2], names[i]); i = (i - 1) / 2)
            swap(i, (i - 1) / 2);
    }

    // Turns the heap into name order.
    void sort() {
        for (int end = count - 1; end > 0; end--) {
            swap(0, end);
            sift_down(0, end);
        }
    }
};

// The connectors of cards 0 to 7 ("card0-eDP-1") with the smallest names,
// in name order: card by card, and by connector within a card. None when
// the directory has more entries than are walked.
int list_connectors(connector_name names[MAX_CONNECTORS]) {
    DIR* dir = opendir(DRM_DIR);
    if (!dir)
        return 0;
    smallest_names kept = {names, 0, MAX_CONNECTORS};
    long entries = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (++entries > MAX_DRM_ENTRIES) {
            kept.count = 0;
            break;
        }
        if (is_connector_name(entry->d_name))
            kept.offer(entry->d_name);
    }
    closedir(dir);
    kept.sort();
    return kept.count;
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
// spaces). A refresh rate that no display has is unknown (-1).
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
    // A timing without blanking carries no sync pulse: no display has it.
    double rate = clock * 10000.0 / (static_cast<double>(h_active + h_blank) * (v_active + v_blank));
    bool is_plausible = h_blank > 0 && v_blank > 0 && rate >= MIN_REFRESH_HZ && rate <= MAX_REFRESH_HZ;
    out->refresh_hz = is_plausible ? static_cast<double>(static_cast<long long>(rate * 10 + 0.5)) / 10 : -1.0;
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

void tl_preset_resolution(tl_resolution_info* out) {
    out->width = -1;
    out->height = -1;
    out->refresh_hz = -1;
    out->display_count = 0;
}

void tl_impl_resolution(tl_resolution_info* out) {
    tl_preset_resolution(out);
    // On the heap: 16 KiB of names.
    connector_name* names = static_cast<connector_name*>(malloc(MAX_CONNECTORS * sizeof(connector_name)));
    int count = names ? list_connectors(names) : 0;
    for (int i = 0; i < count && out->display_count < TL_MAX_DISPLAYS; i++)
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
