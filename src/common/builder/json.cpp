// The JSON text builder: a growable NUL-terminated block and the append
// operations that write compact JSON tokens into it. Output is strict JSON
// and valid UTF-8 whatever bytes the probes found and whatever locale the
// host has set.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "frame.h"
#include "json.h"

namespace {


bool j_grow(tl_json* j) {
    char* bigger = static_cast<char*>(realloc(j->data, j->capacity * 2));
    if (!bigger)
        return false;
    j->data = bigger;
    j->capacity *= 2;
    return true;
}

// The slow path of an append: as if one character at a time, the block
// doubles whenever len + 2 reaches the capacity, and a character that finds
// no room is dropped and marks the document as damaged.
__attribute__((noinline)) void j_write_growing(tl_json* j, const char* s, size_t n) {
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
        s += take;
        n -= take;
    }
}

// n bytes, at least one Word and at most two, as a Word from the start and
// a Word from the end (they overlap in the middle).
template <typename Word>
inline void copy_both_ends(char* to, const char* s, size_t n) {
    Word head, tail;
    memcpy(&head, s, sizeof head);
    memcpy(&tail, s + n - sizeof tail, sizeof tail);
    memcpy(to, &head, sizeof head);
    memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Appends n bytes: one test of the room and one copy while the block has
// room, which is every time but when it must grow. The text is
// NUL-terminated once, when it is handed out.
inline void j_write(tl_json* j, const char* s, size_t n) {
    if (__builtin_expect(j->len + n + 2 <= j->capacity, 1)) {
        char* to = j->data + j->len;
        // Most pieces are a few bytes: no call for those, and two copies
        // that may overlap in the middle instead of a loop.
        if (n >= 16) {
            memcpy(to, s, n);
        } else if (n >= 8) {
            copy_both_ends<uint64_t>(to, s, n);
        } else if (n >= 4) {
            copy_both_ends<uint32_t>(to, s, n);
        } else {
            for (size_t i = 0; i < n; i++)
                to[i] = s[i];
        }
        j->len += n;
        return;
    }
    j_write_growing(j, s, n);
}

inline void j_putc(tl_json* j, char c) {
    if (__builtin_expect(j->len + 3 <= j->capacity, 1)) {
        j->data[j->len++] = c;
        return;
    }
    j_write_growing(j, &c, 1);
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

const char* tl_json_get(tl_json* j) {
    if (!j->data || j->len == 0 || j->is_damaged)
        return nullptr;
    j->data[j->len] = '\0';
    return j->data;
}

void tl_json_raw_n(tl_json* j, const char* s, size_t n) {
    j_write(j, s, n);
}

namespace {

// The escape of a byte that cannot stand as it is: a quote, a backslash, a
// control byte, or a byte that starts no valid UTF-8 character.
void write_escape(tl_json* j, unsigned char c) {
    switch (c) {
    case '"': j_write(j, "\\\"", 2); break;
    case '\\': j_write(j, "\\\\", 2); break;
    case 0x08: j_write(j, "\\b", 2); break;
    case 0x09: j_write(j, "\\t", 2); break;
    case 0x0A: j_write(j, "\\n", 2); break;
    case 0x0C: j_write(j, "\\f", 2); break;
    case 0x0D: j_write(j, "\\r", 2); break;
    default:
        if (c < 0x20) {
            static constexpr char HEX[] = "0123456789abcdef";
            char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
            j_write(j, esc, sizeof esc);
        } else {
            j_write(j, "\\ufffd", 6);
        }
    }
}

// The bytes that may need an escape: control bytes, the quote, the
// backslash and every byte of 0x80 or more (checked as UTF-8).
constexpr struct escape_table {
    bool at[256];
    constexpr escape_table() : at() {
        for (int c = 0; c < 256; c++)
            at[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    }
    constexpr bool operator[](unsigned char c) const { return at[c]; }
} NEEDS_A_LOOK;

// The first byte at or after i that may need an escape (a quote, a
// backslash, a control byte or a byte of 0x80 or more), sixteen bytes at a
// time; n when there is none.
inline size_t next_special(const unsigned char* p, size_t i, size_t n) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A signed compare: bytes of 0x80 and more are negative, below 0x20.
        __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask)
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; i++)
        if (NEEDS_A_LOOK[p[i]])
            return i;
    return n;
}

} // namespace

