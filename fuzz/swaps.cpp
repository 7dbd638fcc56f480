// /proc/swaps and the swap counts of /proc/vmstat, written as the swap
// document.
#include "fuzz.h"
#include "memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    text_lines swaps(text, 256), vmstat(text, 256);
    tl_swap_info swap;
    tl_preset_swap(&swap);
    tl_parse_swaps(&swaps.lines, &swap);
    tl_parse_vmstat_swap(&vmstat.lines, &swap);
    expect_module_document("swap", swap_layout, &swap);
    return 0;
}
