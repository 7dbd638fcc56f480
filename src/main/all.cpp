// The whole report: every probe into records alive at once, then one section
// per module written by the same tables as the module documents, then the
// generic logo.
#include "teralune.h"
#include <stdlib.h>

#include "document.h"

namespace {

// Writes the sections of one report in order, with a comma between them.
struct report {
    bool is_first = true;

    void open(const char* key, const char* opening) {
        if (!is_first)
            tl_json_comma(&tl_j);
        is_first = false;
        tl_json_key(&tl_j, key);
        tl_json_raw(&tl_j, opening);
    }

    void object(const char* key, const tl_table& fields, const void* record) {
        open(key, "{");
        write_fields(fields, record, REPORT_SECTION);
        tl_json_raw(&tl_j, "}");
    }

    template <typename List>
    void list(const char* key, const tl_table& entry_fields, const List& l) {
        open(key, "[");
        write_entries(entry_fields, l.entries, sizeof l.entries[0], l.count);
        tl_json_raw(&tl_j, "]");
    }
};

// Every record of the report, alive at once: about 35 KB, on the heap for
// the call so that a thread with a small stack can call.
struct records {
    tl_os_info os;
    tl_host_info host;
    tl_kernel_info kernel;
    tl_uptime_info uptime;
    tl_packages_info packages;
    tl_shell_info shell;
    tl_resolution_info resolution;
    tl_desktop_info de, wm;
    tl_terminal_info terminal;
    tl_terminal_font_info terminal_font;
    tl_cpu_info cpu;
    double cpu_temp;
    tl_gpu_list gpu;
    tl_memory_info memory;
    tl_swap_info swap;
    tl_battery_list battery;
    tl_disk_list disk;
    tl_net_info network;
    tl_public_ip_info public_ip;
    tl_locale_info locale;
    tl_user_info user;
    long long process_count;
};

} // namespace

TL_EXPORT const char* teralune_get_all(void) {
    records* all = static_cast<records*>(malloc(sizeof(records)));
    start_document();
    if (!all) {
        tl_clear_error();
        return nullptr;
    }
    auto& [os, host, kernel, uptime, packages, shell, resolution, de, wm, terminal, terminal_font, cpu, cpu_temp, gpu,
           memory, swap, battery, disk, network, public_ip, locale, user, process_count] = *all;
    tl_json_raw(&tl_j, "{");
    // The processor's sample interval runs while the local probes read their
    // sources; it ends before the network lookup, whose time is not bounded
    // as tightly.
    tl_cpu_sampling sampling;
    tl_cpu_sampling_start(&sampling);
    tl_impl_os(&os);
    tl_impl_host(&host);
    tl_impl_kernel(&kernel);
    tl_impl_uptime(&uptime);
    tl_impl_packages(&packages);
    tl_impl_shell(&shell);
    tl_impl_resolution(&resolution);
    tl_impl_de(&de);
    tl_impl_wm(&wm);
    tl_impl_terminal(&terminal);
    tl_impl_terminal_font(&terminal_font);
    tl_impl_cpu_identity(&cpu);
    tl_impl_cpu_temp(&cpu_temp);
    tl_impl_gpu(&gpu);
    tl_impl_memory(&memory);
    tl_impl_swap(&swap);
    tl_impl_battery(&battery);
    tl_impl_disk(&disk);
    tl_impl_network(&network);
    tl_cpu_sampling_finish(&sampling, &cpu);
    tl_impl_public_ip(&public_ip);
    tl_impl_locale(&locale);
    tl_impl_user(&user);
    tl_impl_process_count(&process_count);

    report r;
    r.object("os", os_fields, &os);
    r.object("host", host_fields, &host);
    r.object("kernel", kernel_fields, &kernel);
    r.object("uptime", uptime_fields, &uptime);
    r.object("boot_time", boot_time_fields, &uptime);
    r.object("packages", packages_fields, &packages);
    r.object("shell", shell_fields, &shell);
    r.object("resolution", resolution_fields, &resolution);
    r.object("de", desktop_fields, &de);
    r.object("wm", desktop_fields, &wm);
    r.object("terminal", terminal_fields, &terminal);
    r.object("terminal_font", terminal_font_fields, &terminal_font);
    r.open("cpu", "{");
    write_cpu(&cpu, REPORT_SECTION);
    tl_json_raw(&tl_j, "}");
    r.object("cpu_temp", cpu_temp_fields, &cpu_temp);
    r.list("gpu", gpu_entry_fields, gpu);
    r.object("memory", memory_fields, &memory);
    r.object("swap", swap_fields, &swap);
    r.list("battery", battery_entry_fields, battery);
    r.list("disk", disk_entry_fields, disk);
    r.open("network", "{");
    write_network(&network);
    tl_json_raw(&tl_j, "}");
    r.open("public_ip", "{");
    write_public_ip(&public_ip, REPORT_SECTION);
    tl_json_raw(&tl_j, "}");
    r.object("locale", locale_fields, &locale);
    r.object("user", user_fields, &user);
    r.object("process_count", process_count_fields, &process_count);

    tl_json_comma(&tl_j);
    tl_json_key(&tl_j, "logo");
    tl_json_str(&tl_j, teralune_logo("generic"));
    free(all);
    return end_module("}");
}
