// /proc/self/mountinfo lines, the mounts the disk list keeps from them
// written as disk entries with their own options; and each line read as
// the name of a link of /dev/disk/by-label.
#include <string.h>

#include "fuzz.h"
#include "mounts.h"
#include "disk.h"

namespace {
// What the probe does with a kept mount, without statvfs: no more than the
// cap may come, each of a data file system.
void keep(void* context, const tl_mount_entry* m) {
    tl_disk_list* list = static_cast<tl_disk_list*>(context);
    if (list->count >= 32 || !tl_is_data_filesystem(m->fstype)) {
        fprintf(stderr, "kept %d mounts, or a type that is no data file system: %s\n", list->count + 1, m->fstype);
        abort();
    }
    tl_disk_entry* e = &list->entries[list->count++];
    tl_disk_from_mount(m, e);
    e->percent = e->percent_available = -1.0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    static tl_disk_list list;
    text_lines table(text, 512);
    tl_preset_disk(&list);
    tl_choose_mounts(&table.lines, 32, keep, &list);
    // The labels go where the probe writes them, short fields included.
    text_lines names(text, 512);
    tl_line line;
    for (int i = 0; i < list.count && tl_lines_next_head(&names.lines, &line); i++) {
        tl_disk_entry* e = &list.entries[i];
        tl_decode_label(line.text, e->label, i % 2 ? sizeof e->label : 5);
    }
    expect_module_document("disk", disk_layout, &list);
    return 0;
}
