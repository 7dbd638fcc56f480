// The processor: identity, speeds and topology from /proc/cpuinfo, load from
// two readings of /proc/stat 200 ms apart, and the temperature from thermal
// zones or hardware monitors.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"

namespace {

constexpr const char* PROC_CPUINFO = "/proc/cpuinfo";
constexpr const char* PROC_STAT = "/proc/stat";
constexpr const char* THERMAL_ZONE_TYPE = "/sys/class/thermal/thermal_zone%d/type";
constexpr const char* THERMAL_ZONE_TEMP = "/sys/class/thermal/thermal_zone%d/temp";
constexpr const char* HWMON_DIR = "/sys/class/hwmon";
constexpr int THERMAL_ZONES = 32;
constexpr int MAX_SOCKETS = 32;
constexpr int MAX_CORE_KEYS = 512;
constexpr long SAMPLE_INTERVAL_NS = 200000000;

bool starts_with(const char* s, const char* prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0;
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

// The key of "model\t\t: 85" is "model": the text before ':' without the
// blanks that pad it.
bool key_is(const char* line, const char* colon, const char* key) {
    const char* end = colon;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    size_t n = strlen(key);
    return static_cast<size_t>(end - line) == n && memcmp(line, key, n) == 0;
}

// Words of the first "flags" line with ':', counted over every piece of it.
struct flags_counter {
    bool is_counted;    // the first such line has been counted
    bool is_active;     // the current line is a candidate
    bool is_after_colon;
    bool is_in_word;
    long long words;

    void feed(const char* text) {
        for (const char* p = text; *p; p++) {
            if (!is_after_colon) {
                is_after_colon = *p == ':';
                continue;
            }
            bool blank = tl_is_blank(*p);
            if (!blank && !is_in_word)
                words++;
            is_in_word = !blank;
        }
    }
};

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
    // topology
    char current_physical_id[64];
    bool is_pending;
    char sockets[MAX_SOCKETS][64];
    int socket_count;
    char core_keys[MAX_CORE_KEYS][128];
    int core_count;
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

void scan_identity(cpuinfo_scan* s, char* line, char* colon) {
    char* value = colon ? colon + 1 : nullptr;
    if (starts_with(line, "processor")) {
        s->processors++;
    } else if (starts_with(line, "model name")) {
        if (value) {
            tl_trim(value);
            tl_copy(s->model, sizeof s->model, value);
            s->is_model_seen = true;
        }
    } else if (starts_with(line, "physical id")) {
        if (value) {
            tl_trim(value);
            tl_copy(s->physical_id, sizeof s->physical_id, value);
        }
    } else if (starts_with(line, "cpu family")) {
        if (value)
            copy_token(value, s->family);
    } else if (starts_with(line, "cpu model") || (value && key_is(line, colon, "model"))) {
        if (value)
            copy_token(value, s->model_number);
    } else if (starts_with(line, "stepping")) {
        if (value)
            copy_token(value, s->stepping);
    } else if (starts_with(line, "flags") && !s->flags.is_counted) {
        s->flags.is_active = true;
        s->flags.is_after_colon = false;
        s->flags.is_in_word = false;
        s->flags.words = 0;
    } else if (starts_with(line, "cpu MHz")) {
        if (value)
            add_speed(s, value);
    }
}

void scan_topology(cpuinfo_scan* s, char* line, char* colon) {
    if (starts_with(line, "physical id") && colon) {
        tl_trim(colon + 1);
        tl_copy(s->current_physical_id, sizeof s->current_physical_id, colon + 1);
        s->is_pending = true;
    } else if (starts_with(line, "core id") && colon) {
        tl_trim(colon + 1);
        register_core(s, colon + 1);
    } else if (starts_with(line, "processor") && s->is_pending) {
        register_socket(s);
        s->is_pending = false;
    }
}

// Counters after a "cpu" label as the C library's "%llu" reads them: blanks
// skipped, an optional sign, digits; the count of counters read.
int parse_counters(const char* p, unsigned long long* out, int n) {
    int got = 0;
    for (; got < n; got++) {
        while (tl_is_blank(*p))
            p++;
        bool is_negative = *p == '-';
        if (*p == '-' || *p == '+')
            p++;
        if (*p < '0' || *p > '9')
            break;
        unsigned long long v = 0;
        bool is_overflow = false;
        for (; *p >= '0' && *p <= '9'; p++)
            is_overflow |= __builtin_mul_overflow(v, 10ULL, &v) ||
                           __builtin_add_overflow(v, static_cast<unsigned long long>(*p - '0'), &v);
        out[got] = is_overflow ? ~0ULL : is_negative ? 0ULL - v : v;
    }
    return got;
}

void read_stat_sample(tl_stat_sample* out) {
    char buf[4096];
    tl_lines lines;
    memset(out, 0, sizeof *out);
    if (!tl_lines_open(&lines, PROC_STAT, buf, sizeof buf))
        return;
    tl_parse_stat_sample(&lines, out);
    tl_lines_close(&lines);
}

} // namespace

void tl_preset_cpu(tl_cpu_info* out) {
    memset(out, 0, sizeof *out);
    tl_copy(out->model, sizeof out->model, "unknown");
    tl_copy(out->physical_id, sizeof out->physical_id, "unknown");
    long long* integers[] = {&out->family,        &out->model_number,   &out->stepping,
                             &out->flags_count,   &out->sockets,        &out->physical_cores,
                             &out->logical_cores, &out->speed_min_mhz, &out->speed_max_mhz};
    for (long long* v : integers)
        *v = -1;
    out->speed_avg_mhz = -1.0;
    out->usage_percent = -1.0;
}

// Both readings of the file in one walk: "processor", "model name", "cpu
// family", "model", "stepping", "flags" and "cpu MHz" lines for identity and
// speed; "physical id", "core id" and "processor" for sockets and cores.
// The scan's tables take about 66 KB: they live on the heap for the call, so
// that a thread with a small stack can call. Without that memory the
// processor count stands in, as for a machine without the file.
void tl_parse_cpuinfo(tl_lines* lines, long long online_processors, tl_cpu_info* out) {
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
    tl_line line;
    while (tl_lines_next(lines, &line)) {
        if (line.is_continued) {
            if (s.flags.is_active)
                s.flags.feed(line.text);
        } else {
            char* colon = strchr(line.text, ':');
            // Both walks trim the values they take in place; trimming twice
            // changes nothing.
            scan_topology(&s, line.text, colon);
            scan_identity(&s, line.text, colon);
            if (s.flags.is_active)
                s.flags.feed(line.text + strlen("flags"));
        }
        if (line.is_complete && s.flags.is_active) {
            s.flags.is_active = false;
            if (s.flags.is_after_colon) {
                s.flags.is_counted = true;
                out->flags_count = s.flags.words;
            }
        }
    }
    if (s.is_pending)
        register_socket(&s);

    if (s.is_model_seen)
        tl_copy(out->model, sizeof out->model, s.model);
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

// "cpu  4705 356 584 3699 23 0 0 0" first, then "cpu0 ..." per processor.
void tl_parse_stat_sample(tl_lines* lines, tl_stat_sample* out) {
    memset(out, 0, sizeof *out);
    bool is_first = true;
    tl_line line;
    while (out->core_count < TL_MAX_CORES && tl_lines_next_head(lines, &line)) {
        const char* t = line.text;
        if (is_first && strncmp(t, "cpu ", 4) == 0)
            parse_counters(t + 4, out->counters, 8);
        is_first = false;
        if (strncmp(t, "cpu", 3) != 0 || t[3] < '0' || t[3] > '9')
            continue;
        const char* p = t + 3;
        while (*p >= '0' && *p <= '9')
            p++;
        unsigned long long* c = out->core_counters[out->core_count];
        if (parse_counters(p, c, 8) < 4) {
            memset(c, 0, sizeof out->core_counters[0]);
            continue;
        }
        out->core_count++;
    }
}

namespace {

// Busy share of the ticks between two readings of eight counters. A counter
// may fall (iowait does; a processor taken offline and back restarts its
// counters): each step is taken as max(0, b - a), so the share stays within
// 0 to 100. -1 when no counter moved.
double busy_percent(const unsigned long long* a, const unsigned long long* b) {
    unsigned long long step[8];
    unsigned long long dt = 0;
    for (int i = 0; i < 8; i++) {
        step[i] = b[i] > a[i] ? b[i] - a[i] : 0;
        if (__builtin_add_overflow(dt, step[i], &dt))
            dt = ~0ULL;
    }
    if (dt == 0)
        return -1.0;
    unsigned long long idle = step[3] + step[4];
    unsigned long long busy = idle < dt ? dt - idle : 0;
    return static_cast<double>(busy) * 100.0 / static_cast<double>(dt);
}

} // namespace

void tl_compute_load(const tl_stat_sample* a, const tl_stat_sample* b, tl_cpu_info* out) {
    out->usage_percent = busy_percent(a->counters, b->counters);
    int k = a->core_count < b->core_count ? a->core_count : b->core_count;
    for (int i = 0; i < k; i++) {
        double percent = busy_percent(a->core_counters[i], b->core_counters[i]);
        out->per_core_percent[i] = percent < 0 ? 0.0 : percent;
    }
    out->per_core_count = k;
}

void tl_impl_cpu_identity(tl_cpu_info* out) {
    tl_preset_cpu(out);
    long long online = sysconf(_SC_NPROCESSORS_ONLN);
    char buf[4096];
    tl_lines lines;
    if (tl_lines_open(&lines, PROC_CPUINFO, buf, sizeof buf)) {
        tl_parse_cpuinfo(&lines, online, out);
        tl_lines_close(&lines);
    } else {
        out->logical_cores = online;
        out->sockets = 1;
        out->physical_cores = online;
    }
}

void tl_cpu_sampling_start(tl_cpu_sampling* sampling) {
    sampling->samples = static_cast<tl_stat_sample*>(malloc(2 * sizeof(tl_stat_sample)));
    if (sampling->samples)
        read_stat_sample(&sampling->samples[0]);
    clock_gettime(CLOCK_MONOTONIC, &sampling->deadline);
    sampling->deadline.tv_nsec += SAMPLE_INTERVAL_NS;
    if (sampling->deadline.tv_nsec >= 1000000000) {
        sampling->deadline.tv_nsec -= 1000000000;
        sampling->deadline.tv_sec++;
    }
}

// Sleeps until 200 ms after the first reading, so that the work done in
// between does not lengthen the interval. A signal that interrupts the sleep
// does not shorten it: the sleep resumes until the same deadline.
void tl_cpu_sampling_finish(tl_cpu_sampling* sampling, tl_cpu_info* out) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &sampling->deadline, nullptr) == EINTR) {
    }
    if (!sampling->samples)
        return;
    read_stat_sample(&sampling->samples[1]);
    tl_compute_load(&sampling->samples[0], &sampling->samples[1], out);
    free(sampling->samples);
    sampling->samples = nullptr;
}

