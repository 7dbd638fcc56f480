// A strict JSON checker: RFC 8259 syntax, one value, valid UTF-8 throughout.
#pragma once
#include <string>
#include <vector>

// Empty when the text is strict JSON; otherwise what is wrong and where.
std::string json_error(const std::string& text);

// The member names of the object at the top level, in order, and of the
// object under a top-level key (for the envelope documents).
std::vector<std::string> json_keys(const std::string& text, const std::string& under = "");
