// /proc/meminfo, written as the memory document.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_lines r(input_text(data, size), 256);
    tl_memory_info mem = {-1, -1, -1.0, -1, -1};
    tl_parse_meminfo(&r.lines, &mem);
    begin_module("memory");
    write_fields(memory_fields, &mem, OWN_DOCUMENT);
    expect_document(end_module("}}"), "memory", {"used_mb", "total_mb", "percent", "available_mb", "virtual_used_mb"});
    return 0;
}