// The processor's identity is read while the sample interval runs.
void tl_impl_cpu(tl_cpu_info* out) {
    tl_cpu_sampling sampling;
    tl_cpu_sampling_start(&sampling);
    tl_impl_cpu_identity(out);
    tl_cpu_sampling_finish(&sampling, out);
}

bool tl_is_cpu_zone(const char* type) {
    return strstr(type, "cpu") || strstr(type, "soc") || strcmp(type, "x86_pkg_temp") == 0;
}

bool tl_is_cpu_hwmon(const char* name) {
    return strstr(name, "cpu") || strcmp(name, "k10temp") == 0 || strcmp(name, "coretemp") == 0 ||
           strcmp(name, "fam15h_power") == 0;
}

void tl_preset_cpu_temp(tl_cpu_temp_info* out) {
    out->celsius = -1.0;
}

void tl_impl_cpu_temp(tl_cpu_temp_info* out) {
    tl_preset_cpu_temp(out);
    double* celsius = &out->celsius;
    // Room for any directory entry name under the monitors' directory.
    char path[512];
    for (int zone = 0; zone < THERMAL_ZONES && *celsius < 0; zone++) {
        char type[64] = {0};
        char reading[32] = {0};
        snprintf(path, sizeof path, THERMAL_ZONE_TYPE, zone);
        if (!tl_read_file_str(path, type, sizeof type))
            continue;
        tl_trim(type);
        if (!tl_is_cpu_zone(type))
            continue;
        snprintf(path, sizeof path, THERMAL_ZONE_TEMP, zone);
        if (!tl_read_file_str(path, reading, sizeof reading))
            continue;
        long long millidegrees = tl_parse_ll(reading);
        if (millidegrees > 0)
            *celsius = static_cast<double>(millidegrees) / 1000.0;
    }
    if (*celsius >= 0)
        return;
    DIR* dir = opendir(HWMON_DIR);
    if (!dir)
        return;
    while (*celsius < 0) {
        const struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (entry->d_name[0] != 'h')
            continue;
        char name[64] = {0};
        char reading[32] = {0};
        snprintf(path, sizeof path, "%s/%s", HWMON_DIR, entry->d_name);
        if (!tl_read_attribute(path, "name", name, sizeof name))
            continue;
        tl_trim(name);
        if (!tl_is_cpu_hwmon(name) || !tl_read_attribute(path, "temp1_input", reading, sizeof reading))
            continue;
        long long millidegrees = tl_parse_ll(reading);
        if (millidegrees > 0)
            *celsius = static_cast<double>(millidegrees) / 1000.0;
    }
    closedir(dir);
}
