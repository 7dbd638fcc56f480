/* teralune: prints the whole report, or the documents of the modules named on
 * the command line, one per line; or the modules as one object (facts for
 * configuration tools), the metrics text, or a summary for people. */
#include <errno.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue_text.h"
#include "cli.h"

#include "modules.h"
#include "teralune.h"

/* Turns one TERALUNE_MODULES entry into a row of MODULES: #key makes the name a string, record,
   probe and layout are dropped, and the trailing 1 sets is_module. */
#define CLI_MODULE(key, export, cost, scope, description, record, probe, layout) \
    {#key, export, cost, scope, description, 1},

/* The one table behind name lookup, --list and the help text. The rows written by hand end in 0:
   they can be asked for as documents, but --object refuses them because is_module is not set. */
static const struct module MODULES[] = {
    {"all", teralune_get_all, SLEEPS_AND_NETWORK, MACHINE, "every module in one document", 0},
    TERALUNE_MODULES(CLI_MODULE)
    {"version", teralune_version, INSTANT, MACHINE, "library version (text)", 0},
    {"last_error", teralune_last_error, INSTANT, MACHINE, "this thread's last error message (text)", 0},
};

#define MODULE_COUNT (sizeof MODULES / sizeof MODULES[0])

#ifndef TERALUNE_GEOIP_HOST
#error "TERALUNE_GEOIP_HOST names the geolocation endpoint host the library was built with"
#endif

/* The library's rule: an empty host at build time, or TERALUNE_GEOIP_HOST
 * set to the empty string, switches the public IP lookup off. */
static int is_lookup_enabled(void) {
    /* An unset variable leaves the built-in host in force, while one set to "" disables the
       lookup. A variable with a value cannot enable it when the built-in host is empty, since both
       conditions must hold. */
    const char* host = getenv("TERALUNE_GEOIP_HOST");
    return TERALUNE_GEOIP_HOST[0] != '\0' && (!host || host[0]);
}

/* COSTS is indexed by the enum's value, so its strings must stay in the order of enum cost. */
static const char* cost_text(enum cost cost) {
    static const char* const COSTS[] = {"instant", "sleeps 200 ms", "network", "sleeps 200 ms, network"};
    if (!is_lookup_enabled() && cost == NETWORK)
        return "disabled";
    /* Without the lookup only the sleep remains of this cost, so the text becomes "sleeps 200 ms"
       rather than "disabled". */
    if (!is_lookup_enabled() && cost == SLEEPS_AND_NETWORK)
        return COSTS[SLEEPS];
    return COSTS[cost];
}

/* Returns NULL for a name that is not in the table. "logo" has no function of the table's type, so
   callers compare for it separately. */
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
    /* "logo --pretty" leaves --pretty to be read as an option, and "logo version" asks for two
       documents. The bound on i comes first because argv[i + 1] may be past the last argument. */
    return i + 1 < argc && argv[i + 1][0] != '-' && strcmp(argv[i + 1], "logo") != 0 && !find_module(argv[i + 1]);
}

static void print_names(FILE* out) {
    for (size_t i = 0; i < MODULE_COUNT; i++)
        fprintf(out, "%s ", MODULES[i].name);
    fputs("logo\n", out);
}

static void usage(FILE* out) {
    fputs("usage: teralune [--pretty] [MODULE... | logo [NAME]]\n"
          "       teralune --object [--typed] [--session] [--wrap KEY] [MODULE...]\n"
          "       teralune --prometheus [--output FILE]\n"
          "       teralune --summary [--public-ip]\n"
          "       teralune --list | --catalogue | --help | --version\n"
          "Without a module, prints the whole report. Each document is one line of\n"
          "JSON; --pretty indents it for reading. --object prints the named modules\n"
          "(every instant module of the machine without names, --session adding the\n"
          "calling session's; --typed gives null, true and false for unknown values\n"
          "and flags) as one JSON object; --prometheus\n"
          "prints the metrics text; --summary a view for people; --catalogue every\n"
          "module and member (kind, unit, meaning) as JSON, for language bindings.\n"
          "modules: ",
          out);
    print_names(out);
}

/* Returns 2, the status for a wrong command line, so that main can return the call directly. With
   arg "-x" the text reads "unknown option '-x'; see teralune --help"; with NULL the quotes are
   left out too. */
