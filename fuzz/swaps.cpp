// /proc/swaps, written as the swap document.
#include "fuzz.h"
#include "memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_lines r(input_text(data, size), 256);
    tl_swap_info swap;
    tl_preset_swap(&swap);
    tl_parse_swaps(&r.lines, &swap);
    expect_module_document("swap", swap_layout, &swap);
    return 0;
}
