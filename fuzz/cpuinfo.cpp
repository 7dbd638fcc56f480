// Both walks over /proc/cpuinfo, through a large and a tiny buffer, written
// as the cpu document.
#include "fuzz.h"
#include "cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    for (size_t capacity : {4096, 7}) {
        text_lines r(text, capacity);
        tl_cpu_info cpu;
        tl_preset_cpu(&cpu);
        tl_parse_cpuinfo(&r.lines, 4, &cpu);
        expect_module_document("cpu", cpu_layout, &cpu);
    }
    return 0;
}
