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
        case tl_kind::DOUBLE:
            tl_json_key(&tl_j, f.key);
            tl_json_dbl(&tl_j, member<double>(record, f.offset));
            break;
        }
    }
}
