// Shared by the fuzz targets: every target parses outside text into a record,
// writes the record as the module's document and checks that the document
// is strict, valid UTF-8 JSON with exactly the documented members.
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

inline void expect_document(const char* doc, const std::string& envelope, const std::vector<std::string>& members) {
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
    if (json_keys(text) != std::vector<std::string>{envelope} ||
        (!members.empty() && json_keys(text, envelope) != members)) {
        fprintf(stderr, "wrong members: %s\n", text.c_str());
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