void tl_json_str(tl_json* j, const char* s) {
    s = s ? s : "";
    tl_json_str_n(j, s, strlen(s));
}

void tl_json_str_n(tl_json* j, const char* s, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    j_putc(j, '"');
    // Runs that need no escape, valid UTF-8 included, go in one copy each.
    size_t run = 0;
    for (size_t i = next_special(p, 0, n); i < n; i = next_special(p, i, n)) {
        if (p[i] >= 0x80) {
            size_t len = tl_utf8_length(p + i);
            if (len && len <= n - i) {
                i += len;
                continue;
            }
        }
        j_write(j, reinterpret_cast<const char*>(p + run), i - run);
        write_escape(j, p[i]);
        run = ++i;
    }
    j_write(j, reinterpret_cast<const char*>(p + run), n - run);
    j_putc(j, '"');
}

void tl_json_unknown(tl_json* j) {
    j_write(j, "\"unknown\"", 9);
}

void tl_json_istr(tl_json* j, const char* s) {
    if (s && *s)
        tl_json_str(j, s);
    else
        tl_json_unknown(j);
}

void tl_json_num(tl_json* j, long long v) {
    char buf[32];
    char* end = buf + sizeof buf;
    char* start = format_ll(v, end);
    j_write(j, start, static_cast<size_t>(end - start));
}

void tl_json_unum(tl_json* j, unsigned long long v) {
    char buf[32];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    j_write(j, p, static_cast<size_t>(buf + sizeof buf - p));
}

void tl_json_centi(tl_json* j, long long hundredths) {
    char buf[32];
    char* end = buf + sizeof buf;
    long long whole = hundredths / 100, part = hundredths % 100;
    if (part < 0)
        part = -part;
    end[-1] = static_cast<char>('0' + part % 10);
    end[-2] = static_cast<char>('0' + part / 10);
    end[-3] = '.';
    char* start = format_ll(whole, end - 3);
    if (hundredths < 0 && whole == 0)
        *--start = '-';
    j_write(j, start, static_cast<size_t>(end - start));
}

void tl_json_ucenti(tl_json* j, unsigned long long hundredths) {
    char buf[32];
    char* p = buf + sizeof buf;
    unsigned long long part = hundredths % 100, whole = hundredths / 100;
    *--p = static_cast<char>('0' + part % 10);
    *--p = static_cast<char>('0' + part / 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    j_write(j, p, static_cast<size_t>(buf + sizeof buf - p));
}

namespace {
void reverse(char* a, char* b) {
    while (a < b && a < --b) {
        char c = *a;
        *a++ = *b;
        *b = c;
    }
}
} // namespace

// Where the shorter of the two parts fits in this, it is set aside and the
// longer one moved once; otherwise three reversals.
constexpr size_t ROTATE_ASIDE = 1024;

void tl_json_rotate(tl_json* j, size_t from, size_t middle) {
    if (!j->data || from > middle || middle > static_cast<size_t>(j->len))
        return;
    char* d = j->data;
    size_t head = middle - from, tail = static_cast<size_t>(j->len) - middle;
    char aside[ROTATE_ASIDE];
    if (tail <= sizeof aside) {
        memcpy(aside, d + middle, tail);
        memmove(d + from + tail, d + from, head);
        memcpy(d + from, aside, tail);
    } else if (head <= sizeof aside) {
        memcpy(aside, d + from, head);
        memmove(d + from, d + middle, tail);
        memcpy(d + from + tail, aside, head);
    } else {
        reverse(d + from, d + middle);
        reverse(d + middle, d + j->len);
        reverse(d + from, d + j->len);
    }
}

void tl_json_dbl(tl_json* j, double x) {
    // NaN and the infinities are not JSON numbers.
    if (!__builtin_isfinite(x)) {
        tl_json_unknown(j);
        return;
    }
    // The largest double has 309 digits before the point.
    char buf[320];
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
        tl_json_unknown(j);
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
