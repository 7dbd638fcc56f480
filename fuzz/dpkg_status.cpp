// The dpkg status count and the uptime text, written as their documents.
#include <string.h>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    text_lines r(text, 512);
    tl_packages_info packages;
    memset(&packages, 0, sizeof packages);
    packages.total = tl_parse_dpkg_status(&r.lines);
    snprintf(packages.managers, sizeof packages.managers, "dpkg: %lld", packages.total);
    begin_module("packages");
    write_fields(packages_fields, &packages, OWN_DOCUMENT);
    expect_document(end_module("}}"), "packages", {"managers", "total"});

    tl_uptime_info uptime = {};
    uptime.total_seconds = tl_parse_uptime(text.c_str());
    tl_format_uptime(uptime.total_seconds, uptime.formatted, sizeof uptime.formatted);
    begin_module("boot_time");
    write_fields(boot_time_fields, &uptime, OWN_DOCUMENT);
    expect_document(end_module("}}"), "boot_time", {"iso", "formatted"});
    return 0;
}
