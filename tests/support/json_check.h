// A strict JSON checker: RFC 8259 syntax, one value, valid UTF-8 throughout.
#pragma once
#include <string>
#include <vector>

// Empty when the text is strict JSON; otherwise what is wrong and where.
// With TERALUNE_DOCUMENT_LOG set, every document checked here (and every
// document a fixture machine hands back) is also appended to that file, one
// a line, for the schema check.
std::string json_error(const std::string& text);

// The member names of the object at the top level, in order, and of the
// object under a top-level key (for the envelope documents).
void record_document(const std::string& text);

std::vector<std::string> json_keys(const std::string& text, const std::string& under = "");
