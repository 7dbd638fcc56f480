// The login records' bytes, taken as the sessions document takes them:
// every complete record parsed and handed to the writer, up to the list's
// capacity, and counted.
#include "fuzz.h"
#include "logins.h"

namespace {

const uint8_t* input;
size_t input_size;

void parse(void* record) {
    tl_sessions_list* list = static_cast<tl_sessions_list*>(record);
    tl_preset_sessions(list);
    list->total = 0;
    tl_parse_utmp(input, input_size, list);
    if (list->total > static_cast<long long>(input_size / TL_UTMP_RECORD_SIZE))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    input_size = size;
    tl_sessions_list list;
    expect_streamed_document("sessions", sessions_layout, &list, &list.sink, parse);
    return 0;
}
