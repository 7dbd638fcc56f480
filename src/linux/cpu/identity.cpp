// The processor's identity: model, family, flags, speeds and the topology
// lines of /proc/cpuinfo, with the topology of /sys where those lines are
// missing, and the first processor's caches and rated speeds (topology.cpp).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu/cpu.h"
#include "readers.h"
#include "records.h"

namespace {

constexpr int MAX_SOCKETS = 32;
constexpr int MAX_CORE_KEYS = 512;

// A line of /proc/cpuinfo (its first piece) with its key measured once: the
// text before ':' without the blanks that pad it ("model\t\t: 85" has the
// key "model"); no key without a colon.
struct cpu_line {
    char* text;
    size_t len;
    char* colon;
    size_t key_len;
};

cpu_line measure_line(char* text, size_t len) {
    // A zero byte in the file ends the line's text.
    len = strnlen(text, len);
    cpu_line l = {text, len, static_cast<char*>(memchr(text, ':', len)), 0};
    if (l.colon) {
        const char* end = l.colon;
        while (end > text && (end[-1] == ' ' || end[-1] == '\t'))
            end--;
        l.key_len = static_cast<size_t>(end - text);
    }
    return l;
}

// Literal lengths are known when this is compiled: a test is a length
// comparison and a short fixed compare. A value trimmed in place only ends
// the text earlier, which a compare of the bytes before sees.
template <size_t N>
inline bool starts_with(const cpu_line& l, const char (&prefix)[N]) {
    return l.len >= N - 1 && memcmp(l.text, prefix, N - 1) == 0;
}

template <size_t N>
inline bool key_is(const cpu_line& l, const char (&key)[N]) {
    return l.colon && l.key_len == N - 1 && memcmp(l.text, key, N - 1) == 0;
}

// The first blank-delimited word of the value, at most 31 characters; a value
// without a word leaves the text as it was.
void copy_token(const char* value, char* text) {
    while (tl_is_blank(*value))
        value++;
    size_t n = 0;
    while (value[n] && !tl_is_blank(value[n]) && n < 31)
        n++;
    if (n == 0)
        return;
    memcpy(text, value, n);
    text[n] = '\0';
}

// Words of the first line of a kind with ':', counted over every piece of
// it; and its comma-separated items (those with more than blanks in them),
// for the lines that list features with commas. The words themselves
// (blanks and commas end them) are kept in text with one space between
// them, while they fit: at most TL_MAX_FLAG_WORDS, and none past the first
// that does not fit whole. The typed view reads "unknown" as no value: no
// kernel names a feature so, and the word is left out.
struct flags_counter {
    bool is_counted;    // the first such line has been counted
    bool is_active;     // the current line is a candidate
    bool is_after_colon;
    bool is_in_word;
    long long words;
    bool has_comma;
    bool is_item_filled; // the current comma-separated item has a non-blank
    long long items;
    long long count;    // the count of the line once it is complete
    char* text;         // TL_FLAGS_TEXT_SIZE bytes
    size_t len;
    size_t word_start;  // where the word being read begins in text, its space before it
    int kept;
    bool is_full;
    bool is_in_kept_word;

    void start() {
        len = 0;
        kept = 0;
        is_full = false;
        is_in_kept_word = false;
        is_active = true;
        is_after_colon = false;
        is_in_word = false;
        words = 0;
        has_comma = false;
        is_item_filled = false;
        items = 0;
    }

    void feed(const char* piece) {
        for (const char* p = piece; *p; p++) {
            if (!is_after_colon) {
                is_after_colon = *p == ':';
                continue;
            }
            bool blank = tl_is_blank(*p);
            if (!blank && !is_in_word)
                words++;
            keep(*p, blank || *p == ',');
            is_in_word = !blank;
            if (*p == ',') {
                has_comma = true;
                items += is_item_filled;
                is_item_filled = false;
            } else if (!blank) {
                is_item_filled = true;
            }
        }
    }

    // Keeps c of a word, or ends the word at a separator.
    void keep(char c, bool is_separator) {
        if (is_full)
            return;
        if (is_separator) {
            end_word();
            return;
        }
        if (!is_in_kept_word) {
            is_in_kept_word = true;
            word_start = len;
            if (len)
                put(' ');
        }
        put(c);
    }

