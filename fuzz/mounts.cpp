// /proc/mounts lines with their escapes, written as disk entries; and the
// mounts the disk list keeps from the same table.
#include <string.h>

#include "fuzz.h"
#include "mounts.h"
#include "disk.h"

namespace {
// What the probe does with a kept mount, without statvfs: no more than the
// cap may come, each of a data file system.
void keep(void* context, const char* device, const char* mount_point, const char* type) {
    tl_disk_list* list = static_cast<tl_disk_list*>(context);
    if (list->count >= 32 || !tl_is_data_filesystem(type)) {
        fprintf(stderr, "kept %d mounts, or a type that is no data file system: %s\n", list->count + 1, type);
        abort();
    }
    tl_disk_entry* e = &list->entries[list->count++];
    memset(e, 0, sizeof *e);
    tl_copy(e->device, sizeof e->device, device);
    tl_copy(e->mount_point, sizeof e->mount_point, mount_point);
    tl_copy(e->filesystem, sizeof e->filesystem, type);
    e->percent = e->percent_available = -1.0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    text_lines r(text, 512);
    static tl_disk_list list;
    tl_preset_disk(&list);
    tl_line line;
    while (list.count < 32 && tl_lines_next_head(&r.lines, &line)) {
        tl_disk_entry* e = &list.entries[list.count];
        memset(e, 0, sizeof *e);
        if (!tl_parse_mount_line(line.text, e->device, sizeof e->device, e->mount_point, sizeof e->mount_point,
                                 e->filesystem, sizeof e->filesystem))
            continue;
        e->percent = tl_is_data_filesystem(e->filesystem) ? 0.0 : -1.0;
        list.count++;
    }
    expect_module_document("disk", disk_layout, &list);

    text_lines table(text, 512);
    tl_preset_disk(&list);
    tl_choose_mounts(&table.lines, 32, keep, &list);
    expect_module_document("disk", disk_layout, &list);
    return 0;
}
