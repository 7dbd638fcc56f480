// The JSON of the geolocation answer: its strings decoded (escapes,
// surrogate pairs, cut on a character boundary) and its members scanned at
// any depth for the three values and a failure.
#include <string.h>

#include "json_scan.h"

namespace {

bool is_json_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}


// The value of the four hex digits at p (after a "\u"); -1 when they are
// not four hex digits.
long hex4(const char* p, const char* end) {
    if (end - p < 4)
        return -1;
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int d = tl_hex_digit(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// A decoded JSON string, cut at its capacity on a character boundary: once a
// character does not fit, nothing more is added.
struct decoded {
    char* text;
    size_t capacity; // bytes of text, without the NUL
    size_t len;
    bool is_full;

    void add(const char* bytes, size_t n) {
        if (is_full || len + n > capacity) {
            is_full = true;
            return;
        }
        memcpy(text + len, bytes, n);
        len += n;
    }

    void add_code_point(unsigned long cp) {
        char b[4];
        size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        static constexpr unsigned char LEAD[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        for (size_t i = n - 1; i > 0; i--) {
            b[i] = static_cast<char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        b[0] = static_cast<char>(LEAD[n] | cp);
        add(b, n);
    }
};

constexpr unsigned long REPLACEMENT = 0xFFFD;
constexpr char SIMPLE_ESCAPES[] = "\"\\/bfnrt";
constexpr char SIMPLE_DECODED[] = "\"\\/\b\f\n\r\t";

// Decodes the "\u" escape whose hex digits start at p; a surrogate pair is
// one character, a lone surrogate U+FFFD. The position after it, or null
// when the digits are malformed.
const char* read_unicode_escape(const char* p, const char* end, decoded* out) {
    long cp = hex4(p, end);
    if (cp < 0)
        return nullptr;
    p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        long low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2, end) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        } else {
            cp = static_cast<long>(REPLACEMENT);
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = static_cast<long>(REPLACEMENT);
    }
    out->add_code_point(static_cast<unsigned long>(cp));
    return p;
}

// The JSON string whose opening quote is at p, decoded into out; returns the
// position after its closing quote (or end). is_valid turns false on a
// malformed escape or a missing closing quote; the scan still ends at the
// closing quote, so that it stays in step with the text.
const char* read_string(const char* p, const char* end, decoded* out, bool* is_valid) {
    *is_valid = true;
    p++;
    while (p < end && *p != '"') {
        if (*p != '\\') {
            // A byte that starts no valid character is kept as it is: the
            // document writes it as U+FFFD, as every other text.
            size_t n = tl_utf8_length(reinterpret_cast<const unsigned char*>(p));
            if (n == 0 || p + n > end) {
                out->add(p, 1);
                p++;
            } else {
                out->add(p, n);
                p += n;
            }
            continue;
        }
        char e = p + 1 < end ? p[1] : '\0';
        const char* simple = e ? strchr(SIMPLE_ESCAPES, e) : nullptr;
        p += p + 1 < end ? 2 : 1;
        if (simple) {
            out->add(&SIMPLE_DECODED[simple - SIMPLE_ESCAPES], 1);
            continue;
        }
        const char* after = e == 'u' ? read_unicode_escape(p, end, out) : nullptr;
        if (after)
            p = after;
        else
            *is_valid = false;
    }
    if (p >= end) {
        *is_valid = false;
        return end;
    }
    return p + 1;
}

} // namespace

// The members of a JSON text at any depth: a string followed by ':' is a
// key. The first "query", "country" and "city" keys give their values when
// those are non-empty, well-formed strings, decoded and cut at 63 bytes; an
// "error" key, or a "status" whose value is "fail", marks a failure.
void tl_scan_geo_json(const char* text, size_t len, tl_geo_answer* out) {
    struct wanted {
        const char* key;
        char* field;
        bool is_seen;
    } wanted[] = {{"query", out->ip, false}, {"country", out->country, false}, {"city", out->city, false}};
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        if (*p != '"') {
            p++;
            continue;
        }
        char key_text[16];
        decoded key = {key_text, sizeof key_text - 1, 0, false};
        bool is_valid;
        p = read_string(p, end, &key, &is_valid);
        key_text[key.len] = '\0';
        const char* q = p;
        while (q < end && is_json_blank(*q))
            q++;
        if (q >= end || *q != ':' || !is_valid || key.is_full)
            continue;
        for (q++; q < end && is_json_blank(*q); q++) {
        }
        p = q;
        char value_text[sizeof out->ip];
        decoded value = {value_text, sizeof value_text - 1, 0, false};
        bool has_text = false;
        if (q < end && *q == '"') {
            bool is_value_valid;
            p = read_string(q, end, &value, &is_value_valid);
            has_text = is_value_valid && value.len > 0;
        }
        value_text[value.len] = '\0';
        if (strcmp(key_text, "error") == 0 || (strcmp(key_text, "status") == 0 && strcmp(value_text, "fail") == 0))
            out->is_failure = true;
        for (auto& w : wanted) {
            if (!w.is_seen && strcmp(key_text, w.key) == 0) {
                w.is_seen = true;
                if (has_text)
                    memcpy(w.field, value_text, value.len + 1);
            }
        }
    }
}
