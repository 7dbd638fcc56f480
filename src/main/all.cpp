// The whole report: every module's probe into records alive at once, then
// one section per module in the registry's order, written by the same
// layouts as the module documents, then the generic logo.
#include <stdlib.h>

#include "document.h"
#include "teralune.h"

namespace {

// Every record of the report: about 35 KB, on the heap for the call so that
// a thread with a small stack can call.
struct records {
#define TL_RECORD(key, export, cost, scope, description, record, probe, layout) record key;
    TERALUNE_MODULES(TL_RECORD)
#undef TL_RECORD
};

// The load is sampled in one window around the other probes: the processor
// reads its identity in it and its load at its end; every other local probe
// runs in it as it is. A slow network lookup comes after the window, so that
// it cannot lengthen the load's interval.
// A record whose entries are written as its probe hands them is probed when
// its section is written.
template <typename Record>
void probe_in_window(void (*probe)(Record*), Record* record, tl_cpu_sampling*) {
    if constexpr (!tl_streamed<Record>)
        probe(record);
}
void probe_in_window(void (*)(tl_cpu_info*), tl_cpu_info* record, tl_cpu_sampling*) {
    tl_impl_cpu_identity(record);
}

template <typename Record>
void end_window(Record*, tl_cpu_sampling*) {}
void end_window(tl_cpu_info* record, tl_cpu_sampling* sampling) {
    tl_cpu_sampling_finish(sampling, record);
}

template <typename Record>
void write_section(bool is_first, const char* key, const tl_layout& layout, Record* record, void (*run)(void*)) {
    if (!is_first)
        tl_json_comma(doc());
    tl_json_key(doc(), key);
    if constexpr (tl_streamed<Record>)
        write_streamed_value(layout, record, &record->sink, run, REPORT_SECTION);
    else
        write_value(layout, record, REPORT_SECTION);
}

} // namespace

TL_EXPORT const char* teralune_get_all(void) {
    if (!start_document())
        return nullptr;
    records* all = static_cast<records*>(malloc(sizeof(records)));
    if (!all) {
        tl_clear_error();
        return nullptr;
    }
    tl_cpu_sampling sampling;
    tl_cpu_sampling_start(&sampling);
#define TL_PROBE_LOCAL(key, export, cost, scope, description, record, probe, layout) \
    if (tl_cost::cost != tl_cost::NETWORK)                                    \
        probe_in_window(probe, &all->key, &sampling);
    TERALUNE_MODULES(TL_PROBE_LOCAL)
#define TL_END_WINDOW(key, export, cost, scope, description, record, probe, layout) end_window(&all->key, &sampling);
    TERALUNE_MODULES(TL_END_WINDOW)
#define TL_PROBE_NETWORK(key, export, cost, scope, description, record, probe, layout) \
    if (tl_cost::cost == tl_cost::NETWORK)                                      \
        probe(&all->key);
    TERALUNE_MODULES(TL_PROBE_NETWORK)

    tl_json_raw(doc(), "{");
    bool is_first = true;
#define TL_WRITE_SECTION(key, export, cost, scope, description, record, probe, layout)              \
    write_section(is_first, #key, layout, &all->key, [](void* r) { probe(static_cast<record*>(r)); }); \
    is_first = false;
    TERALUNE_MODULES(TL_WRITE_SECTION)
    free(all);

    tl_json_comma(doc());
    tl_json_key(doc(), "logo");
    tl_json_str(doc(), teralune_logo("generic"));
    return end_module("}");
}
