/* teralune: prints the whole report, or the documents of the modules named on
 * the command line, one per line. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modules.h"
#include "teralune.h"

enum cost { INSTANT, SLEEPS, NETWORK, SLEEPS_AND_NETWORK };

struct module {
    const char* name;
    const char* (*document)(void);
    enum cost cost;
    const char* description;
};

#define CLI_MODULE(key, export, cost, description, record, probe, layout) {#key, export, cost, description},

static const struct module MODULES[] = {
    {"all", teralune_get_all, SLEEPS_AND_NETWORK, "every module in one document"},
    TERALUNE_MODULES(CLI_MODULE)
    {"version", teralune_version, INSTANT, "library version (text)"},
    {"last_error", teralune_last_error, INSTANT, "this thread's last error message (text)"},
};

#define MODULE_COUNT (sizeof MODULES / sizeof MODULES[0])

#ifndef TERALUNE_GEOIP_HOST
#error "TERALUNE_GEOIP_HOST names the geolocation endpoint host the library was built with"
#endif

/* The library's rule: an empty host at build time, or TERALUNE_GEOIP_HOST
 * set to the empty string, switches the public IP lookup off. */
static int is_lookup_enabled(void) {
    const char* host = getenv("TERALUNE_GEOIP_HOST");
    return TERALUNE_GEOIP_HOST[0] != '\0' && (!host || host[0]);
}

static const char* cost_text(enum cost cost) {
    static const char* const COSTS[] = {"instant", "sleeps 200 ms", "network", "sleeps 200 ms, network"};
    if (!is_lookup_enabled() && cost == NETWORK)
        return "disabled";
    if (!is_lookup_enabled() && cost == SLEEPS_AND_NETWORK)
        return COSTS[SLEEPS];
    return COSTS[cost];
}

static const struct module* find_module(const char* name) {
    for (size_t i = 0; i < MODULE_COUNT; i++) {
        if (strcmp(MODULES[i].name, name) == 0)
            return &MODULES[i];
    }
    return NULL;
}

/* "logo" takes the next argument as its name unless that is a module or an
 * option. */
static int takes_logo_name(int argc, char** argv, int i) {
    return i + 1 < argc && argv[i + 1][0] != '-' && strcmp(argv[i + 1], "logo") != 0 && !find_module(argv[i + 1]);
}

static void print_names(FILE* out) {
    for (size_t i = 0; i < MODULE_COUNT; i++)
        fprintf(out, "%s ", MODULES[i].name);
    fputs("logo\n", out);
}

static void usage(FILE* out) {
    fputs("usage: teralune [--pretty] [MODULE... | logo [NAME]]\n"
          "       teralune --list | --help | --version\n"
          "Without a module, prints the whole report. Each document is one line of\n"
          "JSON; --pretty indents it for reading.\n"
          "modules: ",
          out);
    print_names(out);
}

static void indent(int depth) {
    putchar('\n');
    for (int i = 0; i < depth; i++)
        fputs("  ", stdout);
}

/* Re-indents compact JSON: two spaces a level, one member a line. */
static void print_pretty(const char* s) {
    int depth = 0;
    int is_in_string = 0;
    for (const char* p = s; *p; p++) {
        char c = *p;
        if (is_in_string) {
            putchar(c);
            if (c == '\\' && p[1])
                putchar(*++p);
            else if (c == '"')
                is_in_string = 0;
            continue;
        }
        switch (c) {
        case '"':
            is_in_string = 1;
            putchar(c);
            break;
        case '{':
        case '[':
            putchar(c);
            if (p[1] == '}' || p[1] == ']') {
                putchar(*++p);
                break;
            }
            indent(++depth);
            break;
        case '}':
        case ']':
            indent(--depth);
            putchar(c);
            break;
        case ',':
            putchar(c);
            indent(depth);
            break;
        case ':':
            fputs(": ", stdout);
            break;
        default:
            putchar(c);
        }
    }
    putchar('\n');
}

static int print_document(const char* name, const char* text, int is_json, int pretty) {
    if (!text) {
        fprintf(stderr, "teralune: %s: out of memory\n", name);
        return 1;
    }
    if (is_json && pretty)
        print_pretty(text);
    else
        puts(text);
    return 0;
}

static int finish(int status) {
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("teralune: cannot write the output\n", stderr);
        return 1;
    }
    return status;
}

int main(int argc, char** argv) {
    /* A closed pipe shows up as a write error, not as a signal. */
    signal(SIGPIPE, SIG_IGN);
    int pretty = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return finish(0);
        }
        if (strcmp(arg, "--version") == 0) {
            printf("teralune %s\n", teralune_version());
            return finish(0);
        }
        if (strcmp(arg, "--list") == 0) {
            for (size_t m = 0; m < MODULE_COUNT; m++)
                printf("%-14s %-23s %s\n", MODULES[m].name, cost_text(MODULES[m].cost), MODULES[m].description);
            printf("%-14s %-23s %s\n", "logo [NAME]", cost_text(INSTANT), "ASCII-art logo (text)");
            puts("The public IP lookup is switched off by TERALUNE_GEOIP_HOST= (empty) in the environment.");
            return finish(0);
        }
        if (strcmp(arg, "--pretty") == 0) {
            pretty = 1;
            continue;
        }
        if (strcmp(arg, "logo") == 0) {
            i += takes_logo_name(argc, argv, i);
            continue;
        }
        if (arg[0] == '-' || !find_module(arg)) {
            fprintf(stderr, "teralune: unknown module or option '%s'\nvalid modules: ", arg);
            print_names(stderr);
            fputs("see teralune --help\n", stderr);
            return 2;
        }
    }
    int status = 0;
    int printed = 0;
    for (int i = 1; i < argc && status == 0; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--pretty") == 0)
            continue;
        printed = 1;
        if (strcmp(arg, "logo") == 0) {
            const char* name = takes_logo_name(argc, argv, i) ? argv[++i] : NULL;
            puts(teralune_logo(name));
            continue;
        }
        const struct module* m = find_module(arg);
        int is_json = m->document != teralune_version && m->document != teralune_last_error;
        status = print_document(arg, m->document(), is_json, pretty);
    }
    if (!printed)
        status = print_document("all", teralune_get_all(), 1, pretty);
    return finish(status);
}
