// The JSON text builder: a growable NUL-terminated block and the append
// operations that write compact JSON tokens into it. Output is strict JSON
// and valid UTF-8 whatever bytes the probes found and whatever locale the
// host has set.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame.h"
#include "json.h"

namespace {

constexpr uint64_t FIRST_BLOCK_SIZE = 65536;

bool j_grow(tl_json* j) {
    char* bigger = static_cast<char*>(realloc(j->data, j->capacity * 2));
    if (!bigger)
        return false;
    j->data = bigger;
    j->capacity *= 2;
    return true;
}

// Appends n bytes as if one character at a time: the block doubles whenever
// len + 2 reaches the capacity, and a character that finds no room is dropped
// and marks the document as damaged.
void j_write(tl_json* j, const char* s, size_t n) {
    if (!j->data)
        return;
    while (n > 0) {
        if (j->len + 2 >= j->capacity && !j_grow(j)) {
            j->is_damaged = true;
            s++;
            n--;
            continue;
        }
        size_t room = j->capacity - 2 - j->len;
        size_t take = n < room ? n : room;
        memcpy(j->data + j->len, s, take);
        j->len += take;
        j->data[j->len] = '\0';
        s += take;
        n -= take;
    }
}

void j_putc(tl_json* j, char c) {
    j_write(j, &c, 1);
}

// Decimal digits of v into the end of buf; returns the start.
char* format_ll(long long v, char* buf_end) {
    char* p = buf_end;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    return p;
}

// "%.1f" writes the locale's decimal point, which is not always '.'. The
// rendering is an optional sign, integer digits, the point and one digit, so
// whatever stands between the integer digits and the last digit is the point.
void normalize_decimal_point(char* s) {
    size_t i = s[0] == '-' ? 1 : 0;
    while (s[i] >= '0' && s[i] <= '9')
        i++;
    size_t n = strlen(s);
    if (i >= n)
        return;
    char last = s[n - 1];
    if (last >= '0' && last <= '9' && n - 1 > i) {
        s[i] = '.';
        s[i + 1] = last;
        s[i + 2] = '\0';
    } else {
        s[i] = '\0';
    }
}

} // namespace

void tl_json_init(tl_json* j) {
    j->data = static_cast<char*>(malloc(FIRST_BLOCK_SIZE));
    j->len = 0;
    j->is_damaged = false;
    j->capacity = j->data ? FIRST_BLOCK_SIZE : 0;
    if (j->data)
        j->data[0] = '\0';
}

// A first-size block is emptied and kept: a thread that calls in a loop
// then costs no allocation per document. A grown block goes back, so that a
// thread holds 64 KiB between calls.
void tl_json_reset(tl_json* j) {
    if (j->data && j->capacity == FIRST_BLOCK_SIZE) {
        j->len = 0;
        j->data[0] = '\0';
        j->is_damaged = false;
        return;
    }
    free(j->data);
    tl_json_init(j);
}

void tl_json_free(tl_json* j) {
    free(j->data);
    j->data = nullptr;
    j->len = 0;
    j->capacity = 0;
    j->is_damaged = false;
}

const char* tl_json_get(const tl_json* j) {
    if (!j->data || j->len == 0 || j->is_damaged)
        return nullptr;
    return j->data;
}

void tl_json_raw(tl_json* j, const char* s) {
    j_write(j, s, strlen(s));
}

void tl_json_str(tl_json* j, const char* s) {
    j_putc(j, '"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : "");
    while (*p) {
        // Copy the longest run that needs no escape in one append.
        const unsigned char* run = p;
        for (;;) {
            unsigned char c = *p;
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                p++;
            } else if (c >= 0x80) {
                size_t n = tl_utf8_length(p);
                if (n == 0)
                    break;
                p += n;
            } else {
                break;
            }
        }
        j_write(j, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        unsigned char c = *p;
        if (c == '\0')
            break;
        char esc[8];
        switch (c) {
        case '"': tl_json_raw(j, "\\\""); break;
        case '\\': tl_json_raw(j, "\\\\"); break;
        case 0x08: tl_json_raw(j, "\\b"); break;
        case 0x09: tl_json_raw(j, "\\t"); break;
        case 0x0A: tl_json_raw(j, "\\n"); break;
        case 0x0C: tl_json_raw(j, "\\f"); break;
        case 0x0D: tl_json_raw(j, "\\r"); break;
        default:
            if (c < 0x20) {
                snprintf(esc, sizeof esc, "\\u%04x", c);
                tl_json_raw(j, esc);
            } else {
                tl_json_raw(j, "\\ufffd");
            }
        }
        p++;
    }
    j_putc(j, '"');
}

void tl_json_istr(tl_json* j, const char* s) {
    tl_json_str(j, s && *s ? s : "unknown");
}

void tl_json_num(tl_json* j, long long v) {
    char buf[32];
    char* end = buf + sizeof buf;
    char* start = format_ll(v, end);
    j_write(j, start, static_cast<size_t>(end - start));
}

void tl_json_dbl(tl_json* j, double x) {
    // NaN and the infinities are not JSON numbers.
    if (!__builtin_isfinite(x)) {
        tl_json_str(j, "unknown");
        return;
    }
    char buf[64];
    long long t = x >= -9223372036854775808.0 && x < 9223372036854775808.0
                      ? static_cast<long long>(x)
                      : static_cast<long long>(-9223372036854775807LL - 1);
    if (static_cast<double>(t) == x) {
        char* end = buf + sizeof buf - 2;
        char* start = format_ll(t, end);
        end[0] = '.';
        end[1] = '0';
        j_write(j, start, static_cast<size_t>(end + 2 - start));
        return;
    }
    snprintf(buf, sizeof buf, "%.1f", x);
    normalize_decimal_point(buf);
    tl_json_raw(j, buf);
}

void tl_json_key(tl_json* j, const char* k) {
    tl_json_str(j, k);
    j_putc(j, ':');
}

void tl_json_kvs(tl_json* j, const char* k, const char* v) {
    tl_json_key(j, k);
    tl_json_str(j, v && *v ? v : "unknown");
}

void tl_json_kvn(tl_json* j, const char* k, long long v) {
    tl_json_key(j, k);
    tl_json_num(j, v);
}

void tl_json_kvns(tl_json* j, const char* k, long long v) {
    tl_json_key(j, k);
    if (v < 0)
        tl_json_str(j, "unknown");
    else
        tl_json_num(j, v);
}

void tl_json_kv2(tl_json* j, const char* k1, long long v1, const char* k2, long long v2) {
    tl_json_kvn(j, k1, v1);
    j_putc(j, ',');
    tl_json_kvn(j, k2, v2);
}

void tl_json_comma(tl_json* j) { j_putc(j, ','); }
void tl_json_comma_arr(tl_json* j) { j_putc(j, ','); }

void tl_json_obj_open(tl_json* j, const char* k) {
    tl_json_key(j, k);
    j_putc(j, '{');
}

void tl_json_obj_close(tl_json* j) { j_putc(j, '}'); }

void tl_json_arr_open(tl_json* j, const char* k) {
    tl_json_key(j, k);
    j_putc(j, '[');
}

void tl_json_arr_close(tl_json* j) { j_putc(j, ']'); }
