// The calling thread's document, the module envelope and the field tables
// that write each record, shared by the per-module exports and the whole
// report.
#ifndef TERALUNE_DOCUMENT_H
#define TERALUNE_DOCUMENT_H

#include "json.h"
#include "records.h"

#define TL_EXPORT extern "C"

extern __thread tl_json tl_j;

// Releases the thread's previous document and takes a fresh block.
void start_document();
void begin_module(const char* name);
void begin_module_arr(const char* name);
// Writes the closing text, empties the error slot and hands out the text.
const char* end_module(const char* close);

enum class tl_kind : uint8_t {
    TEXT,              // text, "unknown" when empty
    INT_OR_UNKNOWN,    // signed 64-bit, "unknown" when negative
    INT,               // signed 64-bit as it stands
    DOUBLE_OR_UNKNOWN, // double, "unknown" when negative
    DOUBLE,            // double as it stands
    INT32,             // signed 32-bit as it stands
};

// Which document a table writes: a module's own, or its section of the
// whole report, which leaves out the rows marked as its own only.
enum tl_document { OWN_DOCUMENT, REPORT_SECTION };

struct tl_field {
    const char* key;
    tl_kind kind;
    size_t offset;
    bool is_own_document_only;
};

struct tl_table {
    const tl_field* rows;
    size_t count;
};

void write_fields(const tl_table& table, const void* record, tl_document document);
// The entries of a list record, each an object written by its entry table,
// inside one pair of brackets that the caller writes.
void write_entries(const tl_table& table, const void* entries, size_t entry_size, int32_t count);
// Members that fit no kind of the tables.
void write_cpu(const tl_cpu_info* cpu, tl_document document);
void write_network(const tl_net_info* net);
// The three values; the module's own document adds the thread's error
// message when the lookup left one.
void write_public_ip(const tl_public_ip_info* info, tl_document document);

extern const tl_table os_fields;
extern const tl_table kernel_fields;
extern const tl_table host_fields;
extern const tl_table uptime_fields;
extern const tl_table boot_time_fields;
extern const tl_table packages_fields;
extern const tl_table shell_fields;
extern const tl_table resolution_fields;
extern const tl_table desktop_fields;
extern const tl_table terminal_fields;
extern const tl_table terminal_font_fields;
extern const tl_table locale_fields;
extern const tl_table user_fields;
extern const tl_table process_count_fields;
extern const tl_table cpu_temp_fields;
extern const tl_table memory_fields;
extern const tl_table swap_fields;
extern const tl_table disk_entry_fields;
extern const tl_table gpu_entry_fields;
extern const tl_table battery_entry_fields;

#endif
