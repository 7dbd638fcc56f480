// The metrics text: the Prometheus text exposition format (0.0.4) over the
// same records as the documents, in base units. It says only what this
// library knows and the node exporter's default collectors do not (the
// system's identity, the DMI texts, memory, swap, file systems,
// temperatures, batteries, frequencies, load and the counters are theirs):
// the processor model, the chassis type, a board's device-tree maker and
// model where there is no DMI, the GPUs, the packages and when the system was installed, what
// kind of virtual machine and container it runs in and what the calling
// process's group lets it use, each a gauge with its HELP and TYPE. A fact
// that is unknown, and a limit that is not set, is left out. Nothing here
// samples or sleeps.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "document.h"
#include "frame.h"
#include "teralune.h"

namespace {

struct records {
    tl_os_info os;
    tl_host_info host;
    tl_packages_info packages;
    tl_cpu_info cpu;
    tl_gpu_list gpu;
    tl_virtualization_info virtualization;
    tl_cgroup_info cgroup;
};

void raw(const char* s) {
    tl_json_raw(doc(), s);
}

// A label value as the format quotes it: backslash, quote and line feed
// escaped, and valid UTF-8 as the format requires (a byte that starts no
// character is written U+FFFD, as in the JSON documents).
void label_value(const char* s) {
    char c[2] = {0, 0};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        size_t n = tl_utf8_length(p);
        if (n == 0) {
            raw("\xef\xbf\xbd");
            p++;
        } else if (n > 1) {
            tl_json_raw_n(doc(), reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            if (*p == '\\')
                raw("\\\\");
            else if (*p == '"')
                raw("\\\"");
            else if (*p == '\n')
                raw("\\n");
            else {
                c[0] = static_cast<char>(*p);
                raw(c);
            }
            p++;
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
    // The system's identity is node_os_info's and node_uname_info's, and
    // the DMI texts node_dmi_info's, all but the chassis type.
    family info = {"teralune_info", "The processor model; always 1."};
    info.sample(1, {"cpu_model", known(r.cpu.model)});
    family host = {"teralune_host_info",
                   "The DMI chassis type, or without DMI the board's maker and model from its device tree; always 1."};
    if (r.host.is_from_dmi && known(r.host.chassis_type))
        host.sample(1, {"chassis_type", r.host.chassis_type});
    if (!r.host.is_from_dmi && (known(r.host.manufacturer) || known(r.host.model)))
        host.sample(1, {"manufacturer", known(r.host.manufacturer), "model", known(r.host.model)});
    family gpu = {"teralune_gpu_info", "A display adapter: vendor, model and driver; always 1."};
    for (int i = 0; i < r.gpu.count; i++) {
        char card[16];
        snprintf(card, sizeof card, "%d", i);
        const tl_gpu_entry& g = r.gpu.entries[i];
        gpu.sample(1, {"gpu", card, "vendor", known(g.vendor), "model", known(g.model), "driver",
                       known(g.driver_version)});
    }
    family packages = {"teralune_packages_installed", "Installed packages by package manager."};
    for (int m = 0; m < TL_PACKAGE_MANAGERS; m++)
        if (r.packages.counts[m] >= 0)
            packages.sample_count(r.packages.counts[m], {"manager", TL_PACKAGE_MANAGER_NAMES[m]});
    family installed = {"teralune_install_time_seconds", "When the system was installed, seconds since the epoch."};
    if (r.os.install_epoch_seconds >= 0)
        installed.sample_count(r.os.install_epoch_seconds);
    family virtualization = {"teralune_virtualization_info",
                             "The kind of virtual machine and of container (none outside one); always 1."};
    virtualization.sample(1, {"vm", known(r.virtualization.vm), "container", known(r.virtualization.container)});
    // The group's limits where one is set ("max" and unknown are left out),
    // and what the process can use.
    const tl_cgroup_info& g = r.cgroup;
    family memory_max = {"teralune_cgroup_memory_max_bytes", "The control group's memory limit, the tightest of its path."};
    if (g.memory_max_bytes >= 0)
        memory_max.sample_count(g.memory_max_bytes);
    family quota = {"teralune_cgroup_cpu_quota", "The control group's processor quota, in processors."};
    if (g.cpu_quota >= 0)
        quota.sample(static_cast<double>(g.cpu_quota) / 100);
    family pids_max = {"teralune_cgroup_pids_max", "The control group's task limit, the tightest of its path."};
    if (g.pids_max >= 0)
        pids_max.sample_count(g.pids_max);
    family cpus = {"teralune_cgroup_cpus_usable", "The processors the process can use: online, affinity, set and quota."};
    if (g.cpus_usable >= 0)
        cpus.sample_count(g.cpus_usable);
    family usable = {"teralune_cgroup_memory_usable_bytes",
                     "The memory the process can still use: available, and the group's room below its limit."};
    if (g.memory_usable_bytes >= 0)
        usable.sample_count(g.memory_usable_bytes);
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
    tl_impl_os(&r->os);
    tl_impl_host(&r->host);
    tl_impl_packages(&r->packages);
    tl_impl_cpu_identity(&r->cpu);
    tl_impl_gpu(&r->gpu);
    tl_impl_virtualization(&r->virtualization);
    tl_impl_cgroup(&r->cgroup);
    write_metrics(*r);
    free(r);
    return end_module("");
}
