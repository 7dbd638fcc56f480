// The calling thread's document, the module envelope and the field tables
// that write each record, shared by the per-module exports and the whole
// report.
#ifndef TERALUNE_DOCUMENT_H
#define TERALUNE_DOCUMENT_H

#include "json.h"
#include "modules.h"
#include "records.h"

#define TL_EXPORT extern "C"

// The thread's document that start_document began.
inline tl_json* doc() {
    return &tl_thread->document;
}

// Releases the thread's previous document and begins a new one; false when
// memory for it cannot be had: the export then returns null at once,
// before any probe runs.
bool start_document();
// Writes the closing text, empties the error slot and hands out the text.
const char* end_module(const char* close);

enum class tl_kind : uint8_t {
    TEXT,              // text, "unknown" when empty
    OPTIONAL_TEXT,     // text; the member is left out when empty
    INT_OR_UNKNOWN,    // signed 64-bit, "unknown" when negative
    INT,               // signed 64-bit as it stands
    DOUBLE_OR_UNKNOWN, // double, "unknown" when negative
    DOUBLE,            // double as it stands
    INT32,             // signed 32-bit as it stands
    DOUBLE_LIST,       // an array of doubles with a 32-bit count
    OBJECT,            // an object written by a table
    ENTRIES,           // an array of objects written by a table, with a 32-bit count
    CENTI_OR_UNKNOWN,  // signed 64-bit hundredths with two decimals, "unknown" when negative
    UINT_OR_UNKNOWN,   // a tl_count: unsigned 64-bit, "unknown" when not known
    CENTI_COUNT_OR_UNKNOWN, // a tl_count of hundredths with two decimals, "unknown" when not known
    STREAM,            // an array of objects written by a table as the probe hands them
                       // to the record's sink, up to a capacity
    LIMIT_OR_UNKNOWN,  // signed 64-bit; "max" when TL_LIMIT_MAX, "unknown" when otherwise negative
    CENTI_LIMIT_OR_UNKNOWN, // hundredths as CENTI_OR_UNKNOWN; "max" when TL_LIMIT_MAX
    WORDS,             // a text of words with spaces between, written as the array of its words,
                       // at most capacity of them
};

// Which document a table writes: a module's own, or its section of the
// whole report, which leaves out the rows marked as its own only.
enum tl_document { OWN_DOCUMENT, REPORT_SECTION };

struct tl_table;
struct tl_series_table;

// How the typed view (the program's --object --typed, the Python package,
// the bindings) reads a member beyond "unknown" (null) and a limit's "max":
// a FLAG's 0 and 1 are false and true; a SENTINEL's value is null.
enum class tl_typed : uint8_t { PLAIN, FLAG, SENTINEL };

struct tl_field {
    const char* key = nullptr;
    // A comma, then the key as it stands in the document, quoted and with
    // its colon; made at compile time, as keys need no escaping.
    const char* key_json = nullptr;
    uint8_t key_json_len = 0;
    tl_kind kind = tl_kind::TEXT;
    size_t offset = 0;
    bool is_own_document_only = false;
    // Arrays (DOUBLE_LIST, ENTRIES): where the count is, the size of an
    // element and how many the record holds at most (WORDS: the words).
    size_t count_offset = 0;
    size_t element_size = 0;
    int32_t capacity = 0;
    // OBJECT and ENTRIES: the table of the object or of each entry.
    const tl_table* table = nullptr;
    // What the catalogue, the typed view and the generated copies say of
    // the member beyond its kind (the writer reads none of it): its unit
    // ("MiB", "s"; null for none), and how the typed view reads it.
    const char* unit = nullptr;
    tl_typed typed = tl_typed::PLAIN;
    double sentinel = 0; // SENTINEL: the value that means "no value"
    // A module's layout: the metric series of its record, or null.
    const tl_series_table* series = nullptr;
};

struct tl_table {
    const tl_field* rows;
    size_t count;
};

// A module's value in its document and its report section: a row without a
// key whose kind is OBJECT (a record) or ENTRIES (a list record).
using tl_layout = tl_field;

// ---- the metric series -------------------------------------------------------
// What the metrics text (teralune_metrics) says of a record: a table per
// record of the series it writes, beside its field table. Each series is a
// gauge of a family (its HELP and TYPE before its first sample); the text
// writes the series of every module in the order of their ranks.
enum class tl_series_kind : uint8_t {
    INFO,           // 1, with text members as labels (one sample per entry of a list)
    COUNT,          // a signed 64-bit member, exact; left out when negative
    HUNDREDTHS,     // a signed 64-bit member of hundredths, as a number; left out when negative
    COUNTS_BY_NAME, // an array of signed 64-bit counts, one sample each, labelled by names
};

// An INFO sample's condition on a bool member of the record.
enum class tl_series_when : uint8_t { ALWAYS, SET, CLEAR };

struct tl_series_label {
    const char* name = nullptr;
    size_t offset = 0; // a text member; a label that is unknown is left out
};

struct tl_series {
    int rank = 0;
    const char* family = nullptr;
    const char* help = nullptr;
    tl_series_kind kind = tl_series_kind::INFO;
    size_t offset = 0;                      // COUNT, HUNDREDTHS, COUNTS_BY_NAME: the member
    tl_series_label labels[3] = {};         // INFO: the text labels
    const char* index_label = nullptr;      // INFO of a list: the entry's number as this label
    tl_series_when when = tl_series_when::ALWAYS;
    size_t when_offset = 0;                 // the bool member the condition reads
    bool needs_label = false;               // INFO: left out unless a label is known
    const char* const* names = nullptr;     // COUNTS_BY_NAME: the label of each count
    int name_count = 0;
    const char* name_label = nullptr;
};

// A module's series, and what the metrics run to read its record where it
// is not the module's own probe (the processor's identity, without its
// sample).
struct tl_series_table {
    const tl_series* rows;
    size_t count;
    void (*read)(void* record);
};

// Rows of kind STREAM are left out: write_streamed_value writes them.
void write_fields(const tl_table& table, const void* record, tl_document document);
void write_value(const tl_field& field, const void* record, tl_document document);
// The whole document {"key":value} of a record, closed and handed out.
// open is the document's start up to the value: '{"key":', of length n.
const char* write_module_document(const char* open, size_t n, const tl_layout& layout, const void* record);

// The metrics text's numbers: a count in all its digits, and any other
// value exactly (an integer in all its digits, else the fewest significant
// digits that read back as the same double).
void tl_format_metric_count(long long v, char* buf, size_t size);
void tl_format_metric_value(double v, char* buf, size_t size);

// A record whose probe hands the entries of a list to the record's sink as
// it reads them: a list module of any length, or an object with such a list.
template <typename Record>
concept tl_streamed = requires(Record r) { r.sink.add; };

// Runs the probe (run(record)) of a streamed record and writes its value:
// for a STREAM layout the array, each entry as the probe hands it; for an
// object whose table has a STREAM row, its other members first and that
// row last, though the probe hands the entries before the members are
// known (the text is reordered in place: no allocation).
void write_streamed_value(const tl_layout& layout, void* record, tl_entry_sink* sink, void (*run)(void*),
                          tl_document document);

enum class tl_cost : uint8_t { INSTANT, SLEEPS, NETWORK };

// The layout of every module, as the registry names it.
#define TL_DECLARE_LAYOUT(key, export, cost, scope, description, record, probe, layout) extern const tl_layout layout;
TERALUNE_MODULES(TL_DECLARE_LAYOUT)
#undef TL_DECLARE_LAYOUT

#endif
