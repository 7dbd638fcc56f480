/* The program's views beyond the documents. */
#ifndef TERALUNE_CLI_H
#define TERALUNE_CLI_H

#include <stddef.h>

enum cost { INSTANT, SLEEPS, NETWORK, SLEEPS_AND_NETWORK };
/* A fact of the machine, or of the calling process and its session. */
enum scope { MACHINE, SESSION };

struct module {
    const char* name;
    const char* (*document)(void);
    enum cost cost;
    enum scope scope;
    const char* description;
    int is_module; /* a module of the registry, which --object takes */
};

/* The reader of the library's documents (compact, valid JSON), in place:
 * the end of the string at p (its opening quote), of the number at p and of
 * any value at p; the value of member key of the object at p, or NULL;
 * whether the value at p is the documents' "unknown"; the value at p as
 * text: a string unescaped (a \u escape becomes '?'), a number as it
 * stands, "" for anything else or a missing value. */
const char* json_string_end(const char* p);
const char* json_number_end(const char* p);
const char* json_skip(const char* p);
const char* json_member(const char* p, const char* key);
int json_is_unknown(const char* p);
void json_text(const char* p, char* out, size_t size);

/* Prints the summary for people; with_public_ip adds the public address. */
int print_summary(int with_public_ip);

/* Whether the text is valid UTF-8 (no overlong form, surrogate or code point
 * beyond U+10FFFF), as JSON text must be. */
int is_utf8(const char* s);

/* One JSON object of module documents, each module once in the order first
 * named: the modules given (count of them), or without any every instant
 * module of the machine, and with with_session those of the session too;
 * under wrap when given. Typed, "unknown" is null, the flags are booleans
 * and the documented sentinels null. 0, or 1 when a document could not be
 * had. */
int print_object(const struct module* const* modules, int count, const struct module* all, int all_count,
                 const char* wrap, int with_session, int is_typed);

#endif
