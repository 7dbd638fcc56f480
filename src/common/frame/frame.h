// What every layer shares and that touches no file: the calling thread's
// error slot and the text helpers (bounded copies on character boundaries,
// trimming, numbers).
#ifndef TERALUNE_FRAME_H
#define TERALUNE_FRAME_H

#include <stddef.h>
#include <stdint.h>

// ---- error slot ----------------------------------------------------------

void tl_set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* tl_get_error(void);
void tl_clear_error(void);

// ---- text ----------------------------------------------------------------

// Length of the valid UTF-8 character at s (1 to 4) in a NUL-terminated
// text, or 0 at the NUL and where the bytes start no valid character: stray
// continuation bytes, overlong forms, surrogates, code points above
// U+10FFFF and sequences cut short.
size_t tl_utf8_length(const unsigned char* s);
// Where a text of at least n bytes may be cut at n or before without ending
// inside a UTF-8 character: n, or the start of the character that n splits.
size_t tl_utf8_cut(const char* s, size_t n);
// Bounded "%s" copy: at most size - 1 bytes and a NUL; a text that is cut
// loses a character cut short whole.
void tl_copy(char* field, size_t size, const char* s);
// The C library's white space: space, tab, line feed, vertical tab, form
// feed, carriage return.
bool tl_is_blank(char c);
void tl_trim(char* s);
// An empty field becomes "unknown".
void tl_ensure(char* field, size_t size);
long long tl_parse_ll(const char* s);
// A counter of the kernel's 64-bit width: every value from 0 to 2^64 - 1
// exactly, or unknown (not given, or a figure beyond 64 bits).
struct tl_count {
    unsigned long long value = 0;
    bool is_known = false; // a count starts unknown
};
constexpr tl_count TL_NO_COUNT = {0, false};
// A decimal figure at *p after blanks, as the C library's "%llu" reads it:
// with is_signed an optional sign ("-5" is 2^64 - 5), without one none; a
// figure beyond 64 bits is the largest one. As a count, a negative figure
// or one beyond 64 bits is unknown. Moves *p past it; false, *p unmoved,
// when there is none.
bool tl_scan_figure(const char** p, tl_count* figure, bool is_signed);
double tl_parse_dbl(const char* s);
// The value of a hexadecimal digit, or -1.
int tl_hex_digit(char c);
char* tl_strdup(const char* s);

#endif
