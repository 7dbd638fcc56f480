// /proc/stat: two samples (the input cut in two) and the loads between them,
// written as the cpu document; and the boot time line.
#include "fuzz.h"
#include "cpu/cpu.h"
#include "uptime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    size_t half = text.size() / 2;
    text_lines first(text.substr(0, half), 512), second(text.substr(half), 512), whole(text, 64);
    tl_stat_sample a, b;
    tl_parse_stat_sample(&first.lines, &a);
    tl_parse_stat_sample(&second.lines, &b);
    tl_cpu_info cpu;
    tl_preset_cpu(&cpu);
    tl_compute_load(&a, &b, &cpu);
    tl_compute_load(&b, &a, &cpu);
    tl_uptime_info uptime;
    tl_preset_uptime(&uptime);
    uptime.total_seconds = tl_parse_stat_btime(&whole.lines);
    tl_format_uptime(uptime.total_seconds, uptime.formatted, sizeof uptime.formatted);
    expect_module_document("cpu", cpu_layout, &cpu);
    expect_module_document("uptime", uptime_layout, &uptime);
    return 0;
}
