// The login records' bytes, taken as the sessions document takes them:
// every complete record parsed, the sessions listed up to the capacity and
// counted, and the list written as the document.
#include "fuzz.h"
#include "logins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tl_sessions_list* list = new tl_sessions_list;
    list->total = 0;
    tl_parse_utmp(data, size, list);
    if (list->total < list->count || list->count > TL_MAX_SESSIONS ||
        list->total > static_cast<long long>(size / TL_UTMP_RECORD_SIZE))
        abort();
    expect_module_document("sessions", sessions_layout, list);
    delete list;
    return 0;
}
