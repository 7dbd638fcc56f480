// The PCI ID database's lines, searched for a vendor near its start, one
// near its end and a device, through a large buffer and the smallest that holds a vendor's label, written as
// the gpu document.
#include <string.h>

#include "fuzz.h"
#include "pci_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    const char* const wanted[][2] = {{"0x1002", "0x73bf"}, {"0x10de", "0x2484"}, {"0xffff", "0x0000"}};
    for (size_t capacity : {4096, 9}) {
        tl_gpu_list list;
        tl_preset_gpu(&list);
        for (const auto& w : wanted) {
            tl_gpu_entry& e = list.entries[list.count++];
            memset(&e, 0, sizeof e);
            text_lines r(text, capacity);
            tl_pci_names(&r.lines, w[0], w[1], e.vendor_name, sizeof e.vendor_name, e.device_name,
                         sizeof e.device_name);
        }
        expect_module_document("gpu", gpu_layout, &list);
    }
    return 0;
}
