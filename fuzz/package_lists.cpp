// apk's "P:" lines, opkg's "Package:" lines and xbps's package keys, counted
// over the input whole and in pieces of a size the input chooses, as a
// plain search counts them, and written as the packages document.
#include <string.h>

#include "fuzz.h"
#include "packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t chunk = size ? data[0] % 32 + 1 : 1;
    const char* names[] = {"apk", "opkg", "xbps"};
    const char* needles[] = {"\nP:", "\nPackage:", "<key>pkgver</key>"};
    tl_packages_info info;
    tl_preset_packages(&info);
    for (int i = 0; i < 3; i++) {
        tl_text_counter whole, pieces;
        tl_text_counter_start(&whole, needles[i]);
        tl_text_counter_start(&pieces, needles[i]);
        tl_count_text(&whole, text.data(), text.size());
        for (size_t at = 0; at < text.size(); at += chunk)
            tl_count_text(&pieces, text.data() + at, text.size() - at < chunk ? text.size() - at : chunk);
        std::string lined = "\n" + text;
        long long plain = 0;
        for (size_t at = 0; (at = lined.find(needles[i], at)) != std::string::npos; at++)
            plain++;
        if (whole.count != plain || pieces.count != plain)
            abort();
        size_t used = strlen(info.managers);
        snprintf(info.managers + used, sizeof info.managers - used, "%s%s: %lld", used ? ", " : "", names[i], plain);
        info.total += plain;
    }
    expect_module_document("packages", packages_layout, &info);
    return 0;
}
