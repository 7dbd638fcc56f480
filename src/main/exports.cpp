// The exported surface: the per-thread document, the module envelope, and one
// export per module of the registry (probe into a record, its layout, close).
#include "teralune.h"
#include "document.h"

#include <pthread.h>
#include <stdlib.h>

__thread tl_json tl_j;

namespace {

// A host that runs many short-lived threads must get each thread's block
// back when the thread ends. The key is made once, when the library is
// loaded, so that a call never has to allocate to arrange that: a thread
// whose first call finds no memory gets a null document, and the process
// goes on.
pthread_key_t release_key;
bool has_release_key;

void release_document(void* document) {
    tl_json_free(static_cast<tl_json*>(document));
}

__attribute__((constructor)) void make_release_key() {
    has_release_key = pthread_key_create(&release_key, release_document) == 0;
}

__attribute__((destructor)) void delete_release_key() {
    if (has_release_key)
        pthread_key_delete(release_key);
}

} // namespace

void start_document() {
    tl_json_reset(&tl_j);
    // The thread's first block arms the key; setting a value of one of the
    // first keys of a process allocates nothing.
    if (tl_j.data && has_release_key && !pthread_getspecific(release_key))
        pthread_setspecific(release_key, &tl_j);
}

namespace {

// Records larger than this (the lists: 19 KB for the disks) live on the heap
// for the call, so that a thread with a small stack can call; without that
// memory there is no document.
constexpr size_t LARGEST_RECORD_ON_STACK = 4096;

// open is the document's start, '{"key":', made at compile time.
template <typename Record, size_t N>
const char* module_export(const char (&open)[N], void (*probe)(Record*), const tl_layout& layout) {
    start_document();
    if constexpr (sizeof(Record) > LARGEST_RECORD_ON_STACK) {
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
    tl_json_raw(&tl_j, close);
    tl_clear_error();
    return tl_json_get(&tl_j);
}

TL_EXPORT const char* teralune_version(void) { return TERALUNE_VERSION_TEXT; }
TL_EXPORT const char* teralune_last_error(void) { return tl_get_error(); }

#define TL_DEFINE_EXPORT(key, export, cost, description, record, probe, layout) \
    TL_EXPORT const char* export(void) { return module_export<record>("{\"" #key "\":", probe, layout); }
TERALUNE_MODULES(TL_DEFINE_EXPORT)
