/* The program's one reader of the library's documents: compact, valid JSON
 * as the library writes it, walked in place. */
#include <string.h>

#include "cli.h"

/* Each walker takes a pointer to the start of a token and returns the position just past it, or
   the terminating NUL if the text ends early. json_skip recurses through nested values,
   json_member uses it to step from member to member, and json_text copies out the value found. */
const char* json_string_end(const char* p) {
    for (p++; *p && *p != '"'; p++)
        if (*p == '\\' && p[1])
            p++;
    return *p ? p + 1 : p;
}

const char* json_number_end(const char* p) {
    while (*p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9'))
        p++;
    return p;
}

const char* json_skip(const char* p) {
    if (*p == '"')
        return json_string_end(p);
    if (*p == '{' || *p == '[') {
        char close = *p == '{' ? '}' : ']';
        p++;
        while (*p && *p != close) {
            p = json_skip(p);
            if (*p == ':' || *p == ',')
                p++;
        }
        return *p ? p + 1 : p;
    }
    while (*p && *p != ',' && *p != '}' && *p != ']')
        p++;
    return p;
}

const char* json_member(const char* p, const char* key) {
    if (!p || *p != '{')
        return NULL;
    size_t n = strlen(key);
    p++;
    while (*p == '"') {
        const char* name = p + 1;
        const char* value = json_skip(p) + 1;
        /* Keys compare in their escaped form. In {"ab":1}, value points at 1 and value - 2 at the
           closing quote, giving length 2. */
        if ((size_t)(value - 2 - name) == n && strncmp(name, key, n) == 0)
            return value;
        p = json_skip(value);
        if (*p != ',')
            return NULL;
        p++;
    }
    return NULL;
}

int json_is_unknown(const char* p) {
    /* Nine characters include both quotes, so a longer string starting with unknown does not
       match. */
    return p && strncmp(p, "\"unknown\"", 9) == 0;
}

void json_text(const char* p, char* out, size_t size) {
    size_t n = 0;
    if (p && *p == '"') {
        for (p++; *p && *p != '"' && n + 1 < size; p++) {
            char c = *p;
            if (c == '\\' && p[1]) {
                c = *++p;
                if (c == 'u') {
                    /* Stops on the last hex digit; the outer loop's p++ then moves past it. */
                    for (int i = 0; i < 4 && p[1]; i++)
                        p++;
                    c = '?';
                } else if (c == 'n' || c == 't' || c == 'r' || c == 'b' || c == 'f') {
                    c = ' ';
                }
            }
            out[n++] = c;
        }
    } else if (p) {
        const char* end = json_skip(p);
        /* Literals such as true are copied too; an object or array stops at its bracket, leaving
           out empty. */
        while (p < end && n + 1 < size && *p != '{' && *p != '[')
            out[n++] = *p++;
    }
    out[n] = '\0';
}
