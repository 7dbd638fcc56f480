// Shared by the fuzz targets: every target parses outside text into a record
// that starts from its preset, writes the record as the module's document
// and checks that the document is strict, valid UTF-8 JSON with exactly the
// members of its table.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "json_check.h"
#include "document.h"
#include "readers.h"

// The input as a NUL-terminated text, as the probes see a file.
inline std::string input_text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

// Writes the record as the module's document and checks it: strict JSON,
// valid UTF-8, the module's key alone at the top and, for an object, the
// members of its table in their order (an empty optional member left out).
inline void expect_module_document(const char* key, const tl_layout& layout, const void* record) {
    start_document();
    std::string open = std::string("{\"") + key + "\":";
    const char* doc = write_module_document(open.c_str(), open.size(), layout, record);
    if (!doc) {
        fprintf(stderr, "no document\n");
        abort();
    }
    std::string text = doc;
    std::string error = json_error(text);
    if (!error.empty()) {
        fprintf(stderr, "not strict JSON (%s): %s\n", error.c_str(), text.c_str());
        abort();
    }
    std::vector<std::string> members;
    for (size_t i = 0; layout.kind == tl_kind::OBJECT && i < layout.table->count; i++) {
        const tl_field& f = layout.table->rows[i];
        if (f.kind != tl_kind::OPTIONAL_TEXT || static_cast<const char*>(record)[f.offset])
            members.push_back(f.key);
    }
    if (json_keys(text) != std::vector<std::string>{key} ||
        (layout.kind == tl_kind::OBJECT && json_keys(text, key) != members)) {
        fprintf(stderr, "wrong members: %s\n", text.c_str());
        abort();
    }
}

// The same for a record whose probe hands its entries to the writer as it
// reads: run parses the input into the record (its sink set).
inline void expect_streamed_document(const char* key, const tl_layout& layout, void* record, tl_entry_sink* sink,
                                     void (*run)(void*)) {
    if (!start_document())
        abort();
    std::string open = std::string("{\"") + key + "\":";
    tl_json_raw_n(doc(), open.c_str(), open.size());
    write_streamed_value(layout, record, sink, run, OWN_DOCUMENT);
    const char* text = end_module("}");
    if (!text) {
        fprintf(stderr, "no document\n");
        abort();
    }
    std::string error = json_error(text);
    if (!error.empty() || json_keys(text) != std::vector<std::string>{key}) {
        fprintf(stderr, "not a strict document (%s): %s\n", error.c_str(), text);
        abort();
    }
    std::vector<std::string> members;
    for (size_t i = 0; layout.kind == tl_kind::OBJECT && i < layout.table->count; i++)
        members.push_back(layout.table->rows[i].key);
    if (layout.kind == tl_kind::OBJECT && json_keys(text, key) != members) {
        fprintf(stderr, "wrong members: %s\n", text);
        abort();
    }
}

// A line reader over the input, through a buffer of the given size.
struct text_lines {
    std::string text;
    std::vector<char> buf;
    tl_lines lines;
    text_lines(const std::string& t, size_t capacity) : text(t), buf(capacity) {
        tl_lines_from_text(&lines, text.c_str(), buf.data(), capacity);
    }
};
