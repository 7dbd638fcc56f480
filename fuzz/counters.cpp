// The counters' parsers from any bytes: the load averages, /proc/stat as
// cpu_times reads it, /proc/net/dev, /proc/diskstats lines and a pressure
// file, each written as its module's document.
#include "fuzz.h"
#include "counters.h"
#include "cpu/cpu.h"

namespace {
// The lambdas below capture nothing, so they reach the text through this pointer. It refers to a
// local of the current run and must be set before the first streamed document.
const std::string* input;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    input = &text;

    tl_load_average_info load;
    tl_parse_loadavg(text.c_str(), &load);
    expect_module_document("load_average", load_average_layout, &load);

    tl_cpu_times_info times;
    expect_streamed_document("cpu_times", cpu_times_layout, &times, &times.sink, [](void* record) {
        auto* t = static_cast<tl_cpu_times_info*>(record);
        tl_preset_cpu_times(t);
        // The reader is built inside the callback, so each call starts from the beginning of the
        // text.
        text_lines lines(*input, 256);
        tl_parse_cpu_times(&lines.lines, 100, t);
    });

    tl_network_io_list net;
    expect_streamed_document("network_io", network_io_layout, &net, &net.sink, [](void* record) {
        text_lines lines(*input, 256);
        tl_parse_net_dev(&lines.lines, &static_cast<tl_network_io_list*>(record)->sink);
    });

    tl_disk_io_list disks;
    expect_streamed_document("disk_io", disk_io_layout, &disks, &disks.sink, [](void* record) {
        text_lines lines(*input, 256);
        tl_line line;
        while (tl_lines_next_head(&lines.lines, &line)) {
            tl_disk_io_entry entry;
            // The entry starts uninitialised and is used only after the parser has accepted the
            // line; lines that fail either test add nothing to the sink.
            if (tl_parse_diskstats_line(line.text, &entry) && tl_disk_io_is_used(&entry)) {
                tl_copy(entry.kind, sizeof entry.kind, "disk");
                tl_sink_add(&static_cast<tl_disk_io_list*>(record)->sink, &entry);
            }
        }
    });

    tl_pressure_info pressure;
    // The parser is given only the cpu member, so the preset must come first to give the rest of
    // the record its values.
    tl_preset_pressure(&pressure);
    tl_parse_pressure(text.c_str(), &pressure.cpu);
    expect_module_document("pressure", pressure_layout, &pressure);
    return 0;
}
