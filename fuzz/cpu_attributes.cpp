// The first processor's cache sizes and cpufreq frequencies: each value is
// the one a plain reading of the text gives (digits, a K, M or G suffix,
// blanks around), computed here without overflow, or -1 for any other text
// and any value past 64 bits.
#include <ctype.h>
#include <string.h>

#include "fuzz.h"
#include "cpu/cpu.h"

namespace {

// The digits of the text between blanks, and what follows them; false
// where there are none or they pass 2^63 - 1.
bool digits(const char* text, long long* value, const char** rest) {
    while (*text && strchr(" \t\n\v\f\r", *text))
        text++;
    unsigned __int128 v = 0;
    const char* p = text;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > 9223372036854775807ULL)
            return false;
    }
    *value = static_cast<long long>(v);
    *rest = p;
    return p != text;
}

bool only_blanks(const char* p) {
    return strspn(p, " \t\n\v\f\r") == strlen(p);
}

long long expected_size(const char* text) {
    long long v;
    const char* rest;
    if (!digits(text, &v, &rest))
        return -1;
    int shift = *rest == 'K' ? 10 : *rest == 'M' ? 20 : *rest == 'G' ? 30 : 0;
    if (!only_blanks(rest + (shift != 0)))
        return -1;
    unsigned __int128 bytes = static_cast<unsigned __int128>(v) << shift;
    return bytes > 9223372036854775807ULL ? -1 : static_cast<long long>(bytes);
}

long long expected_mhz(const char* text) {
    long long khz;
    const char* rest;
    if (!digits(text, &khz, &rest) || !only_blanks(rest) || khz == 0)
        return -1;
    return static_cast<long long>((static_cast<unsigned __int128>(khz) + 500) / 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    long long bytes = tl_parse_cache_size(text.c_str()), mhz = tl_parse_khz_as_mhz(text.c_str());
    if (bytes != expected_size(text.c_str()) || mhz != expected_mhz(text.c_str())) {
        fprintf(stderr, "size %lld (expected %lld), speed %lld (expected %lld)\n", bytes,
                expected_size(text.c_str()), mhz, expected_mhz(text.c_str()));
        abort();
    }
    return 0;
}