    void put(char c) {
        if (is_full)
            return;
        if (len + 1 >= TL_FLAGS_TEXT_SIZE) {
            len = word_start;
            is_full = true;
            return;
        }
        text[len++] = c;
    }

    void end_word() {
        if (!is_in_kept_word)
            return;
        is_in_kept_word = false;
        if (is_full)
            return;
        size_t at = word_start + (word_start ? 1 : 0);
        if (len - at == 7 && memcmp(text + at, "unknown", 7) == 0) {
            len = word_start;
            return;
        }
        is_full = ++kept == TL_MAX_FLAG_WORDS;
    }

    // At the end of the line: words, or items where commas separate them.
    void finish(bool is_comma_list) {
        end_word();
        text[len] = '\0';
        is_active = false;
        if (!is_after_colon)
            return;
        is_counted = true;
        count = is_comma_list || has_comma ? items + is_item_filled : words;
    }
};

// The core types of ARM processors: the part numbers of each implementer as
// the cores' Technical Reference Manuals give them in the Main ID Register
// (MIDR_EL1 PartNum), and the implementer codes as Arm's Architecture
// Reference Manual assigns them.
struct arm_part {
    unsigned implementer;
    unsigned part;
    const char* name;
};

constexpr arm_part ARM_PARTS[] = {
    {0x41, 0xc05, "Cortex-A5"},       {0x41, 0xc07, "Cortex-A7"},       {0x41, 0xc08, "Cortex-A8"},
    {0x41, 0xc09, "Cortex-A9"},       {0x41, 0xc0d, "Cortex-A12"},      {0x41, 0xc0e, "Cortex-A17"},
    {0x41, 0xc0f, "Cortex-A15"},      {0x41, 0xd01, "Cortex-A32"},      {0x41, 0xd02, "Cortex-A34"},
    {0x41, 0xd03, "Cortex-A53"},      {0x41, 0xd04, "Cortex-A35"},      {0x41, 0xd05, "Cortex-A55"},
    {0x41, 0xd06, "Cortex-A65"},      {0x41, 0xd07, "Cortex-A57"},      {0x41, 0xd08, "Cortex-A72"},
    {0x41, 0xd09, "Cortex-A73"},      {0x41, 0xd0a, "Cortex-A75"},      {0x41, 0xd0b, "Cortex-A76"},
    {0x41, 0xd0c, "Neoverse-N1"},     {0x41, 0xd0d, "Cortex-A77"},      {0x41, 0xd0e, "Cortex-A76AE"},
    {0x41, 0xd40, "Neoverse-V1"},     {0x41, 0xd41, "Cortex-A78"},      {0x41, 0xd42, "Cortex-A78AE"},
    {0x41, 0xd43, "Cortex-A65AE"},    {0x41, 0xd44, "Cortex-X1"},       {0x41, 0xd46, "Cortex-A510"},
    {0x41, 0xd47, "Cortex-A710"},     {0x41, 0xd48, "Cortex-X2"},       {0x41, 0xd49, "Neoverse-N2"},
    {0x41, 0xd4a, "Neoverse-E1"},     {0x41, 0xd4b, "Cortex-A78C"},     {0x41, 0xd4c, "Cortex-X1C"},
    {0x41, 0xd4d, "Cortex-A715"},     {0x41, 0xd4e, "Cortex-X3"},       {0x41, 0xd4f, "Neoverse-V2"},
    {0x41, 0xd80, "Cortex-A520"},     {0x41, 0xd81, "Cortex-A720"},     {0x41, 0xd82, "Cortex-X4"},
    {0x41, 0xd83, "Neoverse-V3AE"},   {0x41, 0xd84, "Neoverse-V3"},     {0x41, 0xd85, "Cortex-X925"},
    {0x41, 0xd87, "Cortex-A725"},     {0x41, 0xd88, "Cortex-A520AE"},   {0x41, 0xd89, "Cortex-A720AE"},
    {0x41, 0xd8e, "Neoverse-N3"},     {0x42, 0x00f, "Brahma-B15"},      {0x42, 0x100, "Brahma-B53"},
    {0x43, 0x0a1, "ThunderX-88XX"},   {0x43, 0x0af, "ThunderX2-99xx"},  {0x46, 0x001, "A64FX"},
    {0x48, 0xd01, "Kunpeng-920"},     {0x4e, 0x004, "Carmel"},          {0xc0, 0xac3, "Ampere-1"},
    {0xc0, 0xac4, "Ampere-1a"},
};

constexpr struct {
    unsigned code;
    const char* name;
} ARM_IMPLEMENTERS[] = {
    {0x41, "ARM"},     {0x42, "Broadcom"},  {0x43, "Cavium"},   {0x46, "Fujitsu"}, {0x48, "HiSilicon"},
    {0x4e, "NVIDIA"},  {0x50, "APM"},       {0x51, "Qualcomm"}, {0x53, "Samsung"}, {0x56, "Marvell"},
    {0x61, "Apple"},   {0x69, "Intel"},     {0x6d, "Microsoft"}, {0x70, "Phytium"}, {0xc0, "Ampere"},
};

const char* arm_part_name(unsigned implementer, unsigned part) {
    for (const arm_part& p : ARM_PARTS)
        if (p.implementer == implementer && p.part == part)
            return p.name;
    return nullptr;
}

const char* arm_implementer_name(unsigned implementer) {
    for (const auto& i : ARM_IMPLEMENTERS)
        if (i.code == implementer)
            return i.name;
    return nullptr;
}

constexpr int MAX_CORE_TYPES = 8;

struct cpuinfo_scan {
    // identity and speeds
    char model[256];
    char physical_id[64];
    char family[32];
    char model_number[32];
    char stepping[32];
    bool is_model_seen;
    long long processors;
    long long speed_count, speed_sum, speed_min, speed_max;
    flags_counter flags;
    // other architectures: the first line that names the model, the first
    // "Features", "features" or "cpucaps" line, and ARM's core types in the
    // order of their first processor
    char other_model[256];
    flags_counter features;
    bool is_comma_features;
    bool has_model_name_line;
    long long implementer; // of the processor being read; -1 before its line
    unsigned core_types[MAX_CORE_TYPES][2];
    int core_type_count;
    // the maker: x86's "vendor_id", the first processor's ARM implementer,
    // RISC-V's "mvendorid", or a POWER model line
    char vendor_id[64];
    long long first_implementer; // -1 before the first "CPU implementer" line
    char mvendorid[32];
    bool is_power;
    bool has_physical_id_line, has_core_id_line, has_cluster_kernel;
    uint64_t* listed; // the caller's bitmap of processor numbers, or null
    bool has_listed;
    // topology
    char current_physical_id[64];
    bool is_pending;
    char sockets[MAX_SOCKETS][64];
    int socket_count;
    char core_keys[MAX_CORE_KEYS][128];
    int core_count;
    // the words of the flags and of the features line (not preset)
    char flag_words[TL_FLAGS_TEXT_SIZE];
    char feature_words[TL_FLAGS_TEXT_SIZE];
};

void register_socket(cpuinfo_scan* s) {
    for (int i = 0; i < s->socket_count; i++)
        if (strcmp(s->sockets[i], s->current_physical_id) == 0)
            return;
    if (s->socket_count < MAX_SOCKETS)
        tl_copy(s->sockets[s->socket_count++], sizeof s->sockets[0], s->current_physical_id);
}

void register_core(cpuinfo_scan* s, const char* core_id) {
    char key[128];
    snprintf(key, sizeof key, "%s|%s", s->current_physical_id, core_id);
    for (int i = 0; i < s->core_count; i++)
        if (strcmp(s->core_keys[i], key) == 0)
            return;
    if (s->core_count < MAX_CORE_KEYS)
        memcpy(s->core_keys[s->core_count++], key, sizeof key);
}

// "cpu MHz\t\t: 2400.000": whole MHz; values below 1 are not clock speeds.
void add_speed(cpuinfo_scan* s, const char* value) {
    double mhz = strtod(value, nullptr);
    if (!(mhz >= 1))
        return;
    long long v = mhz < 9.2e18 ? static_cast<long long>(mhz) : 9200000000000000000LL;
    if (__builtin_add_overflow(s->speed_sum, v, &s->speed_sum))
        s->speed_sum = 9223372036854775807LL;
    s->speed_count++;
    if (s->speed_min == 0 || s->speed_min > v)
        s->speed_min = v;
    if (v > s->speed_max)
        s->speed_max = v;
}

// "CPU part\t: 0xd08": the core type of the processor, with the implementer
// of its "CPU implementer" line before it.
void add_core_type(cpuinfo_scan* s, const char* value) {
    char* end;
    unsigned long part = strtoul(value, &end, 0);
    if (end == value || s->implementer < 0 || part > 0xfff)
        return;
    unsigned implementer = static_cast<unsigned>(s->implementer);
    for (int i = 0; i < s->core_type_count; i++)
        if (s->core_types[i][0] == implementer && s->core_types[i][1] == part)
            return;
    if (s->core_type_count < MAX_CORE_TYPES) {
        s->core_types[s->core_type_count][0] = implementer;
        s->core_types[s->core_type_count][1] = static_cast<unsigned>(part);
        s->core_type_count++;
    }
}

// The lines other architectures name their model with: "Processor" (older
// 32-bit ARM), "cpu model" (MIPS), "Model Name" (LoongArch), a key that is
// exactly "cpu" (POWER, SPARC) and "uarch" (RISC-V). The first one counts.
bool is_other_model_key(const cpu_line& l) {
    return key_is(l, "Processor") || key_is(l, "cpu model") || key_is(l, "Model Name") || key_is(l, "cpu") ||
           key_is(l, "uarch");
}

// What the lines of other architectures tell: model, features, ARM's core
// types, and whether the kernel is one (ARM, RISC-V) that may give clusters
// as packages.
void scan_other(cpuinfo_scan* s, const cpu_line& l) {
    if (!l.colon)
        return;
    char* value = l.colon + 1;
    if (key_is(l, "CPU implementer")) {
        char* end;
        unsigned long code = strtoul(value, &end, 0);
        s->implementer = end != value && code <= 0xff ? static_cast<long long>(code) : -1;
        if (s->first_implementer < 0)
            s->first_implementer = s->implementer;
        s->has_cluster_kernel = true;
    } else if (key_is(l, "CPU part")) {
        add_core_type(s, value);
    } else if (key_is(l, "hart")) {
        s->has_cluster_kernel = true;
    } else if (key_is(l, "vendor_id") || key_is(l, "mvendorid")) {
        char* field = key_is(l, "vendor_id") ? s->vendor_id : s->mvendorid;
        if (!field[0])
            copy_token(value, field);
    }
    if (key_is(l, "cpu") && !s->is_power) {
        const char* v = value;
        while (tl_is_blank(*v))
            v++;
        s->is_power = strncmp(v, "POWER", 5) == 0;
    }
    if (!s->other_model[0] && is_other_model_key(l)) {
        char text[256];
        tl_copy(text, sizeof text, value);
        tl_trim(text);
        tl_copy(s->other_model, sizeof s->other_model, text);
    }
}

void scan_identity(cpuinfo_scan* s, const cpu_line& l) {
    char* value = l.colon ? l.colon + 1 : nullptr;
    scan_other(s, l);
    if (starts_with(l, "processor")) {
        s->processors++;
        // "processor\t: 5": the processor's number, for the topology.
        if (value && s->listed) {
            char* end;
            long n = strtol(value, &end, 10);
            if (end != value && n >= 0 && n < TL_MAX_CPUS) {
                s->listed[n / 64] |= 1ULL << (n % 64);
                s->has_listed = true;
            }
        }
    } else if (starts_with(l, "model name")) {
        s->has_model_name_line = true;
        if (value) {
            tl_trim(value);
            tl_copy(s->model, sizeof s->model, value);
            s->is_model_seen = true;
        }
    } else if (starts_with(l, "physical id")) {
        if (value) {
            tl_trim(value);
            tl_copy(s->physical_id, sizeof s->physical_id, value);
        }
    } else if (starts_with(l, "cpu family")) {
        if (value)
            copy_token(value, s->family);
    } else if (starts_with(l, "cpu model") || (value && key_is(l, "model"))) {
        if (value)
            copy_token(value, s->model_number);
    } else if (starts_with(l, "stepping")) {
        if (value)
            copy_token(value, s->stepping);
    } else if (starts_with(l, "flags") && !s->flags.is_counted) {
        s->flags.start();
    } else if (!s->features.is_counted && l.colon &&
               (key_is(l, "Features") || key_is(l, "features") || key_is(l, "cpucaps"))) {
        s->features.start();
        s->is_comma_features = key_is(l, "cpucaps");
    } else if (starts_with(l, "cpu MHz")) {
        if (value)
            add_speed(s, value);
    }
}

void scan_topology(cpuinfo_scan* s, const cpu_line& l) {
    if (starts_with(l, "physical id"))
        s->has_physical_id_line = true;
    if (starts_with(l, "core id"))
        s->has_core_id_line = true;
    if (starts_with(l, "physical id") && l.colon) {
        tl_trim(l.colon + 1);
        tl_copy(s->current_physical_id, sizeof s->current_physical_id, l.colon + 1);
        s->is_pending = true;
    } else if (starts_with(l, "core id") && l.colon) {
        tl_trim(l.colon + 1);
        register_core(s, l.colon + 1);
    } else if (starts_with(l, "processor") && s->is_pending) {
        register_socket(s);
        s->is_pending = false;
    }
}

// A model for a kernel without "model name" lines: ARM's core types by the
// part table ("Cortex-A510 + Cortex-X3" where there are several), else the
// line the architecture names the model with, else the implementer and the
// part number ("Qualcomm 0x805"); empty when none gives a name.
void name_other_model(const cpuinfo_scan* s, char* field, size_t size) {
    bool is_in_table = false;
    for (int i = 0; i < s->core_type_count; i++)
        is_in_table |= arm_part_name(s->core_types[i][0], s->core_types[i][1]) != nullptr;
    if (!is_in_table && s->other_model[0]) {
        tl_copy(field, size, s->other_model);
        return;
    }
    char names[256] = "";
    size_t used = 0;
    for (int i = 0; i < s->core_type_count; i++) {
        const char* name = arm_part_name(s->core_types[i][0], s->core_types[i][1]);
        const char* maker = arm_implementer_name(s->core_types[i][0]);
        if (!name && !maker)
            continue;
        int n = name ? snprintf(names + used, sizeof names - used, "%s%s", used ? " + " : "", name)
                     : snprintf(names + used, sizeof names - used, "%s%s 0x%03x", used ? " + " : "", maker,
                                s->core_types[i][1]);
        if (n < 0 || static_cast<size_t>(n) >= sizeof names - used)
            break;
        used += static_cast<size_t>(n);
    }
    if (used)
        tl_copy(field, size, names);
}

// The processor's maker as the kernel states it: x86's vendor text, the
// name of ARM's implementer ("0x4e" where the table lacks it), "IBM" for a
// POWER model, RISC-V's vendor number as written; empty when none is given.
void name_vendor(const cpuinfo_scan* s, char* field, size_t size) {
    if (s->vendor_id[0]) {
        tl_copy(field, size, s->vendor_id);
    } else if (s->first_implementer >= 0) {
        const char* name = arm_implementer_name(static_cast<unsigned>(s->first_implementer));
        if (name)
            tl_copy(field, size, name);
        else
            snprintf(field, size, "0x%02llx", s->first_implementer);
    } else if (s->is_power) {
        tl_copy(field, size, "IBM");
    } else if (s->mvendorid[0]) {
        tl_copy(field, size, s->mvendorid);
    }
}

} // namespace

