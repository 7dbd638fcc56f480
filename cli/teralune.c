/* teralune: prints the documents of the modules named on the command line. */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "teralune.h"

struct module {
    const char* name;
    const char* (*document)(void);
    const char* description;
};

static const struct module MODULES[] = {
    {"version", teralune_version, "library version"},
    {"last_error", teralune_last_error, "this thread's last error message"},
    {"os", teralune_os, "distribution, kernel release, install date"},
    {"kernel", teralune_kernel, "kernel name, release, version, architecture"},
    {"host", teralune_host, "hardware maker, model, firmware, board"},
    {"uptime", teralune_uptime, "time since boot"},
    {"boot_time", teralune_boot_time, "boot time stamp (UTC)"},
    {"packages", teralune_packages, "package managers and package counts"},
    {"shell", teralune_shell, "login shell"},
    {"resolution", teralune_resolution, "screen resolution"},
    {"de", teralune_desktop_environment, "desktop environment"},
    {"wm", teralune_window_manager, "window manager"},
    {"terminal", teralune_terminal, "terminal program"},
    {"terminal_font", teralune_terminal_font, "terminal font"},
    {"locale", teralune_locale, "locale name"},
    {"user", teralune_user, "user and host name"},
    {"process_count", teralune_process_count, "number of processes"},
    {"cpu", teralune_cpu, "processor, topology, speeds and load (sleeps 200 ms)"},
    {"cpu_temp", teralune_cpu_temp, "processor temperature"},
    {"gpu", teralune_gpu, "display adapters"},
    {"memory", teralune_memory, "main memory"},
    {"swap", teralune_swap, "swap space"},
    {"battery", teralune_battery, "batteries"},
    {"disk", teralune_disk, "mounted data file systems"},
    {"network", teralune_network, "network interfaces and the local address"},
    {"public_ip", teralune_public_ip, "public address, country and city (network lookup)"},
};

#define MODULE_COUNT (sizeof MODULES / sizeof MODULES[0])

static const struct module* find_module(const char* name) {
    for (size_t i = 0; i < MODULE_COUNT; i++) {
        if (strcmp(MODULES[i].name, name) == 0)
            return &MODULES[i];
    }
    return NULL;
}

static void print_names(FILE* out) {
    for (size_t i = 0; i < MODULE_COUNT; i++)
        fprintf(out, "%s%s", i ? " " : "", MODULES[i].name);
    fputc('\n', out);
}

static void usage(FILE* out) {
    fputs("usage: teralune [--list] [--help] [--version] MODULE...\n"
          "Prints the JSON document of each named module, one per line.\n"
          "modules: ",
          out);
    print_names(out);
}

int main(int argc, char** argv) {
    /* A closed pipe shows up as a write error, not as a signal. */
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0) {
            usage(stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("teralune %s\n", teralune_version());
            return fflush(stdout) == 0 ? 0 : 1;
        }
        if (strcmp(arg, "--list") == 0) {
            for (size_t m = 0; m < MODULE_COUNT; m++)
                printf("%-14s %s\n", MODULES[m].name, MODULES[m].description);
            return fflush(stdout) == 0 ? 0 : 1;
        }
        if (!find_module(arg)) {
            fprintf(stderr, "teralune: unknown module or option '%s'\nvalid modules: ", arg);
            print_names(stderr);
            return 2;
        }
    }
    for (int i = 1; i < argc; i++) {
        const char* text = find_module(argv[i])->document();
        if (!text) {
            fprintf(stderr, "teralune: %s: out of memory\n", argv[i]);
            return 1;
        }
        puts(text);
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
