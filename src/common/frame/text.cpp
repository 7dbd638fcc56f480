// The frame's text helpers: UTF-8 lengths and cuts, bounded copies,
// trimming, the "unknown" default and numbers. They touch no file.
#include <stdlib.h>
#include <string.h>

#include "frame.h"

// Checks and edits NUL-terminated text a byte at a time, and turns decimal and hexadecimal text
// into numbers. Filling an empty field goes through the bounded copy, which asks the cut helper
// for a character boundary when the text doesn't fit. The length check validates a whole
// character, while the cut looks only at the lead byte and how many bytes it calls for. Apart from
// the duplicate, which is allocated, results land in the caller's own storage.
size_t tl_utf8_length(const unsigned char* s) {
    unsigned char c = s[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c < 0x80)
        return c ? 1 : 0;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        // The tests run left to right and a NUL fails each one, so a sequence cut short is never
        // read past its terminator.
        return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
    }
    return 0;
}

bool tl_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t tl_utf8_cut(const char* s, size_t n) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    size_t start = n;
    // Back over at most three continuation bytes to the byte that leads them.
    while (start > 0 && n - start < 3 && (u[start - 1] & 0xC0) == 0x80)
        start--;
    if (start == 0)
        return n;
    unsigned char lead = u[start - 1];
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For the bytes 61 C3 A9 and n = 2, the lead C3 at index 1 needs two bytes; 1 + 2 exceeds 2,
    // so the cut moves back to 1.
    return lead >= 0xC0 && start - 1 + need > n ? start - 1 : n;
}

void tl_copy(char* field, size_t size, const char* s) {
    if (size == 0)
        return;
    size_t n = strnlen(s, size - 1);
    if (s[n] != '\0')
        n = tl_utf8_cut(s, n);
    memmove(field, s, n);
    field[n] = '\0';
}

void tl_trim(char* s) {
    if (!s)
        return;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
    size_t lead = 0;
    while (s[lead] == ' ' || s[lead] == '\t')
        lead++;
    // The extra 1 moves the NUL along with the text.
    if (lead)
        memmove(s, s + lead, n - lead + 1);
}

void tl_ensure(char* field, size_t size) {
    if (field && field[0] == '\0')
        tl_copy(field, size, "unknown");
}


long long tl_parse_ll(const char* s) {
    return s ? strtoll(s, nullptr, 10) : -1;
}

bool tl_scan_figure(const char** p, tl_count* figure, bool is_signed) {
    const char* q = *p;
    while (tl_is_blank(*q))
        q++;
    bool is_negative = is_signed && *q == '-';
    if (is_signed && (*q == '-' || *q == '+'))
        q++;
    if (*q < '0' || *q > '9')
        return false;
    unsigned long long v = 0;
    bool is_overflow = false;
    // The loop runs on after an overflow, so that *p ends up past the whole figure.
    for (; *q >= '0' && *q <= '9'; q++)
        is_overflow |= __builtin_mul_overflow(v, 10ULL, &v) ||
                       __builtin_add_overflow(v, static_cast<unsigned long long>(*q - '0'), &v);
    figure->value = is_overflow ? ~0ULL : is_negative ? 0ULL - v : v;
    figure->is_known = !is_overflow && !is_negative;
    *p = q;
    return true;
}

double tl_parse_dbl(const char* s) {
    return s ? strtod(s, nullptr) : -1.0;
}


char* tl_strdup(const char* s) {
    if (!s)
        s = "";
    // Null was replaced by an empty text above, so a null result means only that malloc failed.
    // The caller frees the copy.
    size_t n = strlen(s) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, s, n);
    return copy;
}

int tl_hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