// Both readings of the file in one walk: "processor", "model name", "cpu
// family", "model", "stepping", "flags" and "cpu MHz" lines for identity and
// speed; "physical id", "core id" and "processor" for sockets and cores.
// The scan's tables take about 66 KB: they live on the heap for the call, so
// that a thread with a small stack can call. Without that memory the
// processor count stands in, as for a machine without the file.
void tl_parse_cpuinfo(tl_lines* lines, long long online_processors, tl_cpu_info* out, tl_cpuinfo_facts* facts) {
    // Without the scan's memory nothing is known of the lines: no topology
    // is read from /sys either.
    uint64_t* listed = facts ? facts->listed : nullptr;
    if (facts) {
        facts->has_physical_id = facts->has_core_id = true;
        facts->may_give_clusters_as_packages = facts->has_listed = false;
    }
    cpuinfo_scan* scan = static_cast<cpuinfo_scan*>(malloc(sizeof(cpuinfo_scan)));
    if (!scan) {
        out->logical_cores = online_processors;
        out->sockets = 1;
        out->physical_cores = online_processors;
        return;
    }
    cpuinfo_scan& s = *scan;
    memset(&s, 0, offsetof(cpuinfo_scan, sockets));
    s.socket_count = 0;
    s.core_count = 0;
    s.implementer = -1;
    s.first_implementer = -1;
    s.listed = listed;
    s.flags.text = s.flag_words;
    s.features.text = s.feature_words;
    if (listed)
        memset(listed, 0, TL_MAX_CPUS / 8);
    tl_line line;
    while (tl_lines_next(lines, &line)) {
        // The feature lines are counted over every piece; their first piece
        // is fed from its start, the counter waiting for the colon.
        if (line.is_continued) {
            if (s.flags.is_active)
                s.flags.feed(line.text);
            if (s.features.is_active)
                s.features.feed(line.text);
        } else {
            cpu_line l = measure_line(line.text, line.len);
            // Both walks trim the values they take in place; trimming twice
            // changes nothing.
            scan_topology(&s, l);
            scan_identity(&s, l);
            if (s.flags.is_active)
                s.flags.feed(line.text + strlen("flags"));
            if (s.features.is_active)
                s.features.feed(line.text);
        }
        if (line.is_complete && s.flags.is_active)
            s.flags.finish(false);
        if (line.is_complete && s.features.is_active)
            s.features.finish(s.is_comma_features);
    }
    if (s.is_pending)
        register_socket(&s);

    if (s.is_model_seen)
        tl_copy(out->model, sizeof out->model, s.model);
    else if (!s.has_model_name_line)
        name_other_model(&s, out->model, sizeof out->model);
    name_vendor(&s, out->vendor, sizeof out->vendor);
    if (s.flags.is_counted) {
        out->flags_count = s.flags.count;
        tl_copy(out->flags, sizeof out->flags, s.flag_words);
    } else if (s.features.is_counted) {
        out->flags_count = s.features.count;
        tl_copy(out->flags, sizeof out->flags, s.feature_words);
    }
    if (facts) {
        facts->has_physical_id = s.has_physical_id_line;
        facts->has_core_id = s.has_core_id_line;
        facts->may_give_clusters_as_packages = s.has_cluster_kernel;
        facts->has_listed = s.has_listed;
    }
    tl_copy(out->physical_id, sizeof out->physical_id, s.physical_id[0] ? s.physical_id : "0");
    if (s.family[0])
        out->family = tl_parse_ll(s.family);
    if (s.model_number[0])
        out->model_number = tl_parse_ll(s.model_number);
    if (s.stepping[0])
        out->stepping = tl_parse_ll(s.stepping);
    out->logical_cores = s.processors ? s.processors : online_processors;
    out->sockets = s.socket_count ? s.socket_count : 1;
    out->physical_cores = s.core_count ? s.core_count : out->logical_cores;
    if (s.speed_count) {
        out->speed_min_mhz = s.speed_min;
        out->speed_max_mhz = s.speed_max;
        out->speed_avg_mhz = static_cast<double>(s.speed_sum) / static_cast<double>(s.speed_count);
    }
    free(scan);
}
void tl_impl_cpu_identity(tl_cpu_info* out) {
    tl_preset_cpu(out);
    // The online list is read once: its count stands in where cpuinfo names
    // no processor, and the topology of /sys is read for its processors.
    char* online_list = tl_read_online_list();
    long long online = tl_count_online_cpus(online_list);
    char buf[4096];
    tl_lines lines;
    if (tl_lines_open(&lines, TL_PROC_CPUINFO, buf, sizeof buf)) {
        tl_cpuinfo_facts facts;
        facts.listed = static_cast<uint64_t*>(malloc(TL_MAX_CPUS / 8));
        tl_parse_cpuinfo(&lines, online, out, &facts);
        tl_lines_close(&lines);
        // x86 kernels write both lines: /sys is read only without them.
        if (!facts.has_physical_id || !facts.has_core_id)
            tl_read_sysfs_topology(facts, online_list, out);
        free(facts.listed);
    } else {
        out->logical_cores = online;
        out->sockets = 1;
        out->physical_cores = online;
    }
    free(online_list);
    tl_bound_topology(out);
    tl_read_cpu_caches(out);
    tl_read_cpufreq(out);
}
