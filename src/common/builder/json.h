// The JSON text builder: a growable NUL-terminated block and the append
// operations that write compact JSON tokens into it.
#ifndef TERALUNE_JSON_H
#define TERALUNE_JSON_H

#include <stddef.h>
#include <stdint.h>

#include "thread.h"

// Terminates the text with a NUL and hands it out; null when it is damaged.
const char* tl_json_get(tl_json* j);
void tl_json_raw_n(tl_json* j, const char* s, size_t n);
// Inline, so that the length of a literal is known when it is compiled.
inline void tl_json_raw(tl_json* j, const char* s) {
    tl_json_raw_n(j, s, __builtin_strlen(s));
}
void tl_json_str(tl_json* j, const char* s);
// The first n bytes of s as a string: a character that runs past them is
// replaced, as bytes that are no UTF-8 are. s ends with a zero byte, at or
// after them.
void tl_json_str_n(tl_json* j, const char* s, size_t n);
// The text, or "unknown" when it is empty.
void tl_json_istr(tl_json* j, const char* s);
void tl_json_unknown(tl_json* j);
void tl_json_num(tl_json* j, long long v);
void tl_json_unum(tl_json* j, unsigned long long v);
// Hundredths written with exactly two decimals: 7 is "0.07", 100 "1.00".
void tl_json_centi(tl_json* j, long long hundredths);
// Hundredths of 0 to 2^64 - 1, with two decimals.
void tl_json_ucenti(tl_json* j, unsigned long long hundredths);
// Moves the text from middle to the end before the text from `from` to
// middle, in place.
void tl_json_rotate(tl_json* j, size_t from, size_t middle);
void tl_json_dbl(tl_json* j, double x);
void tl_json_key(tl_json* j, const char* k);
void tl_json_kvs(tl_json* j, const char* k, const char* v);
void tl_json_kvn(tl_json* j, const char* k, long long v);
void tl_json_kvns(tl_json* j, const char* k, long long v);
void tl_json_kv2(tl_json* j, const char* k1, long long v1, const char* k2, long long v2);
void tl_json_comma(tl_json* j);
void tl_json_comma_arr(tl_json* j);
void tl_json_obj_open(tl_json* j, const char* k);
void tl_json_obj_close(tl_json* j);
void tl_json_arr_open(tl_json* j, const char* k);
void tl_json_arr_close(tl_json* j);

#endif
