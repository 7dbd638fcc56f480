// The metrics text: the Prometheus text exposition format (0.0.4) over the
// same records as the documents, in base units and exact bytes. A fact that
// is unknown is left out; every family is a gauge with its HELP and TYPE.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "document.h"
#include "teralune.h"

namespace {

struct records {
    tl_os_info os;
    tl_kernel_info kernel;
    tl_host_info host;
    tl_uptime_info uptime;
    tl_packages_info packages;
    tl_cpu_info cpu;
    tl_cpu_temp_info cpu_temp;
    tl_memory_info memory;
    tl_swap_info swap;
    tl_battery_list battery;
    tl_disk_list disk;
    tl_process_count_info processes;
};

void raw(const char* s) {
    tl_json_raw(doc(), s);
}

// A label value as the format quotes it: backslash, quote and line feed
// escaped.
void label_value(const char* s) {
    char c[2] = {0, 0};
    for (; *s; s++) {
        if (*s == '\\')
            raw("\\\\");
        else if (*s == '"')
            raw("\\\"");
        else if (*s == '\n')
            raw("\\n");
        else {
            c[0] = *s;
            raw(c);
        }
    }
}

} // namespace

// A count, exactly.
void tl_format_metric_count(long long v, char* buf, size_t size) {
    snprintf(buf, size, "%lld", v);
}

// A number as the format reads it, exactly, whatever the host's locale: an
// integer in all its digits, any other value in the fewest significant
// digits that read back as the same double (the exponent form where that is
// shorter).
void tl_format_metric_value(double v, char* buf, size_t size) {
    if (!__builtin_isfinite(v)) {
        snprintf(buf, size, "%s", v != v ? "NaN" : v > 0 ? "+Inf" : "-Inf");
        return;
    }
    if (v == __builtin_trunc(v)) {
        snprintf(buf, size, "%.0f", v);
    } else {
        for (int digits = 15; digits <= 17; digits++) {
            snprintf(buf, size, "%.*g", digits, v);
            if (strtod(buf, nullptr) == v)
                break;
        }
    }
    for (char* p = buf; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == 'e'))
            *p = '.';
}

namespace {

void number(double v) {
    char buf[330];
    tl_format_metric_value(v, buf, sizeof buf);
    raw(buf);
}

void count(long long v) {
    char buf[24];
    tl_format_metric_count(v, buf, sizeof buf);
    raw(buf);
}

// The families are written in order; a family's HELP and TYPE come before
// its first sample, and a family without samples is left out.
struct family {
    const char* name;
    const char* help;
    bool is_open = false;

    void open() {
        if (is_open)
            return;
        is_open = true;
        raw("# HELP ");
        raw(name);
        raw(" ");
        raw(help);
        raw("\n# TYPE ");
        raw(name);
        raw(" gauge\n");
    }

    // One sample; labels are name/value pairs, a null value leaves its
    // label out.
    void sample(double value, std::initializer_list<const char*> labels = {}) {
        sample_name(labels);
        number(value);
        raw("\n");
    }
    // A sample that is a count of bytes, seconds or things: exact in every
    // digit, also beyond 2^53.
    void sample_count(long long value, std::initializer_list<const char*> labels = {}) {
        sample_name(labels);
        count(value);
        raw("\n");
    }

