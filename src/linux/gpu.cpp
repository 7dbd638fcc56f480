// Display adapters: DRM cards 0 to 7 under /sys/class/drm, their PCI vendor,
// device and class, the bound driver and the connectors named after them;
// their names from the PCI ID database where one is installed.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"

namespace {

constexpr const char* DRM_DIR = "/sys/class/drm";
constexpr int MAX_CARDS = 8;
constexpr const char* const PCI_IDS[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
// The database is read in large pieces: it is about 1.3 MB, and the
// vendors near its end are read through most of it.
constexpr size_t PCI_IDS_BUFFER = 65536;

// "10de", "0x10de\n": the four hexadecimal digits of an ID in lower case,
// or false.
bool pci_id(const char* text, char id[5]) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    for (int i = 0; i < 4; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
        id[i] = c;
    }
    id[4] = '\0';
    return text[4] == '\0' || text[4] == ' ' || text[4] == '\t' || text[4] == '\n';
}

// "10de  NVIDIA Corporation": an ID, two spaces and the name; the name, or
// null when the line is no entry.
const char* entry_name(const char* line, char id[5]) {
    if (!pci_id(line, id) || line[4] != ' ' || line[5] != ' ' || !line[6])
        return nullptr;
    return line + 6;
}

void read_trimmed(const char* dir, const char* name, char* field, size_t size) {
    tl_read_attribute(dir, name, field, size);
    tl_trim(field);
}

// The driver's own text when the device offers one as a file; otherwise the
// name of the driver bound to the device, the last part of its driver link.
void read_driver(const char* device_dir, char* field, size_t size) {
    if (tl_read_attribute(device_dir, "driver/module/driver", field, size)) {
        tl_trim(field);
        return;
    }
    char path[256];
    snprintf(path, sizeof path, "%s/driver", device_dir);
    char target[256];
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return;
    target[n] = '\0';
    const char* slash = strrchr(target, '/');
    tl_copy(field, size, slash ? slash + 1 : target);
    tl_trim(field);
}

// One scan of the DRM directory finds cards 0 to 7 and their connectors,
// which are named after their card: "card0-HDMI-A-1" belongs to card 0,
// never to card 10.
void scan_drm(bool present[MAX_CARDS], long long connectors[MAX_CARDS]) {
    DIR* dir = opendir(DRM_DIR);
    if (!dir)
        return;
    while (const struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strncmp(name, "card", 4) != 0 || name[4] < '0' || name[4] >= '0' + MAX_CARDS)
            continue;
        if (name[5] == '-')
            connectors[name[4] - '0']++;
        else if (name[5] == '\0')
            present[name[4] - '0'] = true;
    }
    closedir(dir);
}

// The names of the first database that exists.
void look_up_names(const char* vendor, const char* device, tl_gpu_entry* e) {
    if (!vendor[0])
        return;
    char* buf = static_cast<char*>(malloc(PCI_IDS_BUFFER));
    if (!buf)
        return;
    for (const char* path : PCI_IDS) {
        tl_lines lines;
        if (!tl_lines_open(&lines, path, buf, PCI_IDS_BUFFER))
            continue;
        tl_pci_names(&lines, vendor, device, e->vendor_name, sizeof e->vendor_name, e->device_name,
                     sizeof e->device_name);
        tl_lines_close(&lines);
        break;
    }
    free(buf);
}

} // namespace

// "0x030000": base class 0x03 in bits 16 to 31 is a display controller.
bool tl_is_display_class(const char* class_text) {
    if (!class_text[0])
        return true;
    long code = strtol(class_text, nullptr, 16);
    return code < 0 || ((code >> 16) & 0xFFFF) == 3;
}

// "8573157376": the video memory in bytes that a driver states (amdgpu's
// mem_info_vram_total), in whole MiB; -1 for a text that is no count.
// A figure beyond 64 bits is no count.
long long tl_vram_mb(const char* text) {
    const char* end = text;
    tl_count bytes;
    if (text[0] < '0' || text[0] > '9' || !tl_scan_figure(&end, &bytes, false) || !bytes.is_known)
        return -1;
    while (*end == ' ' || *end == '\n')
        end++;
    return *end ? -1 : static_cast<long long>(bytes.value / 1048576);
}

static bool ends_vendor_block(char first) {
    return first != '\t' && first != '#' && first != '\n';
}

// The database lists vendors, each followed by its devices indented by one
// tab (and their subsystems by two); the classes follow the vendors, and
// comments begin with '#'. A vendor's line is found by a search for its ID
// at a line start, as no other line begins with four hexadecimal digits;
// the search of the device stops at the end of the vendor's block.
void tl_pci_names(tl_lines* lines, const char* vendor, const char* device, char* vendor_name, size_t vendor_size,
                  char* device_name, size_t device_size) {
    char want_vendor[5], want_device[5], id[5];
    if (!pci_id(vendor, want_vendor))
        return;
    bool has_device = pci_id(device, want_device);
    char label[8];
    snprintf(label, sizeof label, "%s  ", want_vendor);
    tl_line line;
    if (!tl_lines_skip_to(lines, label) || !tl_lines_next_head(lines, &line))
        return;
    const char* name = entry_name(line.text, id);
    if (!name)
        return;
    tl_copy(vendor_name, vendor_size, name);
    tl_trim(vendor_name);
    // The device's line, before the first line that is not indented, a
    // comment or empty: the next vendor's, or the classes'.
    if (!has_device)
        return;
    snprintf(label, sizeof label, "\t%s  ", want_device);
    if (!tl_lines_skip_to_before(lines, label, ends_vendor_block) || !tl_lines_next_head(lines, &line))
        return;
    name = entry_name(line.text + 1, id);
    if (name) {
        tl_copy(device_name, device_size, name);
        tl_trim(device_name);
    }
}

void tl_impl_gpu(tl_gpu_list* out) {
    tl_preset_gpu(out);
    long long connectors[MAX_CARDS] = {0};
    bool present[MAX_CARDS] = {false};
    scan_drm(present, connectors);
    for (int card = 0; card < MAX_CARDS; card++) {
        if (!present[card])
            continue;
        char device_dir[160];
        snprintf(device_dir, sizeof device_dir, "%s/card%d/device", DRM_DIR, card);
        if (!tl_file_exists(device_dir))
            continue;
        char vendor[32] = {0}, device[32] = {0}, driver[64] = {0}, class_text[32] = {0};
        read_trimmed(device_dir, "vendor", vendor, sizeof vendor);
        read_trimmed(device_dir, "device", device, sizeof device);
        read_driver(device_dir, driver, sizeof driver);
        read_trimmed(device_dir, "class", class_text, sizeof class_text);
        if (!tl_is_display_class(class_text))
            continue;
        tl_gpu_entry* e = &out->entries[out->count++];
        tl_copy(e->vendor, sizeof e->vendor, vendor[0] ? vendor : "unknown");
        snprintf(e->model, sizeof e->model, "PCI %s:%s (driver: %s)", vendor[0] ? vendor : "????",
                 device[0] ? device : "????", driver[0] ? driver : "unknown");
        tl_copy(e->driver_version, sizeof e->driver_version, driver[0] ? driver : "unknown");
        char vram[32] = {0};
        e->vram_mb = tl_read_attribute(device_dir, "mem_info_vram_total", vram, sizeof vram) ? tl_vram_mb(vram) : -1;
        e->output_count = connectors[card];
        e->vendor_name[0] = e->device_name[0] = '\0';
        look_up_names(vendor, device, e);
        tl_ensure(e->vendor_name, sizeof e->vendor_name);
        tl_ensure(e->device_name, sizeof e->device_name);
    }
}
