// The HTTP/1.1 answer as a client reads it: the status line, the headers'
// transfer encoding, and a chunked body joined.
#include <string.h>
#include <strings.h>

#include "http.h"

namespace {

bool starts_with_nocase(const char* s, const char* end, const char* prefix) {
    size_t n = strlen(prefix);
    return static_cast<size_t>(end - s) >= n && strncasecmp(s, prefix, n) == 0;
}

// Whether the headers (the text before the body) say
// "Transfer-Encoding: chunked".
bool is_chunked(const char* headers, const char* end) {
    constexpr char NAME[] = "transfer-encoding:";
    for (const char* line = headers; line < end;) {
        const char* eol = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!eol)
            eol = end;
        if (starts_with_nocase(line, eol, NAME)) {
            for (const char* p = line + sizeof NAME - 1; p < eol; p++)
                if (starts_with_nocase(p, eol, "chunked"))
                    return true;
        }
        line = eol + 1;
    }
    return false;
}

} // namespace

// "HTTP/1.1 404 Not Found": false only for a well-formed status line whose
// code is not 2xx; a text without a status line passes.
bool tl_http_status_ok(const char* text) {
    if (strncmp(text, "HTTP/", 5) != 0)
        return true;
    const char* p = text + 5;
    while ((*p >= '0' && *p <= '9') || *p == '.')
        p++;
    if (*p != ' ')
        return true;
    p++;
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9'))
        return true;
    return p[0] == '2';
}

// "1a\r\n<26 bytes>\r\n0\r\n\r\n": the chunks' data joined in place and
// NUL-terminated; a size line without a hex digit, or data cut short, ends
// the body there.
size_t tl_dechunk(char* body, size_t len) {
    const char* in = body;
    const char* end = body + len;
    size_t out = 0;
    while (in < end) {
        unsigned long long size = 0;
        const char* digits = in;
        while (in < end && tl_hex_digit(*in) >= 0 && size < (1ULL << 40))
            size = size * 16 + static_cast<unsigned>(tl_hex_digit(*in++));
        if (in == digits || size == 0)
            break;
        // Chunk extensions (";name=value") run to the end of the size line.
        const char* eol = static_cast<const char*>(memchr(in, '\n', static_cast<size_t>(end - in)));
        if (!eol)
            break;
        in = eol + 1;
        size_t left = static_cast<size_t>(end - in);
        size_t take = left < size ? left : static_cast<size_t>(size);
        memmove(body + out, in, take);
        out += take;
        in += take;
        if (take < size)
            break;
        if (in < end && *in == '\r')
            in++;
        if (in < end && *in == '\n')
            in++;
    }
    body[out] = '\0';
    return out;
}

// The body is what follows the first blank line, or the whole text when
// there is none; a chunked body is joined before it is read.
char* tl_http_body(char* received, size_t* body_len) {
    char* separator = strstr(received, "\r\n\r\n");
    char* body = separator ? separator + 4 : received;
    *body_len = strlen(body);
    if (separator && is_chunked(received, separator))
        *body_len = tl_dechunk(body, *body_len);
    return body;
}
