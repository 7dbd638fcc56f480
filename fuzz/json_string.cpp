// The JSON string writer on any bytes, as a key and as a value.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    start_document();
    tl_json_raw(doc(), "{");
    tl_json_key(doc(), text.c_str());
    tl_json_raw(doc(), "{");
    tl_json_kvs(doc(), text.c_str(), text.c_str());
    const char* doc = end_module("}}");
    std::string error = json_error(doc);
    if (!error.empty()) {
        fprintf(stderr, "not strict JSON (%s)\n", error.c_str());
        abort();
    }
    return 0;
}
