// The dpkg status count, whole and in chunks, and the uptime text, written as
// their documents.
#include <string.h>

#include "fuzz.h"
#include "packages.h"
#include "uptime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    // The count must not depend on how the file arrives: in one piece and in
    // chunks of a size the input chooses.
    size_t chunk = size ? data[0] % 16 + 1 : 1;
    tl_text_counter whole, pieces;
    tl_package_counter_start(&whole);
    tl_package_counter_start(&pieces);
    tl_count_text(&whole, text.data(), text.size());
    for (size_t at = 0; at < text.size(); at += chunk)
        tl_count_text(&pieces, text.data() + at, text.size() - at < chunk ? text.size() - at : chunk);
    if (whole.count != pieces.count)
        abort();
    tl_packages_info packages;
    tl_preset_packages(&packages);
    packages.total = whole.count;
    snprintf(packages.managers, sizeof packages.managers, "dpkg: %lld", packages.total);
    expect_module_document("packages", packages_layout, &packages);

    tl_uptime_info uptime;
    tl_preset_uptime(&uptime);
    uptime.total_seconds = tl_parse_uptime(text.c_str());
    tl_format_uptime(uptime.total_seconds, uptime.formatted, sizeof uptime.formatted);
    expect_module_document("boot_time", boot_time_layout, &uptime);
    return 0;
}