static int usage_error(const char* message, const char* arg) {
    fprintf(stderr, "teralune: %s%s%s%s; see teralune --help\n", message, arg ? " '" : "", arg ? arg : "",
            arg ? "'" : "");
    return 2;
}

static void indent(int depth) {
    putchar('\n');
    for (int i = 0; i < depth; i++)
        fputs("  ", stdout);
}

/* Re-indents compact JSON: two spaces a level, one member a line. */
static void print_pretty(const char* s) {
    int depth = 0;
    /* Expects well-formed compact JSON and does not check it. {"a":[1,2]} reaches depth 2 inside
       the array and is back at 0 after the last brace. */
    for (const char* p = s; *p; p++) {
        char c = *p;
        switch (c) {
        case '"': {
            /* A string is copied whole, so braces, commas and colons inside it do not affect the
               layout. p is left on the closing quote because the loop's p++ then moves past it. */
            const char* end = json_string_end(p);
            fwrite(p, 1, (size_t)(end - p), stdout);
            p = end - 1;
            break;
        }
        case '{':
        case '[':
            putchar(c);
            /* An empty object or array stays together as {} or []. Its closing bracket is consumed
               here, so depth must not change. */
            if (p[1] == '}' || p[1] == ']') {
                putchar(*++p);
                break;
            }
            indent(++depth);
            break;
        case '}':
        case ']':
            /* Depth drops before the new line starts, which puts the closing bracket level with
               the line that opened it. */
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

/* Returns 1 for a missing text, which also stops main's loop over the names. is_json keeps plain
   text away from print_pretty, which would break it up at commas and colons. */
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

/* A reader that went away (teralune ... | head) ends the program quietly
 * with the status of a broken pipe, as command-line tools end; any other
 * write error is reported. */
static int finish(int status) {
    /* Output waits in stdio's buffer, so a failed write may not show before this flush; ferror
       adds failures from earlier writes. Either one replaces the caller's status. */
    if (fflush(stdout) != 0 || ferror(stdout)) {
        if (errno == EPIPE) {
            /* With the default action restored, raise ends the process here. The message below is
               reached after it only if the signal is blocked. */
            signal(SIGPIPE, SIG_DFL);
            raise(SIGPIPE);
        }
        fputs("teralune: cannot write the output\n", stderr);
        return 1;
    }
    return status;
}

/* The metrics text on standard output, or into file, written atomically: a
 * temporary file beside it whose name does not end in .prom (collectors
 * read only those), mode 0644, synced, then renamed over the file. */
static int print_metrics(const char* file) {
    /* The text is fetched before any file is touched, so running out of memory leaves an existing
       file as it was. */
    const char* text = teralune_metrics();
    if (!text) {
        fputs("teralune: metrics: out of memory\n", stderr);
        return 1;
    }
    if (!file) {
        fputs(text, stdout);
        return 0;
    }
    size_t n = strlen(file);
    /* The template adds two dots, six X and the terminator, 9 bytes in all, so 16 is enough. */
    char* temporary = malloc(n + 16);
    if (!temporary) {
        fputs("teralune: out of memory\n", stderr);
        return 1;
    }
    const char* slash = strrchr(file, '/');
    /* The length of the directory part, slash included: "/tmp/m.prom" gives 5 and the template
       "/tmp/.m.prom.XXXXXX". Both names must share a directory because rename does not work across
       file systems. */
    size_t dir = slash ? (size_t)(slash - file) + 1 : 0;
    snprintf(temporary, n + 16, "%.*s.%s.XXXXXX", (int)dir, file, file + dir);
    int fd = mkstemp(temporary);
    /* mkstemp creates the file readable by its owner alone; fchmod opens it to other readers and,
       unlike a creation mode, is not reduced by the umask. */
    int is_written = fd >= 0 && fchmod(fd, 0644) == 0;
    size_t left = strlen(text);
    /* write may take fewer bytes than offered, so the loop continues from where it stopped. A
       result of 0 or -1 clears is_written and ends it. */
    for (const char* p = text; is_written && left > 0;) {
        ssize_t w = write(fd, p, left);
        is_written = w > 0;
        if (w > 0) {
            p += w;
            left -= (size_t)w;
        }
    }
    /* The data must reach the disk before the rename, or a crash could leave the final name on an
       incomplete file. */
    is_written = is_written && fsync(fd) == 0;
    /* The descriptor is closed on failure as well, and an error from close counts as a failed
       write. */
    if (fd >= 0 && close(fd) != 0)
        is_written = 0;
    if (is_written && rename(temporary, file) == 0) {
        free(temporary);
        return 0;
    }
    fprintf(stderr, "teralune: cannot write %s: %s\n", file, strerror(errno));
    /* The temporary file exists only if mkstemp succeeded. The target keeps its old content, as
       the rename did not happen. */
    if (fd >= 0)
        unlink(temporary);
    free(temporary);
    return 1;
}

/* DOCUMENTS is the default and also means that no mode has been chosen yet, which the conflict
   check in main relies on. */
enum mode { DOCUMENTS, OBJECT, PROMETHEUS, SUMMARY };

/* Reads all arguments, then checks their combinations, then prints, so a refused command line
   leaves standard output empty. --help, --version, --list and --catalogue answer as soon as they
   are met. The status is 0 for success, 1 for a failure and 2 for wrong usage. */
int main(int argc, char** argv) {
    /* A closed pipe ends the program as the signal does, whether or not the
     * parent ignored it; finish() raises it for a write that failed. */
    signal(SIGPIPE, SIG_DFL);
    /* The user's locale, for the modules that report it; the documents
     * themselves do not depend on it. */
    setlocale(LC_ALL, "");
    int pretty = 0, with_public_ip = 0, is_typed = 0, with_session = 0;
    enum mode mode = DOCUMENTS;
    const char* wrap = NULL;
    const char* output = NULL;
    /* The modules named, in order (argc is at least 1). */
    char* names[argc];
    /* Each argument adds at most one name, and argv[0] adds none, so count stays below argc. */
    int count = 0;
    int is_after_options = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        /* "--" ends the options; "--wrap=KEY" and "--output=FILE" give
         * their value in the same argument. */
        if (!is_after_options && strcmp(arg, "--") == 0) {
            is_after_options = 1;
            continue;
        }
        const char* value = NULL;
        char option[16];
        const char* equals = is_after_options ? NULL : strchr(arg, '=');
        /* "--output=/x" becomes option "--output" and value "/x". A name too long for the buffer
           is left unsplit and ends up as an unknown option; "a=b" has no dash and is looked up as
           a module. */
        if (equals && arg[0] == '-' && (size_t)(equals - arg) < sizeof option) {
            memcpy(option, arg, (size_t)(equals - arg));
            option[equals - arg] = '\0';
            if (strcmp(option, "--wrap") != 0 && strcmp(option, "--output") != 0)
                return usage_error("this option takes no value:", arg);
            value = equals + 1;
            arg = option;
        }
        if (is_after_options) {
            if (strcmp(arg, "logo") == 0 || find_module(arg)) {
                names[count++] = argv[i];
                continue;
            }
            fprintf(stderr, "teralune: unknown module '%s'\nvalid modules: ", arg);
            print_names(stderr);
            return 2;
        }
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return finish(0);
        }
        if (strcmp(arg, "--version") == 0) {
            printf("teralune %s\n", teralune_version());
            return finish(0);
        }
        if (strcmp(arg, "--catalogue") == 0) {
            /* Looks at the arguments on both sides of this one, so the position of --catalogue
               makes no difference. */
            for (int k = 1; k < argc; k++)
                if (k != i)
                    return usage_error("--catalogue takes no other argument:", argv[k]);
            fputs(CATALOGUE_TEXT, stdout);
            return finish(0);
        }
        if (strcmp(arg, "--list") == 0) {
            /* A view of its own, as --help and --version are: nothing goes
             * with it. */
            for (int k = 1; k < argc; k++)
                if (k != i)
                    return usage_error("--list takes no other argument:", argv[k]);
            for (size_t m = 0; m < MODULE_COUNT; m++)
                printf("%-14s %-23s %s\n", MODULES[m].name, cost_text(MODULES[m].cost), MODULES[m].description);
            printf("%-14s %-23s %s\n", "logo [NAME]", cost_text(INSTANT), "ASCII-art logo (text)");
            puts("The public IP lookup is switched off by TERALUNE_GEOIP_HOST= (empty) in the environment.");
            return finish(0);
        }
        /* Starts as the current mode, so options that select no mode pass the check at the end of
           the loop. "--object --object" passes too, while "--object --summary" is refused. */
        enum mode chosen = mode;
        if (strcmp(arg, "--pretty") == 0) {
            pretty = 1;
        } else if (strcmp(arg, "--typed") == 0) {
            is_typed = 1;
        } else if (strcmp(arg, "--session") == 0) {
            with_session = 1;
        } else if (strcmp(arg, "--object") == 0) {
            chosen = OBJECT;
        } else if (strcmp(arg, "--prometheus") == 0) {
            chosen = PROMETHEUS;
        } else if (strcmp(arg, "--summary") == 0) {
            chosen = SUMMARY;
        } else if (strcmp(arg, "--public-ip") == 0) {
            with_public_ip = 1;
        } else if (strcmp(arg, "--wrap") == 0 || strcmp(arg, "--output") == 0) {
            if (!value) {
                if (i + 1 == argc)
                    return usage_error("option needs a value:", arg);
                /* The next argument is taken as it stands, even with a leading dash: "--wrap
                   --typed" makes "--typed" the key. */
                value = argv[++i];
            }
            /* Refuses both "--wrap=" and an empty next argument. Below, the third character tells
               --wrap from --output, and a repeated option keeps its last value. */
            if (!value[0])
                return usage_error("option needs a value:", arg);
            *(arg[2] == 'w' ? &wrap : &output) = value;
        } else if (strcmp(arg, "logo") == 0) {
            names[count++] = argv[i];
            if (takes_logo_name(argc, argv, i))
                names[count++] = argv[++i];
        } else if (arg[0] == '-') {
            return usage_error("unknown option", arg);
        } else if (!find_module(arg)) {
            fprintf(stderr, "teralune: unknown module or option '%s'\nvalid modules: ", arg);
            print_names(stderr);
            fputs("see teralune --help\n", stderr);
            return 2;
        } else {
            names[count++] = argv[i];
        }
        if (chosen != mode && mode != DOCUMENTS)
            return usage_error("choose one of --object, --prometheus and --summary", NULL);
        mode = chosen;
    }
    /* These checks wait until the loop is done because options may come in any order: "--wrap k
       --object" is valid. */
    if (wrap && mode != OBJECT)
        return usage_error("--wrap goes with --object", NULL);
    /* The key is written as a JSON string, which is UTF-8: a key in another
     * encoding would come out as some other key. */
    if (wrap && !is_utf8(wrap))
        return usage_error("the --wrap key is not valid UTF-8", NULL);
    if ((is_typed || with_session) && mode != OBJECT)
        return usage_error(is_typed ? "--typed goes with --object" : "--session goes with --object", NULL);
    if (with_session && count > 0)
        return usage_error("--session goes with --object without module names", NULL);
    if (output && mode != PROMETHEUS)
        return usage_error("--output goes with --prometheus", NULL);
    if (with_public_ip && mode != SUMMARY)
        return usage_error("--public-ip goes with --summary", NULL);
    if ((mode == PROMETHEUS || mode == SUMMARY) && count > 0)
        return usage_error("this mode takes no module:", names[0]);
    if (pretty && mode != DOCUMENTS)
        return usage_error("--pretty goes with the documents", NULL);
    const struct module* chosen_modules[argc];
    for (int i = 0; mode == OBJECT && i < count; i++) {
        const struct module* m = find_module(names[i]);
        /* Refuses "logo" and a logo's name, which are not found, as well as "all", "version" and
           "last_error", which are found but have is_module 0. */
        if (!m || !m->is_module)
            return usage_error("--object takes module names, not", names[i]);
        chosen_modules[i] = m;
    }
    int status = 0;
    if (mode == OBJECT) {
        status = print_object(chosen_modules, count, MODULES, (int)MODULE_COUNT, wrap, with_session, is_typed);
    } else if (mode == PROMETHEUS) {
        status = print_metrics(output);
    } else if (mode == SUMMARY) {
        status = print_summary(with_public_ip);
    } else {
        for (int i = 0; i < count && status == 0; i++) {
            const char* arg = names[i];
            if (strcmp(arg, "logo") == 0) {
                const char* name = i + 1 < count && !find_module(names[i + 1]) ? names[++i] : NULL;
                puts(teralune_logo(name));
                continue;
            }
            const struct module* m = find_module(arg);
            /* The two plain-text rows are recognised by their functions. Another text row would
               need adding here, or --pretty would treat it as JSON. */
            int is_json = m->document != teralune_version && m->document != teralune_last_error;
            status = print_document(arg, m->document(), is_json, pretty);
        }
        if (count == 0)
            status = print_document("all", teralune_get_all(), 1, pretty);
    }
    return finish(status);
}
