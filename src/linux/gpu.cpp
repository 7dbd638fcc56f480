// Display adapters: DRM cards 0 to 7 under /sys/class/drm, their PCI vendor,
// device and class, the bound driver and the connectors named after them;
// their names from the PCI ID database where one is installed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "drm.h"
#include "pci_ids.h"
#include "readers.h"
#include "records.h"
#include "gpu.h"

namespace {

constexpr const char* const PCI_IDS[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
// The database is read in large pieces: it is about 1.3 MB, and the
// vendors near its end are read through most of it.
constexpr size_t PCI_IDS_BUFFER = 65536;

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

void tl_impl_gpu(tl_gpu_list* out) {
    tl_preset_gpu(out);
    tl_drm_cards cards;
    tl_scan_drm(&cards, nullptr);
    for (int card = 0; card < TL_DRM_MAX_CARDS; card++) {
        if (!cards.is_present[card])
            continue;
        char device_dir[160];
        snprintf(device_dir, sizeof device_dir, "%s/card%d/device", TL_DRM_DIR, card);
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
        tl_copy(e->vendor, sizeof e->vendor, vendor);
        snprintf(e->model, sizeof e->model, "PCI %s:%s (driver: %s)", vendor[0] ? vendor : "????",
                 device[0] ? device : "????", driver[0] ? driver : "unknown");
        tl_copy(e->driver_version, sizeof e->driver_version, driver);
        char vram[32] = {0};
        e->vram_mb = tl_read_attribute(device_dir, "mem_info_vram_total", vram, sizeof vram) ? tl_vram_mb(vram) : -1;
        e->output_count = cards.connector_count[card];
        e->vendor_name[0] = e->device_name[0] = '\0';
        look_up_names(vendor, device, e);
    }
}
