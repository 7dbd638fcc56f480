// /proc/meminfo, written as the memory document.
#include "fuzz.h"
#include "memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_lines r(input_text(data, size), 256);
    tl_memory_info mem;
    // Has to run before the parse: mem starts uninitialized, and fields the input never sets need
    // a value.
    tl_preset_memory(&mem);
    tl_parse_meminfo(&r.lines, &mem);
    expect_module_document("memory", memory_layout, &mem);
    return 0;
}
