/* The --object view: module documents as one JSON object, for configuration
 * tools' facts, and its typed form, whose mapping the build makes from the
 * field tables (typed_table.h, as python/teralune/typed.json for the Python
 * package). */
#define _GNU_SOURCE
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli.h"
#include "typed_table.h"

/* Writes text as a JSON string. */
static void print_json_string(const char* s) {
    putchar('"');
    for (const unsigned char* p = (const unsigned char*)s; *p; p++) {
        /* The pointer is unsigned so that bytes of UTF-8 text, 0x80 and above, do not compare as
           less than 0x20 and pass through unchanged. */
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20)
            printf("\\u%04x", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

int is_utf8(const char* s) {
    for (const unsigned char* p = (const unsigned char*)s; *p;) {
        unsigned char c = *p;
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        /* The second byte's range excludes overlong forms, surrogates and
         * code points beyond U+10FFFF. */
        unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        if (n == 0 || (n > 1 && (p[1] < lo || p[1] > hi)))
            return 0;
        for (size_t k = 2; k < n; k++)
            if ((p[k] & 0xC0) != 0x80)
                return 0;
        p += n;
    }
    return 1;
}

/* The key points into the document and has no terminator, so the lengths must agree before the
   bytes are compared; a mere prefix of a flag's name does not match. */
static int is_flag(const char* key, size_t n) {
    for (size_t i = 0; i < sizeof TYPED_FLAGS / sizeof TYPED_FLAGS[0]; i++)
        if (strlen(TYPED_FLAGS[i]) == n && memcmp(TYPED_FLAGS[i], key, n) == 0)
            return 1;
    return 0;
}

/* Whether the number text is the module's documented "no value" for the
 * member; compared in the C locale, whatever the program's. */
static int is_sentinel(const char* module, const char* key, size_t key_len, const char* number) {
    static locale_t c_locale;
    /* Made at the first call and kept until exit. If newlocale fails, no number counts as a
       sentinel and print_typed writes it as it stands. */
    if (!c_locale)
        c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    for (size_t i = 0; i < sizeof TYPED_SENTINELS / sizeof TYPED_SENTINELS[0]; i++) {
        const struct typed_sentinel* s = &TYPED_SENTINELS[i];
        if (strcmp(s->module, module) == 0 && strlen(s->member) == key_len && memcmp(s->member, key, key_len) == 0 &&
            c_locale && strtod_l(number, NULL, c_locale) == s->value)
            return 1;
    }
    return 0;
}

/* The module's value (compact JSON, as the library writes it) with the
 * typed mapping: the last key read decides what a value is. */
static void print_typed(const char* module, const char* value, size_t n) {
    const char* end = value + n;
    const char* key = "";
    size_t key_len = 0;
    for (const char* p = value; p < end;) {
        if (*p == '"') {
            const char* after = json_string_end(p);
            if (after > end)
                after = end;
            if (after < end && *after == ':') {
                key = p + 1;
                key_len = (size_t)(after - p - 2);
                fwrite(p, 1, (size_t)(after - p), stdout);
            } else if (json_is_unknown(p)) {
                fputs("null", stdout);
            } else {
                fwrite(p, 1, (size_t)(after - p), stdout);
            }
            p = after;
        } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
            const char* q = json_number_end(p);
            if (q > end)
                q = end;
            char number[64];
            size_t len = (size_t)(q - p) < sizeof number - 1 ? (size_t)(q - p) : sizeof number - 1;
            memcpy(number, p, len);
            number[len] = '\0';
            if (is_flag(key, key_len) && (strcmp(number, "0") == 0 || strcmp(number, "1") == 0))
                fputs(number[0] == '1' ? "true" : "false", stdout);
            else if (is_sentinel(module, key, key_len, number))
                fputs("null", stdout);
            else
                fwrite(p, 1, (size_t)(q - p), stdout);
            p = q;
        } else {
            putchar(*p++);
        }
    }
}

/* A module document {"key":VALUE} written as the member "key":VALUE. */
static int print_member(const struct module* m, int is_first, int is_typed) {
    const char* doc = m->document();
    if (!doc) {
        fprintf(stderr, "teralune: %s: out of memory\n", m->name);
        return 1;
    }
    size_t n = strlen(doc);
    /* Written after the check for NULL, so a module that fails leaves no stray comma behind. */
    if (!is_first)
        putchar(',');
    const char* value = strchr(doc, ':');
    if (!is_typed || !value || n < 2) {
        fwrite(doc + 1, 1, n >= 2 ? n - 2 : 0, stdout);
        return 0;
    }
    /* For {"a":5}, n is 7 and value now stands at index 5: the first write gives the 4 bytes "a":
       and print_typed gets 7 - 1 - 5 = 1 byte, the 5 without the closing brace. */
    value++;
    fwrite(doc + 1, 1, (size_t)(value - doc - 1), stdout);
    print_typed(m->name, value, (size_t)(doc + n - 1 - value));
    return 0;
}

/* With count 0 the modules are picked from all; otherwise the named ones are written in the order
   given. A wrap of "facts" nests the result as {"facts":{...}}. The first failure stops the loops
   and its status is returned. */
int print_object(const struct module* const* modules, int count, const struct module* all, int all_count,
                 const char* wrap, int with_session, int is_typed) {
    int status = 0;
    if (wrap) {
        fputs("{", stdout);
        print_json_string(wrap);
        putchar(':');
    }
    putchar('{');
    int is_first = 1;
    for (int i = 0; count == 0 && i < all_count && status == 0; i++) {
        const struct module* m = &all[i];
        if (m->cost != INSTANT || !m->is_module || (m->scope == SESSION && !with_session))
            continue;
        status = print_member(m, is_first, is_typed);
        is_first = 0;
    }
    for (int i = 0; i < count && status == 0; i++) {
        int is_repeat = 0;
        /* The pointers lead into one table, so equal pointers mean the same module. Skipping
           repeats keeps each key single in the object. */
        for (int k = 0; k < i && !is_repeat; k++)
            is_repeat = modules[k] == modules[i];
        if (is_repeat)
            continue;
        status = print_member(modules[i], is_first, is_typed);
        is_first = 0;
    }
    /* The braces are closed after a failure too; a failed module has written nothing, so the
       members before it still form a complete object. */
    fputs(wrap ? "}}\n" : "}\n", stdout);
    return status;
}
