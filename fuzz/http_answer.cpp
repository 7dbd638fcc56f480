// The geolocation answer: status line, de-chunking, the JSON member scan and
// the error tests, written as the public_ip document with its error member.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size).substr(0, 4095);
    tl_public_ip_info info;
    tl_preset_public_ip(&info);
    tl_clear_error();
    tl_parse_geo_answer(text.data(), "geo.example", &info);
    begin_module("public_ip");
    write_public_ip(&info, OWN_DOCUMENT);
    const char* doc = end_module("}}");
    std::vector<std::string> members = {"ip", "country", "city"};
    if (std::string(doc).find(",\"error\":") != std::string::npos)
        members.push_back("error");
    expect_document(doc, "public_ip", members);
    return 0;
}
