// /proc/swaps, written as the swap document.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_lines r(input_text(data, size), 256);
    tl_swap_info swap = {};
    tl_parse_swaps(&r.lines, &swap);
    begin_module("swap");
    write_fields(swap_fields, &swap, OWN_DOCUMENT);
    expect_document(end_module("}}"), "swap", {"used_mb", "total_mb", "percent"});
    return 0;
}
