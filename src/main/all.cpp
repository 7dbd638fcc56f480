// The whole report: every module's probe into records alive at once, then
// one section per module in the registry's order, written by the same
// layouts as the module documents, then the generic logo.
#include <stdlib.h>

#include "document.h"
#include "teralune.h"

namespace {

// Every record of the report: about 165 KB, on the heap for the call so that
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

// The public IP lookup resolves its name while the window runs, on the
// resolver's own thread, and does the rest after it.
template <typename Record>
void probe_after_window(void (*probe)(Record*), Record* record, tl_public_ip_lookup*) {
    probe(record);
}
void probe_after_window(void (*)(tl_public_ip_info*), tl_public_ip_info* record, tl_public_ip_lookup* lookup) {
    tl_finish_public_ip(lookup, record);
}

template <typename Record>
void end_window(Record*, tl_cpu_sampling*) {}
void end_window(tl_cpu_info* record, tl_cpu_sampling* sampling) {
    tl_cpu_sampling_finish(sampling, record);
}

// The sections from the first module whose entries are written as its
// probe hands them (the counters) to the last are written in the window, at
// the start of the block, each after a comma; the others after the window;
// then the text written in the window is moved behind them.
#define TL_KEY(key, export, cost, scope, description, record, probe, layout) #key,
constexpr const char* KEYS[] = {TERALUNE_MODULES(TL_KEY)};
#undef TL_KEY
#define TL_IS_STREAMED(key, export, cost, scope, description, record, probe, layout) tl_streamed<record>,
constexpr bool IS_STREAMED[] = {TERALUNE_MODULES(TL_IS_STREAMED)};
#undef TL_IS_STREAMED

constexpr bool is_same_key(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// Whether the module of this key is written in the window.
constexpr bool is_in_window(const char* key) {
    bool is_after_first_streamed = false;
    for (size_t i = 0; i < sizeof KEYS / sizeof KEYS[0]; i++) {
        is_after_first_streamed = is_after_first_streamed || IS_STREAMED[i];
        if (is_same_key(KEYS[i], key))
            return is_after_first_streamed;
    }
    return false;
}
static_assert(!IS_STREAMED[0], "the report's first section is written after the window");

template <typename Record>
void write_value_of(const tl_layout& layout, Record* record, void (*run)(void*)) {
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
    tl_public_ip_lookup lookup;
    tl_start_public_ip(&lookup);
#define TL_PROBE_LOCAL(key, export, cost, scope, description, record, probe, layout) \
    if (tl_cost::cost != tl_cost::NETWORK)                                    \
        probe_in_window(probe, &all->key, &sampling);
    TERALUNE_MODULES(TL_PROBE_LOCAL)
#define TL_WRITE_IN_WINDOW(key, export, cost, scope, description, record, probe, layout)          \
    if constexpr (is_in_window(#key)) {                                                          \
        tl_json_comma(doc());                                                                    \
        tl_json_key(doc(), #key);                                                                \
        write_value_of(layout, &all->key, [](void* r) { probe(static_cast<record*>(r)); });     \
    }
    TERALUNE_MODULES(TL_WRITE_IN_WINDOW)
    size_t streamed_end = static_cast<size_t>(doc()->len);
#define TL_END_WINDOW(key, export, cost, scope, description, record, probe, layout) end_window(&all->key, &sampling);
    TERALUNE_MODULES(TL_END_WINDOW)
#define TL_PROBE_NETWORK(key, export, cost, scope, description, record, probe, layout) \
    if (tl_cost::cost == tl_cost::NETWORK)                                      \
        probe_after_window(probe, &all->key, &lookup);
    TERALUNE_MODULES(TL_PROBE_NETWORK)

    tl_json_raw(doc(), "{");
    bool is_first = true;
#define TL_WRITE_SECTION(key, export, cost, scope, description, record, probe, layout) \
    if constexpr (!is_in_window(#key)) {                                        \
        if (!is_first)                                                          \
            tl_json_comma(doc());                                               \
        tl_json_key(doc(), #key);                                               \
        write_value(layout, &all->key, REPORT_SECTION);                         \
        is_first = false;                                                       \
    }
    TERALUNE_MODULES(TL_WRITE_SECTION)
    free(all);
    tl_json_rotate(doc(), 0, streamed_end);

    tl_json_comma(doc());
    tl_json_key(doc(), "logo");
    tl_json_str(doc(), teralune_logo("generic"));
    return end_module("}");
}
