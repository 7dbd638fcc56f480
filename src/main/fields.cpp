// One table per record: the keys of its document in order, how each member
// is written, and which members only the module's own document carries.
#include <string.h>

#include "document.h"

namespace {

template <size_t N>
constexpr tl_table table(const tl_field (&rows)[N]) {
    return {rows, N};
}

#define TEXT_ROW(rec, key) {#key, tl_kind::TEXT, offsetof(rec, key), false}

constexpr tl_field OS_ROWS[] = {
    TEXT_ROW(tl_os_info, type),           TEXT_ROW(tl_os_info, name),
    TEXT_ROW(tl_os_info, version),        TEXT_ROW(tl_os_info, codename),
    TEXT_ROW(tl_os_info, build_id),       TEXT_ROW(tl_os_info, id),
    TEXT_ROW(tl_os_info, pretty_name),    TEXT_ROW(tl_os_info, kernel_release),
    TEXT_ROW(tl_os_info, kernel_version), TEXT_ROW(tl_os_info, host_id),
    TEXT_ROW(tl_os_info, install_date),
};

constexpr tl_field KERNEL_ROWS[] = {
    TEXT_ROW(tl_kernel_info, name),         TEXT_ROW(tl_kernel_info, release),
    TEXT_ROW(tl_kernel_info, version),      TEXT_ROW(tl_kernel_info, architecture),
    TEXT_ROW(tl_kernel_info, codename),
};

constexpr tl_field HOST_ROWS[] = {
    TEXT_ROW(tl_host_info, manufacturer), TEXT_ROW(tl_host_info, model),
    TEXT_ROW(tl_host_info, version),      TEXT_ROW(tl_host_info, sku),
    TEXT_ROW(tl_host_info, family),       TEXT_ROW(tl_host_info, chassis_type),
    TEXT_ROW(tl_host_info, bios_vendor),  TEXT_ROW(tl_host_info, bios_version),
    TEXT_ROW(tl_host_info, bios_date),    TEXT_ROW(tl_host_info, board_vendor),
    TEXT_ROW(tl_host_info, board_model),
};

constexpr tl_field UPTIME_ROWS[] = {
    {"total_seconds", tl_kind::INT_OR_UNKNOWN, offsetof(tl_uptime_info, total_seconds), false},
    TEXT_ROW(tl_uptime_info, formatted),
    TEXT_ROW(tl_uptime_info, boot_time_iso),
    {"last_boot", tl_kind::TEXT, offsetof(tl_uptime_info, last_boot), true},
};

// The boot time document reads the same record under other names.
constexpr tl_field BOOT_TIME_ROWS[] = {
    {"iso", tl_kind::TEXT, offsetof(tl_uptime_info, boot_time_iso), false},
    {"formatted", tl_kind::TEXT, offsetof(tl_uptime_info, last_boot), true},
};

constexpr tl_field PACKAGES_ROWS[] = {
    TEXT_ROW(tl_packages_info, managers),
    {"total", tl_kind::INT, offsetof(tl_packages_info, total), false},
};

constexpr tl_field SHELL_ROWS[] = {
    TEXT_ROW(tl_shell_info, name),
    TEXT_ROW(tl_shell_info, path),
    TEXT_ROW(tl_shell_info, version),
};

constexpr tl_field RESOLUTION_ROWS[] = {
    {"width", tl_kind::INT_OR_UNKNOWN, offsetof(tl_resolution_info, width), false},
    {"height", tl_kind::INT_OR_UNKNOWN, offsetof(tl_resolution_info, height), false},
    {"refresh_hz", tl_kind::INT_OR_UNKNOWN, offsetof(tl_resolution_info, refresh_hz), true},
};

constexpr tl_field DESKTOP_ROWS[] = {
    TEXT_ROW(tl_desktop_info, name),
};

constexpr tl_field TERMINAL_ROWS[] = {
    TEXT_ROW(tl_terminal_info, name),
    TEXT_ROW(tl_terminal_info, version),
};

constexpr tl_field TERMINAL_FONT_ROWS[] = {
    TEXT_ROW(tl_terminal_font_info, name),
    {"size", tl_kind::TEXT, offsetof(tl_terminal_font_info, size), true},
};

constexpr tl_field LOCALE_ROWS[] = {
    TEXT_ROW(tl_locale_info, name),
};

constexpr tl_field USER_ROWS[] = {
    TEXT_ROW(tl_user_info, username),
    TEXT_ROW(tl_user_info, host),
    {"full_name", tl_kind::TEXT, offsetof(tl_user_info, full_name), true},
};

// The process count is a bare integer: its table reads it at offset 0.
constexpr tl_field PROCESS_COUNT_ROWS[] = {
    {"total", tl_kind::INT, 0, false},
};

#define ROW(rec, key, kind) {#key, tl_kind::kind, offsetof(rec, key), false}

constexpr tl_field CPU_ROWS[] = {
    TEXT_ROW(tl_cpu_info, model),
    TEXT_ROW(tl_cpu_info, physical_id),
    ROW(tl_cpu_info, family, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, model_number, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, stepping, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, flags_count, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, sockets, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, physical_cores, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, logical_cores, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, speed_min_mhz, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, speed_max_mhz, INT_OR_UNKNOWN),
    ROW(tl_cpu_info, speed_avg_mhz, DOUBLE_OR_UNKNOWN),
    ROW(tl_cpu_info, usage_percent, DOUBLE_OR_UNKNOWN),
};

// The temperature is a bare double; -1.0 is written as it stands.
constexpr tl_field CPU_TEMP_ROWS[] = {
    {"celsius", tl_kind::DOUBLE, 0, false},
};

constexpr tl_field MEMORY_ROWS[] = {
    ROW(tl_memory_info, used_mb, INT_OR_UNKNOWN),
    ROW(tl_memory_info, total_mb, INT_OR_UNKNOWN),
    ROW(tl_memory_info, percent, DOUBLE_OR_UNKNOWN),
    ROW(tl_memory_info, available_mb, INT_OR_UNKNOWN),
    ROW(tl_memory_info, virtual_used_mb, INT_OR_UNKNOWN),
};

constexpr tl_field SWAP_ROWS[] = {
    ROW(tl_swap_info, used_mb, INT_OR_UNKNOWN),
    ROW(tl_swap_info, total_mb, INT_OR_UNKNOWN),
    ROW(tl_swap_info, percent, DOUBLE_OR_UNKNOWN),
};

constexpr tl_field DISK_ROWS[] = {
    TEXT_ROW(tl_disk_entry, device),
    TEXT_ROW(tl_disk_entry, mount_point),
    TEXT_ROW(tl_disk_entry, label),
    TEXT_ROW(tl_disk_entry, filesystem),
    ROW(tl_disk_entry, size_gb, DOUBLE),
    ROW(tl_disk_entry, used_gb, DOUBLE),
    ROW(tl_disk_entry, percent, DOUBLE_OR_UNKNOWN),
};

constexpr tl_field GPU_ROWS[] = {
    TEXT_ROW(tl_gpu_entry, vendor),
    TEXT_ROW(tl_gpu_entry, model),
    ROW(tl_gpu_entry, vram_mb, INT_OR_UNKNOWN),
    TEXT_ROW(tl_gpu_entry, driver_version),
    ROW(tl_gpu_entry, output_count, INT_OR_UNKNOWN),
};

constexpr tl_field BATTERY_ROWS[] = {
    TEXT_ROW(tl_battery_entry, model),
    ROW(tl_battery_entry, percent, INT_OR_UNKNOWN),
    ROW(tl_battery_entry, power_plugged, INT_OR_UNKNOWN),
    TEXT_ROW(tl_battery_entry, state),
    ROW(tl_battery_entry, time_remaining_seconds, INT_OR_UNKNOWN),
};

constexpr tl_field NET_IFACE_ROWS[] = {
    TEXT_ROW(tl_net_iface, name),
    TEXT_ROW(tl_net_iface, ipv4),
    TEXT_ROW(tl_net_iface, ipv6),
    TEXT_ROW(tl_net_iface, mac),
    ROW(tl_net_iface, is_loopback, INT32),
    ROW(tl_net_iface, is_up, INT32),
};

constexpr tl_field PUBLIC_IP_ROWS[] = {
    TEXT_ROW(tl_public_ip_info, ip),
    TEXT_ROW(tl_public_ip_info, country),
    TEXT_ROW(tl_public_ip_info, city),
};

template <typename T>
T member(const void* record, size_t offset) {
    T value;
    memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

void write_double_or_unknown(const char* key, double value) {
    tl_json_key(&tl_j, key);
    if (value < 0)
        tl_json_str(&tl_j, "unknown");
    else
        tl_json_dbl(&tl_j, value);
}

} // namespace

const tl_table os_fields = table(OS_ROWS);
const tl_table kernel_fields = table(KERNEL_ROWS);
const tl_table host_fields = table(HOST_ROWS);
const tl_table uptime_fields = table(UPTIME_ROWS);
const tl_table boot_time_fields = table(BOOT_TIME_ROWS);
const tl_table packages_fields = table(PACKAGES_ROWS);
const tl_table shell_fields = table(SHELL_ROWS);
const tl_table resolution_fields = table(RESOLUTION_ROWS);
const tl_table desktop_fields = table(DESKTOP_ROWS);
const tl_table terminal_fields = table(TERMINAL_ROWS);
const tl_table terminal_font_fields = table(TERMINAL_FONT_ROWS);
const tl_table locale_fields = table(LOCALE_ROWS);
const tl_table user_fields = table(USER_ROWS);
const tl_table process_count_fields = table(PROCESS_COUNT_ROWS);
const tl_table cpu_temp_fields = table(CPU_TEMP_ROWS);
const tl_table memory_fields = table(MEMORY_ROWS);
const tl_table swap_fields = table(SWAP_ROWS);
const tl_table disk_entry_fields = table(DISK_ROWS);
const tl_table gpu_entry_fields = table(GPU_ROWS);
const tl_table battery_entry_fields = table(BATTERY_ROWS);

void write_fields(const tl_table& table, const void* record, tl_document document) {
    bool is_first = true;
    for (size_t i = 0; i < table.count; i++) {
        const tl_field& f = table.rows[i];
        if (document == REPORT_SECTION && f.is_own_document_only)
            continue;
        if (!is_first)
            tl_json_comma(&tl_j);
        is_first = false;
        const char* at = static_cast<const char*>(record) + f.offset;
        switch (f.kind) {
        case tl_kind::TEXT: tl_json_kvs(&tl_j, f.key, at); break;
        case tl_kind::INT_OR_UNKNOWN: tl_json_kvns(&tl_j, f.key, member<long long>(record, f.offset)); break;
        case tl_kind::INT: tl_json_kvn(&tl_j, f.key, member<long long>(record, f.offset)); break;
        case tl_kind::DOUBLE_OR_UNKNOWN: write_double_or_unknown(f.key, member<double>(record, f.offset)); break;
        case tl_kind::INT32: tl_json_kvn(&tl_j, f.key, member<int32_t>(record, f.offset)); break;
        case tl_kind::DOUBLE:
            tl_json_key(&tl_j, f.key);
            tl_json_dbl(&tl_j, member<double>(record, f.offset));
            break;
        }
    }
}

void write_entries(const tl_table& table, const void* entries, size_t entry_size, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (i)
            tl_json_comma(&tl_j);
        tl_json_raw(&tl_j, "{");
        write_fields(table, static_cast<const char*>(entries) + i * entry_size, OWN_DOCUMENT);
        tl_json_raw(&tl_j, "}");
    }
}

