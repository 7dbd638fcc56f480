// The exported surface: the per-thread document, the module envelope, and one
// export per module of the registry (probe into a record, its layout, close).
#include "teralune.h"
#include "document.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

bool start_document() {
    if (!tl_thread_document()) {
        tl_clear_error();
        return false;
    }
    tl_thread->is_handed_out = true;
    return true;
}

namespace {

// Records larger than this (the lists: 19 KB for the disks, 23 KB for the
// network interfaces with their addresses) live on the heap for the call,
// so that a thread with a small stack can call; without that memory there
// is no document.
constexpr size_t LARGEST_RECORD_ON_STACK = 4096;

// Room for a record on the stack that nothing initialises: the probe builds
// the record there from its preset, once.
template <typename Record>
struct record_room {
    alignas(Record) unsigned char bytes[sizeof(Record)];
    Record* get() { return reinterpret_cast<Record*>(bytes); }
};

// open is the document's start, '{"key":', made at compile time; run
// runs the probe on a record given as void*, for the records whose entries
// are written as the probe hands them.
template <typename Record, size_t N>
const char* module_export(const char (&open)[N], void (*probe)(Record*), const tl_layout& layout,
                          void (*run)(void*)) {
    if (!start_document())
        return nullptr;
    if constexpr (tl_streamed<Record>) {
        // Built before the writer gives it its sink.
        record_room<Record> room;
        Record* record = ::new (static_cast<void*>(room.bytes)) Record;
        tl_json_raw_n(doc(), open, N - 1);
        write_streamed_value(layout, record, &record->sink, run, OWN_DOCUMENT);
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
        record_room<Record> room;
        probe(room.get());
        return write_module_document(open, N - 1, layout, room.get());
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

namespace {

struct named_export {
    const char* name;
    const char* (*call)(void);
};
#define TL_NAMED_EXPORT(key, export, cost, scope, description, record, probe, layout) {#key, export},
constexpr named_export BY_NAME[] = {TERALUNE_MODULES(TL_NAMED_EXPORT){"all", teralune_get_all},
                                    {"metrics", teralune_metrics}};
#undef TL_NAMED_EXPORT
#define TL_COMMA_KEY(key, export, cost, scope, description, record, probe, layout) "," #key
constexpr char COMMA_MODULES[] = TERALUNE_MODULES(TL_COMMA_KEY);
#undef TL_COMMA_KEY

// Where an unknown name is cut in the error text.
constexpr size_t LONGEST_NAME_IN_ERROR = 160;

const named_export* find_export(const char* name) {
    for (const named_export& e : BY_NAME)
        if (name && strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

} // namespace

TL_EXPORT const char* teralune_modules(void) { return COMMA_MODULES + 1; }

// Where a document export handed the thread's document to the caller, the
// export runs on a document of its own, for which the thread's document is
// set aside, so that the text stays as it was; otherwise on the thread's
// document, which no caller reads.
TL_EXPORT size_t teralune_get(const char* module, char* buffer, size_t size) {
    if (!buffer)
        size = 0;
    if (size)
        buffer[0] = '\0';
    tl_thread_state* state = tl_thread_made();
    if (!state)
        return SIZE_MAX;
    const named_export* e = find_export(module);
    if (!e) {
        const char* name = module ? module : "";
        size_t n = strnlen(name, LONGEST_NAME_IN_ERROR);
        tl_set_error("unknown module: %.*s", static_cast<int>(tl_utf8_cut(name, n)), name);
        return SIZE_MAX;
    }
    bool is_handed_out = state->is_handed_out;
    tl_json kept = state->document;
    if (is_handed_out)
        tl_json_init(&state->document);
    const char* text = e->call();
    size_t length = text ? static_cast<size_t>(state->document.len) : SIZE_MAX;
    if (text && length < size)
        memcpy(buffer, text, length + 1);
    if (is_handed_out) {
        tl_json_free(&state->document);
        state->document = kept;
    }
    state->is_handed_out = is_handed_out;
    if (!text)
        tl_set_error("out of memory");
    return length;
}
