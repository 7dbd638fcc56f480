// A display's EDID and a connector's mode line, written as the resolution
// document with the display in its list.
#include <string.h>

#include "display.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tl_resolution_info r;
    tl_preset_resolution(&r);
    tl_display_entry& e = r.displays[0];
    tl_copy(e.connector, sizeof e.connector, "DP-1");
    if (tl_parse_edid(data, size, &e)) {
        // Only a rate a display can have is taken.
        if (e.refresh_hz != -1.0 && !(e.refresh_hz >= 10 && e.refresh_hz <= 1000)) {
            fprintf(stderr, "refresh rate %g Hz\n", e.refresh_hz);
            abort();
        }
        r.display_count = 1;
        r.width = e.width;
        r.height = e.height;
    }
    std::string text = input_text(data, size);
    long long w, h;
    if (tl_parse_mode(text.c_str(), &w, &h) || tl_parse_virtual_size(text.c_str(), &w, &h)) {
        r.width = w;
        r.height = h;
    }
    expect_module_document("resolution", resolution_layout, &r);
    return 0;
}