    void sample_name(std::initializer_list<const char*> labels) {
        open();
        raw(name);
        bool is_first = true;
        for (auto it = labels.begin(); it != labels.end(); it += 2) {
            if (!it[1])
                continue;
            raw(is_first ? "{" : ",");
            is_first = false;
            raw(it[0]);
            raw("=\"");
            label_value(it[1]);
            raw("\"");
        }
        if (!is_first)
            raw("}");
        raw(" ");
    }
};

// A known text, or null (the label is left out).
const char* known(const char* s) {
    return s[0] && strcmp(s, "unknown") != 0 ? s : nullptr;
}

void write_metrics(const records& r) {
    family info = {"teralune_info", "Identity of the machine; always 1."};
    info.sample(1, {"os_id", known(r.os.id), "os_version", known(r.os.version), "kernel_release",
                    known(r.kernel.release), "architecture", known(r.kernel.architecture), "cpu_model",
                    known(r.cpu.model), "host_manufacturer", known(r.host.manufacturer), "host_model",
                    known(r.host.model)});
    family boot = {"teralune_boot_time_seconds", "Boot time in seconds since the epoch."};
    if (r.uptime.boot_epoch_seconds > 0)
        boot.sample_count(r.uptime.boot_epoch_seconds);

    const struct {
        const char* name;
        const char* help;
        long long value;
    } sizes[] = {
        {"teralune_memory_total_bytes", "Main memory (MemTotal).", r.memory.total_bytes},
        {"teralune_memory_used_bytes", "Main memory in use (MemTotal - MemAvailable).", r.memory.used_bytes},
        {"teralune_memory_available_bytes", "Main memory available (MemAvailable).", r.memory.available_bytes},
        {"teralune_swap_total_bytes", "Swap space.", r.swap.total_bytes},
        {"teralune_swap_used_bytes", "Swap space in use.", r.swap.used_bytes},
    };
    for (const auto& s : sizes) {
        family f = {s.name, s.help};
        if (s.value >= 0)
            f.sample_count(s.value);
    }

    family usage = {"teralune_cpu_usage_ratio", "Busy share of the whole machine over a 200 ms sample, 0 to 1."};
    if (r.cpu.usage_percent >= 0)
        usage.sample(r.cpu.usage_percent / 100.0);
    family core_usage = {"teralune_cpu_core_usage_ratio", "Busy share of each processor over the same sample."};
    for (int i = 0; i < r.cpu.per_core_count && i < TL_MAX_CORES; i++) {
        char cpu[16];
        snprintf(cpu, sizeof cpu, "%d", i);
        core_usage.sample(r.cpu.per_core_percent[i] / 100.0, {"cpu", cpu});
    }
    family logical = {"teralune_cpu_logical_cores", "Logical processors."};
    if (r.cpu.logical_cores >= 0)
        logical.sample_count(r.cpu.logical_cores);
    family frequency = {"teralune_cpu_frequency_max_hertz", "Highest current clock of the processors."};
    if (r.cpu.speed_max_mhz >= 0)
        frequency.sample(static_cast<double>(r.cpu.speed_max_mhz) * 1e6);
    family temperature = {"teralune_cpu_temperature_celsius", "Processor temperature."};
    if (r.cpu_temp.celsius >= 0)
        temperature.sample(r.cpu_temp.celsius);

    // One series per mount point: the first line of the mount table wins.
    family disk_size = {"teralune_disk_size_bytes", "Size of a mounted data file system."};
    family disk_used = {"teralune_disk_used_bytes", "Space in use (blocks - free blocks)."};
    family disk_available = {"teralune_disk_available_bytes", "Space available to unprivileged users."};
    family* disk_families[] = {&disk_size, &disk_used, &disk_available};
    for (int f = 0; f < 3; f++) {
        for (int i = 0; i < r.disk.count; i++) {
            const tl_disk_entry& e = r.disk.entries[i];
            bool is_repeat = false;
            for (int k = 0; k < i && !is_repeat; k++)
                is_repeat = strcmp(r.disk.entries[k].mount_point, e.mount_point) == 0;
            long long value = f == 0 ? e.size_bytes : f == 1 ? e.used_bytes : e.available_bytes;
            if (is_repeat || value < 0)
                continue;
            disk_families[f]->sample_count(value, {"mount", known(e.mount_point), "device",
                                                                  known(e.device), "fstype", known(e.filesystem)});
        }
    }

    family charge = {"teralune_battery_charge_ratio", "Battery charge, 0 to 1."};
    family remaining = {"teralune_battery_time_remaining_seconds", "Time left while discharging."};
    // Batteries by their power supply's name.
    for (int i = 0; i < r.battery.count; i++) {
        const tl_battery_entry& b = r.battery.entries[i];
        if (b.percent >= 0)
            charge.sample(static_cast<double>(b.percent) / 100.0, {"battery", b.supply});
    }
    for (int i = 0; i < r.battery.count; i++) {
        const tl_battery_entry& b = r.battery.entries[i];
        if (b.time_remaining_seconds >= 0)
            remaining.sample_count(b.time_remaining_seconds, {"battery", b.supply});
    }

    family packages = {"teralune_packages", "Installed packages by package manager."};
    for (int m = 0; m < TL_PACKAGE_MANAGERS; m++)
        if (r.packages.counts[m] >= 0)
            packages.sample_count(r.packages.counts[m], {"manager", TL_PACKAGE_MANAGER_NAMES[m]});
    family processes = {"teralune_processes", "Processes in the caller's PID namespace."};
    processes.sample_count(r.processes.total);
}

} // namespace

TL_EXPORT const char* teralune_metrics(void) {
    if (!start_document())
        return nullptr;
    records* r = static_cast<records*>(malloc(sizeof(records)));
    if (!r) {
        tl_clear_error();
        return nullptr;
    }
    tl_cpu_sampling sampling;
    tl_cpu_sampling_start(&sampling);
    tl_impl_os(&r->os);
    tl_impl_kernel(&r->kernel);
    tl_impl_host(&r->host);
    tl_impl_uptime(&r->uptime);
    tl_impl_packages(&r->packages);
    tl_impl_cpu_identity(&r->cpu);
    tl_impl_cpu_temp(&r->cpu_temp);
    tl_impl_memory(&r->memory);
    tl_impl_swap(&r->swap);
    tl_impl_battery(&r->battery);
    tl_impl_disk(&r->disk);
    tl_impl_process_count(&r->processes);
    tl_cpu_sampling_finish(&sampling, &r->cpu);
    write_metrics(*r);
    free(r);
    return end_module("");
}