// The thirteen members of the table, then the per-processor loads as a plain
// array of numbers.
void write_cpu(const tl_cpu_info* cpu, tl_document document) {
    static const tl_table cpu_fields = table(CPU_ROWS);
    write_fields(cpu_fields, cpu, document);
    tl_json_comma(&tl_j);
    tl_json_key(&tl_j, "per_core_percent");
    tl_json_raw(&tl_j, "[");
    int32_t count = cpu->per_core_count < TL_MAX_CORES ? cpu->per_core_count : TL_MAX_CORES;
    for (int32_t i = 0; i < count; i++) {
        if (i)
            tl_json_comma(&tl_j);
        tl_json_dbl(&tl_j, cpu->per_core_percent[i]);
    }
    tl_json_arr_close(&tl_j);
}

// "interfaces" is an array of entry objects; "local_ip" follows it.
void write_network(const tl_net_info* net) {
    static const tl_table iface_fields = table(NET_IFACE_ROWS);
    tl_json_key(&tl_j, "interfaces");
    tl_json_raw(&tl_j, "[");
    int32_t count = net->count < TL_MAX_INTERFACES ? net->count : TL_MAX_INTERFACES;
    write_entries(iface_fields, net->interfaces, sizeof net->interfaces[0], count);
    tl_json_raw(&tl_j, "]");
    tl_json_comma(&tl_j);
    tl_json_kvs(&tl_j, "local_ip", net->local_ip);
}

void write_public_ip(const tl_public_ip_info* info, tl_document document) {
    static const tl_table public_ip_fields = table(PUBLIC_IP_ROWS);
    write_fields(public_ip_fields, info, document);
    const char* error = tl_get_error();
    if (document == OWN_DOCUMENT && error && error[0]) {
        tl_json_comma(&tl_j);
        tl_json_kvs(&tl_j, "error", error);
    }
}
