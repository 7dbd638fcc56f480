// The exported surface: the per-thread document, the module envelope, and one
// export per module of the registry (probe into a record, its layout, close).
#include "teralune.h"
#include "document.h"

#include <stdlib.h>

bool start_document() {
    if (tl_thread_document())
        return true;
    tl_clear_error();
    return false;
}

namespace {

// Records larger than this (the lists: 19 KB for the disks) live on the heap
// for the call, so that a thread with a small stack can call; without that
// memory there is no document.
constexpr size_t LARGEST_RECORD_ON_STACK = 4096;

// open is the document's start, '{"key":', made at compile time; run
// runs the probe on a record given as void*, for the records whose entries
// are written as the probe hands them.
template <typename Record, size_t N>
const char* module_export(const char (&open)[N], void (*probe)(Record*), const tl_layout& layout,
                          void (*run)(void*)) {
    if (!start_document())
        return nullptr;
    if constexpr (tl_streamed<Record>) {
        Record record;
        tl_json_raw_n(doc(), open, N - 1);
        write_streamed_value(layout, &record, &record.sink, run, OWN_DOCUMENT);
        return end_module("}");
    } else if constexpr (sizeof(Record) > LARGEST_RECORD_ON_STACK) {
        Record* record = static_cast<Record*>(malloc(sizeof(Record)));
        if (!record) {
            tl_clear_error();
            return nullptr;
        }
        probe(record);
        const char* doc = write_module_document(open, N - 1, layout, record);
        free(record);
        return doc;
    } else {
        Record record;
        probe(&record);
        return write_module_document(open, N - 1, layout, &record);
    }
}

} // namespace

const char* end_module(const char* close) {
    tl_json_raw(doc(), close);
    tl_clear_error();
    return tl_json_get(doc());
}

TL_EXPORT const char* teralune_version(void) { return TERALUNE_VERSION_TEXT; }
TL_EXPORT const char* teralune_last_error(void) { return tl_get_error(); }

#define TL_DEFINE_EXPORT(key, export, cost, scope, description, record, probe, layout)                      \
    TL_EXPORT const char* export(void) {                                                                    \
        return module_export<record>("{\"" #key "\":", probe, layout,                                       \
                                     [](void* r) { probe(static_cast<record*>(r)); });                       \
    }
TERALUNE_MODULES(TL_DEFINE_EXPORT)
