// /proc/mounts lines with their escapes, written as disk entries.
#include <string.h>

#include "fuzz.h"

// Collects up to 32 accepted lines as entries of one list, then checks the list's document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_lines r(input_text(data, size), 512);
    static tl_disk_list list;
    tl_preset_disk(&list);
    tl_line line;
    while (list.count < 32 && tl_lines_next_head(&r.lines, &line)) {
        tl_disk_entry* e = &list.entries[list.count];
        // A rejected line leaves count unchanged, so the next line reuses this slot; clearing it
        // removes whatever the failed parse wrote.
        memset(e, 0, sizeof *e);
        if (!tl_parse_mount_line(line.text, e->device, sizeof e->device, e->mount_point, sizeof e->mount_point,
                                 e->filesystem, sizeof e->filesystem))
            continue;
        e->percent = tl_is_data_filesystem(e->filesystem) ? 0.0 : -1.0;
        list.count++;
    }
    expect_module_document("disk", disk_layout, &list);
    return 0;
}
