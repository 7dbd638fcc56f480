// The os-release key lookup and the machine-id text, written as the os
// document.
#include <string.h>

#include "fuzz.h"
#include "identity.h"
#include "sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    tl_os_info os;
    tl_preset_os(&os);
    // ID also ends VERSION_ID and BUILD_ID, and VERSION begins VERSION_ID, so only a whole-key
    // match picks the right line.
    tl_parse_kv(text.c_str(), "ID", os.id, sizeof os.id);
    tl_parse_kv(text.c_str(), "NAME", os.name, sizeof os.name);
    tl_parse_kv(text.c_str(), "VERSION_ID", os.version, sizeof os.version);
    tl_parse_kv(text.c_str(), "VERSION", os.codename, sizeof os.codename);
    tl_parse_kv(text.c_str(), "PRETTY_NAME", os.pretty_name, sizeof os.pretty_name);
    // A size of 1 has room for the terminating NUL alone.
    tl_parse_kv(text.c_str(), "BUILD_ID", os.build_id, 1);
    // The length is checked only when the text is accepted as a machine id.
    if (tl_parse_machine_id(text.c_str(), os.machine_id, sizeof os.machine_id) && strlen(os.machine_id) != 32)
        abort();
    expect_module_document("os", os_layout, &os);
    return 0;
}
