// The geolocation answer: status line, de-chunking, the JSON member scan and
// the error tests, written as the public_ip document with its error member.
#include <string.h>

#include "fuzz.h"
#include "publicip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size).substr(0, 4095);
    tl_public_ip_info info;
    tl_preset_public_ip(&info);
    // The error slot is in the thread's block, made with its document.
    if (!start_document())
        return 0;
    tl_parse_geo_answer(text.data(), "geo.example", &info);
    // A failure leaves the same message in the record and the error slot.
    if (strcmp(info.error, tl_get_error()) != 0)
        abort();
    expect_module_document("public_ip", public_ip_layout, &info);
    return 0;
}
