/* teralune --summary: a view for people. The OS's logo beside labelled lines
 * made from the module documents, read with the program's JSON reader. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cli.h"
#include "teralune.h"

/* The member path (NULL-terminated keys) of a module document, as text;
 * "" where it is unknown. */
static void fact(const char* doc, char* out, size_t size, const char* const* keys) {
    const char* p = doc;
    for (; p && *keys; keys++)
        p = json_member(p, *keys);
    json_text(json_is_unknown(p) ? NULL : p, out, size);
}

#define FACT(doc, out, ...) fact(doc, out, sizeof out, (const char* const[]){__VA_ARGS__, NULL})

struct lines {
    char text[24][1100];
    int count;
    int is_colour;
};

/* The length of a control at p that a terminal must not be handed: C0
 * controls and DEL, C1 controls (U+0080-U+009F) and the bidirectional
 * controls U+200E, U+200F, U+202A-U+202E and U+2066-U+2069; 0 for anything
 * else. The text is valid UTF-8 (the library writes no other). */
static size_t control_length(const unsigned char* p) {
    if (p[0] < 0x20 || p[0] == 0x7F)
        return 1;
    if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)
        return 2;
    if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0x8E || p[2] == 0x8F || (p[2] >= 0xAA && p[2] <= 0xAE)))
        return 3;
    if (p[0] == 0xE2 && p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9)
        return 3;
    return 0;
}

/* The value with each such control written as '?'. */
static void printable(const char* value, char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)value; *p && n + 1 < size;) {
        size_t control = control_length(p);
        out[n++] = control ? '?' : (char)*p;
        p += control ? control : 1;
    }
    out[n] = '\0';
}

static void add(struct lines* l, const char* label, const char* value) {
    if (l->count == 24 || !value || !value[0])
        return;
    char shown[1024];
    printable(value, shown, sizeof shown);
    snprintf(l->text[l->count++], sizeof l->text[0], "%s%s:%s %s", l->is_colour ? "\033[1;36m" : "", label,
             l->is_colour ? "\033[0m" : "", shown);
}

/* The cpu_model label of the metrics text's teralune_info series,
 * unescaped; "" without one. */
static void cpu_model(const char* metrics, char* out, size_t size) {
    size_t n = 0;
    const char* p = metrics ? strstr(metrics, "\nteralune_info{") : NULL;
    const char* end = p ? strchr(p + 1, '\n') : NULL;
    p = p ? strstr(p, "cpu_model=\"") : NULL;
    if (p && (!end || p < end)) {
        for (p += strlen("cpu_model=\""); *p && *p != '"' && n + 1 < size; p++) {
            if (*p == '\\' && p[1])
                p++;
            out[n++] = *p == 'n' && p[-1] == '\\' ? ' ' : *p;
        }
    }
    out[n] = '\0';
}

/* "1.50" as "1.5", "2.00" as "2": a figure without its trailing zeros. */
static void trim_decimals(char* figure) {
    char* point = strchr(figure, '.');
    if (!point)
        return;
    char* end = figure + strlen(figure);
    while (end > point + 1 && end[-1] == '0')
        *--end = '\0';
    if (end == point + 1)
        *point = '\0';
}

/* A copy of a document: the library's text lasts only until the next call. */
static char* copy(const char* doc) {
    return doc ? strdup(doc) : NULL;
}

/* A line of one member of one module's document. */
static void add_member(struct lines* l, const char* label, const char* (*document)(void), const char* module,
                       const char* key) {
    char value[256];
    char* doc = copy(document());
    fact(doc, value, sizeof value, (const char* const[]){module, key, NULL});
    add(l, label, value);
    free(doc);
}

int print_summary(int with_public_ip) {
    struct lines l;
    l.count = 0;
    const char* no_colour = getenv("NO_COLOR");
    const char* term = getenv("TERM");
    l.is_colour = isatty(STDOUT_FILENO) && !(no_colour && no_colour[0]) && !(term && strcmp(term, "dumb") == 0);
    char a[256], b[256], c[256], line[1024];

    char* kernel = copy(teralune_kernel());
    FACT(kernel, a, "kernel", "name");
    const char* logo = teralune_logo(strcmp(a, "Linux") == 0 ? "linux" : "generic");
    char* os = copy(teralune_os());
    FACT(os, a, "os", "pretty_name");
    add(&l, "OS", a);
    FACT(kernel, a, "kernel", "release");
    FACT(kernel, b, "kernel", "architecture");
    snprintf(line, sizeof line, "%s%s%s", a, b[0] ? " " : "", b);
    add(&l, "Kernel", line);
    char* doc = copy(teralune_host());
    FACT(doc, a, "host", "manufacturer");
    FACT(doc, b, "host", "model");
    snprintf(line, sizeof line, "%s%s%s", a, a[0] && b[0] ? " " : "", b);
    add(&l, "Host", line);
    free(doc);
    doc = copy(teralune_virtualization());
    FACT(doc, a, "virtualization", "vm");
    FACT(doc, b, "virtualization", "container");
    snprintf(line, sizeof line, "%s / %s", a[0] ? a : "unknown", b[0] ? b : "unknown");
    add(&l, "Virtualization", line);
    free(doc);
    /* The group's quota and memory limit, where one is set. */
    doc = copy(teralune_cgroup());
    FACT(doc, a, "cgroup", "cpu_quota");
    FACT(doc, b, "cgroup", "memory_max_bytes");
    line[0] = '\0';
    if (a[0] >= '0' && a[0] <= '9') {
        trim_decimals(a);
        snprintf(line, sizeof line, "%s CPU%s", a, strcmp(a, "1") == 0 ? "" : "s");
    }
    if (b[0] >= '0' && b[0] <= '9') {
        size_t used = strlen(line);
        snprintf(line + used, sizeof line - used, "%s%llu MiB", used ? ", " : "", strtoull(b, NULL, 10) / 1048576);
    }
    if (line[0])
        add(&l, "Limits", line);
    free(doc);
    add_member(&l, "Uptime", teralune_uptime, "uptime", "formatted");
    add_member(&l, "Packages", teralune_packages, "packages", "managers");
    add_member(&l, "Shell", teralune_shell, "shell", "name");
    add_member(&l, "Terminal", teralune_terminal, "terminal", "name");
    /* The processor without the 200 ms load sample: its model from the
     * metrics text (the cpu_model label of teralune_info) and its
     * processors from the cumulative times. */
    doc = copy(teralune_metrics());
    cpu_model(doc, a, sizeof a);
    free(doc);
    doc = copy(teralune_cpu_times());
    int processors = 0;
    for (const char* p = doc ? strstr(doc, "{\"cpu\":") : NULL; p; p = strstr(p + 1, "{\"cpu\":"))
        processors++;
    free(doc);
    snprintf(b, sizeof b, "%d", processors);
    snprintf(line, sizeof line, "%s%s%s%s", a[0] ? a : "unknown", processors ? " (" : "", processors ? b : "",
             processors ? ")" : "");
    add(&l, "CPU", line);
    doc = copy(teralune_load_average());
    FACT(doc, a, "load_average", "one");
    FACT(doc, b, "load_average", "five");
    FACT(doc, c, "load_average", "fifteen");
    if (a[0] && b[0] && c[0]) {
        snprintf(line, sizeof line, "%s, %s, %s", a, b, c);
        add(&l, "Load", line);
    }
    free(doc);
    doc = copy(teralune_gpu());
    const char* gpus = json_member(doc, "gpu");
    json_text(gpus && gpus[0] == '[' && gpus[1] == '{' ? json_member(gpus + 1, "model") : NULL, a, sizeof a);
    add(&l, "GPU", a);
    free(doc);
    const char* sized[][2] = {{"memory", "Memory"}, {"swap", "Swap"}};
    for (int i = 0; i < 2; i++) {
        doc = copy(i == 0 ? teralune_memory() : teralune_swap());
        FACT(doc, a, sized[i][0], "used_mb");
        FACT(doc, b, sized[i][0], "total_mb");
        FACT(doc, c, sized[i][0], "percent");
        if (a[0] && b[0]) {
            snprintf(line, sizeof line, "%s MiB / %s MiB (%s%%)", a, b, c[0] ? c : "?");
            add(&l, sized[i][1], line);
        }
        free(doc);
    }
    doc = copy(teralune_disk());
    for (const char* e = json_member(doc, "disk"); e && (*e == '[' || *e == ','); e = json_skip(e + 1)) {
        if (e[1] != '{')
            break;
        json_text(json_member(e + 1, "mount_point"), a, sizeof a);
        if (strcmp(a, "/") != 0)
            continue;
        json_text(json_member(e + 1, "used_gb"), a, sizeof a);
        json_text(json_member(e + 1, "size_gb"), b, sizeof b);
        json_text(json_member(e + 1, "percent"), c, sizeof c);
        snprintf(line, sizeof line, "%s GiB / %s GiB (%s%%)", a, b, c);
        add(&l, "Disk (/)", line);
        break;
    }
    free(doc);
    doc = copy(teralune_battery());
    const char* battery = json_member(doc, "battery");
    if (battery && battery[0] == '[' && battery[1] == '{') {
        json_text(json_member(battery + 1, "percent"), a, sizeof a);
        json_text(json_member(battery + 1, "state"), b, sizeof b);
        snprintf(line, sizeof line, "%s%% (%s)", a, b);
        add(&l, "Battery", line);
    }
    free(doc);
    add_member(&l, "Local IP", teralune_network, "network", "local_ip");
    if (with_public_ip) {
        doc = copy(teralune_public_ip());
        FACT(doc, a, "public_ip", "ip");
        add(&l, "Public IP", a[0] ? a : "unknown");
        free(doc);
    }
    add_member(&l, "Locale", teralune_locale, "locale", "name");
    free(os);
    free(kernel);

    /* The logo's lines, padded to its widest, beside the facts. */
    const char* rows[32];
    size_t widths[32];
    int logo_rows = 0;
    size_t widest = 0;
    for (const char* p = logo; logo_rows < 32;) {
        const char* nl = strchr(p, '\n');
        size_t w = nl ? (size_t)(nl - p) : strlen(p);
        rows[logo_rows] = p;
        widths[logo_rows++] = w;
        if (w > widest)
            widest = w;
        if (!nl)
            break;
        p = nl + 1;
    }
    int total = logo_rows > l.count ? logo_rows : l.count;
    for (int i = 0; i < total; i++) {
        size_t w = i < logo_rows ? widths[i] : 0;
        if (i < logo_rows)
            fwrite(rows[i], 1, w, stdout);
        if (i < l.count)
            printf("%*s%s", (int)(widest - w + 3), "", l.text[i]);
        putchar('\n');
    }
    return 0;
}
