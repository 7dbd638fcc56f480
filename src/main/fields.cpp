// One table per record: the keys of its document in order, how each member
// is written, and which members only the module's own document carries; and
// the one writer that walks them, for the module documents and the report.
#include <string.h>

#include "document.h"

namespace {

// The length comes from the array's own type, so the count cannot disagree with the rows. The
// table keeps a pointer to the rows and copies nothing, so the rows must outlive it; the constexpr
// arrays at namespace scope do.
template <size_t N>
constexpr tl_table table(const tl_field (&rows)[N]) {
    return {rows, N};
}

// The name must be a string literal, since it is joined to its quotes, comma and colon at compile
// time. sizeof counts the closing NUL, hence the - 1: "id" gives ,"id": with a sizeof of 7 and a
// length of 6. Designated initialisers must follow the order in which tl_field declares its
// members, so whatever comes after KEY in a row has to keep that order too.
#define KEY(name) .key = name, .key_json = ",\"" name "\":", .key_json_len = sizeof(",\"" name "\":") - 1
// A row's facts beyond its kind, after the kind: U("MiB") its unit, FLAG
// (a 0/1 the typed view reads as false/true), SENTINEL(v) (a value the
// typed view reads as null).
#define U(unit_) .unit = unit_
// The writer still puts out the plain number. In a row that also has a unit, U() comes first,
// because unit is declared before typed.
#define FLAG .typed = tl_typed::FLAG
// Sets two members of the row, the way of reading and the value that means null. The document
// itself keeps the value: a reading of -1.0 with SENTINEL(-1.0) is written as that number.
#define SENTINEL(v) .typed = tl_typed::SENTINEL, .sentinel = v
// The member's name is also its key in the document, so renaming a record's member renames it in
// the output. The kind must fit the member's C++ type: write_value copies a long long, double,
// int32_t or tl_count from the offset according to the kind alone, and the compiler does not check
// the pair.
#define ROW(rec, member, kind_, ...) \
    {KEY(#member), .kind = tl_kind::kind_, .offset = offsetof(rec, member), __VA_ARGS__}
// The member must be a char array inside the record: the writer takes the address at the offset as
// the text itself and follows no pointer.
#define TEXT_ROW(rec, member, ...) ROW(rec, member, TEXT, __VA_ARGS__)
// A list member: an array of the record with its 32-bit count, each entry
// written by the entry's table; at most as many as the array holds.
#define ENTRIES_ROW(rec, member, count_member, entry_table)                                                 \
    {KEY(#member), .kind = tl_kind::ENTRIES, .offset = offsetof(rec, member),                               \
     .count_offset = offsetof(rec, count_member), .element_size = sizeof(rec::member[0]),                  \
     .capacity = static_cast<int32_t>(sizeof(rec::member) / sizeof(rec::member[0])), .table = &entry_table}
// A member that only the module's own document carries.
#define OWN_ROW(rec, member, kind_, ...)                                                                 \
    {KEY(#member), .kind = tl_kind::kind_, .offset = offsetof(rec, member), .is_own_document_only = true, \
     __VA_ARGS__}

// The order of the rows is the order of the members in the document. The record's
// install_epoch_seconds has no row here; OS_SERIES_ROWS reads it for the metrics.
constexpr tl_field OS_ROWS[] = {
    TEXT_ROW(tl_os_info, type),           TEXT_ROW(tl_os_info, name),
    TEXT_ROW(tl_os_info, version),        TEXT_ROW(tl_os_info, codename),
    TEXT_ROW(tl_os_info, build_id),       TEXT_ROW(tl_os_info, id),
    TEXT_ROW(tl_os_info, pretty_name),    TEXT_ROW(tl_os_info, kernel_release),
    TEXT_ROW(tl_os_info, kernel_version), TEXT_ROW(tl_os_info, host_id),
    TEXT_ROW(tl_os_info, install_date, U("local time")), TEXT_ROW(tl_os_info, install_time_iso, U("UTC")),
    TEXT_ROW(tl_os_info, machine_id),
};

// The name and release members belong to tl_kernel_info; the similar kernel_release and
// kernel_version of the OS document are read from a record of their own.
constexpr tl_field KERNEL_ROWS[] = {
    TEXT_ROW(tl_kernel_info, name),         TEXT_ROW(tl_kernel_info, release),
    TEXT_ROW(tl_kernel_info, version),      TEXT_ROW(tl_kernel_info, architecture),
    TEXT_ROW(tl_kernel_info, codename),
};

// The record's is_from_dmi is not written to the document. It decides which of the two host series
// the metrics write.
constexpr tl_field HOST_ROWS[] = {
    TEXT_ROW(tl_host_info, manufacturer), TEXT_ROW(tl_host_info, model),
    TEXT_ROW(tl_host_info, version),      TEXT_ROW(tl_host_info, sku),
    TEXT_ROW(tl_host_info, family),       TEXT_ROW(tl_host_info, chassis_type),
    TEXT_ROW(tl_host_info, bios_vendor),  TEXT_ROW(tl_host_info, bios_version),
    TEXT_ROW(tl_host_info, bios_date),    TEXT_ROW(tl_host_info, board_vendor),
    TEXT_ROW(tl_host_info, board_model),
};

// The Linux probe fills last_boot with a copy of formatted, so the report, which leaves out
// last_boot, loses nothing by it.
constexpr tl_field UPTIME_ROWS[] = {
    ROW(tl_uptime_info, total_seconds, INT_OR_UNKNOWN, U("s")),
    TEXT_ROW(tl_uptime_info, formatted),
    TEXT_ROW(tl_uptime_info, boot_time_iso, U("UTC")),
    OWN_ROW(tl_uptime_info, last_boot, TEXT),
};

// The boot time document reads the same record under other names.
constexpr tl_field BOOT_TIME_ROWS[] = {
    {KEY("iso"), .kind = tl_kind::TEXT, .offset = offsetof(tl_uptime_info, boot_time_iso), U("UTC")},
    {KEY("formatted"), .kind = tl_kind::TEXT, .offset = offsetof(tl_uptime_info, last_boot),
     .is_own_document_only = true},
};

// The total is written as it stands, with no "unknown" for a negative value. The counts per
// manager have no row and reach the metrics through PACKAGES_SERIES_ROWS.
constexpr tl_field PACKAGES_ROWS[] = {
    TEXT_ROW(tl_packages_info, managers),
    ROW(tl_packages_info, total, INT, U("packages")),
};

constexpr tl_field SHELL_ROWS[] = {
    TEXT_ROW(tl_shell_info, name),
    TEXT_ROW(tl_shell_info, path),
    TEXT_ROW(tl_shell_info, version),
};

// A display's width and height are plain numbers, while its refresh rate is a double that reads
// "unknown" when negative. The refresh_hz of RESOLUTION_ROWS is a separate, 64-bit integer member.
constexpr tl_field DISPLAY_ROWS[] = {
    TEXT_ROW(tl_display_entry, connector),
    ROW(tl_display_entry, width, INT, U("pixels")),
    ROW(tl_display_entry, height, INT, U("pixels")),
    ROW(tl_display_entry, refresh_hz, DOUBLE_OR_UNKNOWN, U("Hz")),
    TEXT_ROW(tl_display_entry, name),
};

constexpr tl_table DISPLAY_TABLE = table(DISPLAY_ROWS);

// The report leaves out the refresh_hz of this level, but each display keeps its own there, since
// the entries of a list are written with all their rows.
constexpr tl_field RESOLUTION_ROWS[] = {
    ROW(tl_resolution_info, width, INT_OR_UNKNOWN, U("pixels")),
    ROW(tl_resolution_info, height, INT_OR_UNKNOWN, U("pixels")),
    OWN_ROW(tl_resolution_info, refresh_hz, INT_OR_UNKNOWN, U("Hz")),
    ENTRIES_ROW(tl_resolution_info, displays, display_count, DISPLAY_TABLE),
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
    OWN_ROW(tl_terminal_font_info, size, TEXT),
};

constexpr tl_field LOCALE_ROWS[] = {
    TEXT_ROW(tl_locale_info, name),
};

// The report's user section stops at username and host; full_name appears in the user module's own
// document.
constexpr tl_field USER_ROWS[] = {
    TEXT_ROW(tl_user_info, username),
    TEXT_ROW(tl_user_info, host),
    OWN_ROW(tl_user_info, full_name, TEXT),
};

constexpr tl_field PROCESS_COUNT_ROWS[] = {
    ROW(tl_process_count_info, total, INT, U("processes")),
};

// Each of the numbers is a signed 64-bit member in which a negative value stands for "not known",
// so a probe that cannot read one must leave it negative; 0 would be written as a real figure.
constexpr tl_field CACHE_ROWS[] = {
    ROW(tl_cache_entry, level, INT_OR_UNKNOWN),
    TEXT_ROW(tl_cache_entry, type),
    ROW(tl_cache_entry, size_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_cache_entry, shared_by, INT_OR_UNKNOWN, U("processors")),
};

constexpr tl_table CACHE_TABLE = table(CACHE_ROWS);

// per_core_percent is an array of doubles with its length in per_core_count; at most TL_MAX_CORES
// of them are written, so that constant must not exceed the array's size. flags is one text in the
// record, yet an array of words in the document. The two usage members depend on a load sample,
// which the metrics skip by reading the record through cpu_identity.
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
    ROW(tl_cpu_info, speed_min_mhz, INT_OR_UNKNOWN, U("MHz")),
    ROW(tl_cpu_info, speed_max_mhz, INT_OR_UNKNOWN, U("MHz")),
    ROW(tl_cpu_info, speed_avg_mhz, DOUBLE_OR_UNKNOWN, U("MHz")),
    ROW(tl_cpu_info, usage_percent, DOUBLE_OR_UNKNOWN, U("%")),
    {KEY("per_core_percent"),
     .kind = tl_kind::DOUBLE_LIST,
     .offset = offsetof(tl_cpu_info, per_core_percent),
     .count_offset = offsetof(tl_cpu_info, per_core_count),
     .element_size = sizeof(double),
     .capacity = TL_MAX_CORES,
     U("%")},
    TEXT_ROW(tl_cpu_info, vendor),
    {KEY("flags"), .kind = tl_kind::WORDS, .offset = offsetof(tl_cpu_info, flags), .capacity = TL_MAX_FLAG_WORDS},
    ENTRIES_ROW(tl_cpu_info, caches, cache_count, CACHE_TABLE),
    ROW(tl_cpu_info, speed_rated_min_mhz, INT_OR_UNKNOWN, U("MHz")),
    ROW(tl_cpu_info, speed_rated_max_mhz, INT_OR_UNKNOWN, U("MHz")),
    TEXT_ROW(tl_cpu_info, governor),
};

// The temperature is written as it stands: -1.0 without a sensor.
constexpr tl_field CPU_TEMP_ROWS[] = {
    ROW(tl_cpu_temp_info, celsius, DOUBLE, U("°C"), SENTINEL(-1.0)),
};

// The writer converts no units: the MiB members and the byte members are separate values that the
// probe has to fill consistently.
constexpr tl_field MEMORY_ROWS[] = {
    ROW(tl_memory_info, used_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_memory_info, total_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_memory_info, percent, DOUBLE_OR_UNKNOWN, U("%")),
    ROW(tl_memory_info, available_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_memory_info, virtual_used_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_memory_info, total_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, available_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, used_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, page_size_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, free_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, buffers_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, cached_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, shared_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, slab_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_memory_info, hugepages_total, INT_OR_UNKNOWN, U("pages")),
    ROW(tl_memory_info, hugepages_free, INT_OR_UNKNOWN, U("pages")),
    ROW(tl_memory_info, hugepage_size_bytes, INT_OR_UNKNOWN, U("bytes")),
};

// The priority is written as it stands because a negative one is valid on Linux: -2 must appear as
// -2 and not as "unknown".
constexpr tl_field SWAP_DEVICE_ROWS[] = {
    TEXT_ROW(tl_swap_device, name),
    TEXT_ROW(tl_swap_device, kind),
    ROW(tl_swap_device, size_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_swap_device, used_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_swap_device, priority, INT32),
};

constexpr tl_table SWAP_DEVICE_TABLE = table(SWAP_DEVICE_ROWS);

// The two page counters are tl_count members with a flag of their own for "not known", unlike the
// signed sizes above them, where a negative value says so.
constexpr tl_field SWAP_ROWS[] = {
    ROW(tl_swap_info, used_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_swap_info, total_mb, INT_OR_UNKNOWN, U("MiB")),
    ROW(tl_swap_info, percent, DOUBLE_OR_UNKNOWN, U("%")),
    ROW(tl_swap_info, total_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_swap_info, used_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_swap_info, free_bytes, INT_OR_UNKNOWN, U("bytes")),
    ENTRIES_ROW(tl_swap_info, devices, device_count, SWAP_DEVICE_TABLE),
    ROW(tl_swap_info, swapped_in_pages, UINT_OR_UNKNOWN, U("pages")),
    ROW(tl_swap_info, swapped_out_pages, UINT_OR_UNKNOWN, U("pages")),
};

// size_gb and used_gb are written as they stand, so a negative value would show as a number, while
// the byte members turn into "unknown". read_only is a 32-bit 0 or 1 and stays a number in the
// document.
constexpr tl_field DISK_ROWS[] = {
    TEXT_ROW(tl_disk_entry, device),
    TEXT_ROW(tl_disk_entry, mount_point),
    TEXT_ROW(tl_disk_entry, label),
    TEXT_ROW(tl_disk_entry, filesystem),
    ROW(tl_disk_entry, size_gb, DOUBLE, U("GiB")),
    ROW(tl_disk_entry, used_gb, DOUBLE, U("GiB")),
    ROW(tl_disk_entry, percent, DOUBLE_OR_UNKNOWN, U("%")),
    ROW(tl_disk_entry, size_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_disk_entry, used_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_disk_entry, available_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_disk_entry, percent_available, DOUBLE_OR_UNKNOWN, U("%")),
    ROW(tl_disk_entry, inodes_total, UINT_OR_UNKNOWN, U("inodes")),
    ROW(tl_disk_entry, inodes_used, UINT_OR_UNKNOWN, U("inodes")),
    ROW(tl_disk_entry, inodes_free, UINT_OR_UNKNOWN, U("inodes")),
    ROW(tl_disk_entry, read_only, INT32, FLAG),
    TEXT_ROW(tl_disk_entry, options),
};

constexpr tl_field GPU_ROWS[] = {
    TEXT_ROW(tl_gpu_entry, vendor),
    TEXT_ROW(tl_gpu_entry, model),
    ROW(tl_gpu_entry, vram_mb, INT_OR_UNKNOWN, U("MiB")),
    TEXT_ROW(tl_gpu_entry, driver_version),
    ROW(tl_gpu_entry, output_count, INT_OR_UNKNOWN),
    TEXT_ROW(tl_gpu_entry, vendor_name),
    TEXT_ROW(tl_gpu_entry, device_name),
};

// The key "name" reads the member supply, so this row is spelled out instead of using TEXT_ROW,
// which would name the key after the member. power_plugged has three states: 0, 1, and "unknown"
// when negative.
constexpr tl_field BATTERY_ROWS[] = {
    TEXT_ROW(tl_battery_entry, model),
    ROW(tl_battery_entry, percent, INT_OR_UNKNOWN, U("%")),
    ROW(tl_battery_entry, power_plugged, INT_OR_UNKNOWN, FLAG),
    TEXT_ROW(tl_battery_entry, state),
    ROW(tl_battery_entry, time_remaining_seconds, INT_OR_UNKNOWN, U("s")),
    {KEY("name"), .kind = tl_kind::TEXT, .offset = offsetof(tl_battery_entry, supply)},
};

// The offsets count from the start of one address, not from the interface that holds it, because
// the writer passes each entry's own address down as the record.
constexpr tl_field NET_ADDRESS_ROWS[] = {
    TEXT_ROW(tl_net_address, family),
    TEXT_ROW(tl_net_address, address),
    ROW(tl_net_address, prefix_length, INT_OR_UNKNOWN, U("bits")),
    TEXT_ROW(tl_net_address, scope),
};

constexpr tl_table NET_ADDRESS_TABLE = table(NET_ADDRESS_ROWS);

// Lists nest here: each interface holds its own array of addresses and their address_count, and
// the writer reaches them by calling itself through this table.
constexpr tl_field NET_IFACE_ROWS[] = {
    TEXT_ROW(tl_net_iface, name),
    TEXT_ROW(tl_net_iface, ipv4),
    TEXT_ROW(tl_net_iface, ipv6),
    TEXT_ROW(tl_net_iface, mac),
    ROW(tl_net_iface, is_loopback, INT32, FLAG),
    ROW(tl_net_iface, is_up, INT32, FLAG),
    ENTRIES_ROW(tl_net_iface, addresses, address_count, NET_ADDRESS_TABLE),
    ROW(tl_net_iface, mtu, INT_OR_UNKNOWN, U("bytes")),
    TEXT_ROW(tl_net_iface, operstate),
    ROW(tl_net_iface, speed_mbps, INT_OR_UNKNOWN, U("Mbit/s")),
    TEXT_ROW(tl_net_iface, duplex),
    TEXT_ROW(tl_net_iface, kind),
};

constexpr tl_table NET_IFACE_TABLE = table(NET_IFACE_ROWS);

// count says how many entries of interfaces to write and is not a member of the document.
// interface_count is a value of its own, written whatever number of entries is listed.
constexpr tl_field NETWORK_ROWS[] = {
    ENTRIES_ROW(tl_net_info, interfaces, count, NET_IFACE_TABLE),
    TEXT_ROW(tl_net_info, local_ip),
    ROW(tl_net_info, interface_count, INT_OR_UNKNOWN),
};

// A failed lookup's message: only in the module's own document, and only
// when there is one.
// ---- counters --------------------------------------------------------------

#define CENTI_ROW(rec, member, ...) ROW(rec, member, CENTI_OR_UNKNOWN, __VA_ARGS__)
// The member must be a tl_count. Its separate flag leaves the whole unsigned 64-bit range to the
// value, so a large counter cannot be mistaken for a negative, unknown one.
#define COUNT_ROW(rec, member, ...) ROW(rec, member, UINT_OR_UNKNOWN, __VA_ARGS__)

// The three averages are stored as whole hundredths: 152 is written as 1.52. The two task counts
// are plain integers.
constexpr tl_field LOAD_AVERAGE_ROWS[] = {
    CENTI_ROW(tl_load_average_info, one),
    CENTI_ROW(tl_load_average_info, five),
    CENTI_ROW(tl_load_average_info, fifteen),
    ROW(tl_load_average_info, running, INT_OR_UNKNOWN),
    ROW(tl_load_average_info, total, INT_OR_UNKNOWN),
};

// Adds two offsets, that of times in the record and that of the column within it, so that the
// columns appear flat in the document although the record nests them. The value is in hundredths
// of a second: 12345 is written as 123.45.
#define TIME_ROW(rec, member) \
    {KEY(#member), .kind = tl_kind::CENTI_COUNT_OR_UNKNOWN,                                                     \
     .offset = offsetof(rec, times) + offsetof(tl_cpu_time_columns, member), U("s")}
// Serves both the totals and the entry of one processor, so the two always list the same columns
// in the same order. Each record that uses it needs a member named times of type
// tl_cpu_time_columns.
#define TIME_ROWS(rec)                                                                                          \
    TIME_ROW(rec, user), TIME_ROW(rec, nice), TIME_ROW(rec, system), TIME_ROW(rec, idle), TIME_ROW(rec, iowait), \
        TIME_ROW(rec, irq), TIME_ROW(rec, softirq), TIME_ROW(rec, steal), TIME_ROW(rec, guest),                  \
        TIME_ROW(rec, guest_nice)

constexpr tl_field CPU_TIMES_ENTRY_ROWS[] = {
    ROW(tl_cpu_times_entry, cpu, INT),
    TIME_ROWS(tl_cpu_times_entry),
};

constexpr tl_table CPU_TIMES_ENTRY_TABLE = table(CPU_TIMES_ENTRY_ROWS);

// The STREAM row is picked out by its kind in write_streamed_value and skipped by write_fields.
// The list ends up as the last member wherever its row stands, so keeping the row last keeps the
// table true to the document.
constexpr tl_field CPU_TIMES_ROWS[] = {
    TIME_ROWS(tl_cpu_times_info),
    COUNT_ROW(tl_cpu_times_info, context_switches),
    COUNT_ROW(tl_cpu_times_info, interrupts),
    COUNT_ROW(tl_cpu_times_info, processes_created),
    COUNT_ROW(tl_cpu_times_info, procs_running),
    COUNT_ROW(tl_cpu_times_info, procs_blocked),
    {KEY("processors"), .kind = tl_kind::STREAM, .offset = offsetof(tl_cpu_times_info, sink),
     .capacity = TL_MAX_CPUS, .table = &CPU_TIMES_ENTRY_TABLE},
};

constexpr tl_field NETWORK_IO_ROWS[] = {
    TEXT_ROW(tl_network_io_entry, name),
    COUNT_ROW(tl_network_io_entry, rx_bytes, U("bytes")),
    COUNT_ROW(tl_network_io_entry, rx_packets, U("packets")),
    COUNT_ROW(tl_network_io_entry, rx_errors, U("packets")),
    COUNT_ROW(tl_network_io_entry, rx_dropped, U("packets")),
    COUNT_ROW(tl_network_io_entry, tx_bytes, U("bytes")),
    COUNT_ROW(tl_network_io_entry, tx_packets, U("packets")),
    COUNT_ROW(tl_network_io_entry, tx_errors, U("packets")),
    COUNT_ROW(tl_network_io_entry, tx_dropped, U("packets")),
};

// Every counter carries its own "known" flag, so an entry can give some counts and write "unknown"
// for others without losing any member.
constexpr tl_field DISK_IO_ROWS[] = {
    TEXT_ROW(tl_disk_io_entry, name),
    TEXT_ROW(tl_disk_io_entry, kind),
    COUNT_ROW(tl_disk_io_entry, reads),
    COUNT_ROW(tl_disk_io_entry, reads_merged),
    COUNT_ROW(tl_disk_io_entry, read_bytes, U("bytes")),
    COUNT_ROW(tl_disk_io_entry, read_time_ms, U("ms")),
    COUNT_ROW(tl_disk_io_entry, writes),
    COUNT_ROW(tl_disk_io_entry, writes_merged),
    COUNT_ROW(tl_disk_io_entry, write_bytes, U("bytes")),
    COUNT_ROW(tl_disk_io_entry, write_time_ms, U("ms")),
    COUNT_ROW(tl_disk_io_entry, in_progress),
    COUNT_ROW(tl_disk_io_entry, io_time_ms, U("ms")),
    COUNT_ROW(tl_disk_io_entry, weighted_io_time_ms, U("ms")),
    COUNT_ROW(tl_disk_io_entry, discards),
    COUNT_ROW(tl_disk_io_entry, discard_bytes, U("bytes")),
    COUNT_ROW(tl_disk_io_entry, discard_time_ms, U("ms")),
    COUNT_ROW(tl_disk_io_entry, flushes),
    COUNT_ROW(tl_disk_io_entry, flush_time_ms, U("ms")),
};

// The averages are hundredths of a percent, so 250 is written as 2.50, and a negative one as
// "unknown". The total is an unsigned counter with its own flag.
constexpr tl_field PRESSURE_LINE_ROWS[] = {
    CENTI_ROW(tl_pressure_line, avg10, U("%")),
    CENTI_ROW(tl_pressure_line, avg60, U("%")),
    CENTI_ROW(tl_pressure_line, avg300, U("%")),
    COUNT_ROW(tl_pressure_line, total_us, U("µs")),
};

constexpr tl_table PRESSURE_LINE_TABLE = table(PRESSURE_LINE_ROWS);

// Both objects lie inside the record, not behind pointers: the writer adds the offset to the
// record's address and walks the line's table from there.
constexpr tl_field PRESSURE_RESOURCE_ROWS[] = {
    {KEY("some"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_pressure_resource, some), .table = &PRESSURE_LINE_TABLE},
    {KEY("full"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_pressure_resource, full), .table = &PRESSURE_LINE_TABLE},
};

constexpr tl_table PRESSURE_RESOURCE_TABLE = table(PRESSURE_RESOURCE_ROWS);

constexpr tl_field PRESSURE_ROWS[] = {
    {KEY("cpu"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_pressure_info, cpu), .table = &PRESSURE_RESOURCE_TABLE},
    {KEY("memory"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_pressure_info, memory),
     .table = &PRESSURE_RESOURCE_TABLE},
    {KEY("io"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_pressure_info, io), .table = &PRESSURE_RESOURCE_TABLE},
};

// Used twice: as the value of the pressure module and as the "pressure" member of the control
// group. A change to these rows changes both documents.
constexpr tl_table PRESSURE_TABLE = table(PRESSURE_ROWS);

constexpr tl_field VIRTUALIZATION_ROWS[] = {
    TEXT_ROW(tl_virtualization_info, vm),
    TEXT_ROW(tl_virtualization_info, container),
};

// Such a member has three outcomes: TL_LIMIT_MAX gives "max", any other negative value gives
// "unknown", and the rest are written as numbers. A limit of 0 is therefore a real limit.
#define LIMIT_ROW(rec, member, ...) ROW(rec, member, LIMIT_OR_UNKNOWN, __VA_ARGS__)

// cpu_quota is in hundredths of a processor: 150 is written as 1.50, and TL_LIMIT_MAX as "max".
// The usable figures are plain values without a "max", since they say what is left after the
// limits.
constexpr tl_field CGROUP_ROWS[] = {
    ROW(tl_cgroup_info, version, INT_OR_UNKNOWN),
    TEXT_ROW(tl_cgroup_info, path),
    LIMIT_ROW(tl_cgroup_info, memory_max_bytes, U("bytes")),
    LIMIT_ROW(tl_cgroup_info, memory_high_bytes, U("bytes")),
    LIMIT_ROW(tl_cgroup_info, swap_max_bytes, U("bytes")),
    ROW(tl_cgroup_info, memory_current_bytes, INT_OR_UNKNOWN, U("bytes")),
    ROW(tl_cgroup_info, cpu_quota, CENTI_LIMIT_OR_UNKNOWN, U("processors")),
    ROW(tl_cgroup_info, cpu_weight, INT_OR_UNKNOWN),
    TEXT_ROW(tl_cgroup_info, cpuset_cpus),
    ROW(tl_cgroup_info, cpuset_count, INT_OR_UNKNOWN, U("processors")),
    LIMIT_ROW(tl_cgroup_info, pids_max, U("tasks")),
    ROW(tl_cgroup_info, pids_current, INT_OR_UNKNOWN, U("tasks")),
    ROW(tl_cgroup_info, cpus_usable, INT_OR_UNKNOWN, U("processors")),
    ROW(tl_cgroup_info, memory_usable_bytes, INT_OR_UNKNOWN, U("bytes")),
    {KEY("pressure"), .kind = tl_kind::OBJECT, .offset = offsetof(tl_cgroup_info, pressure),
     .table = &PRESSURE_TABLE},
};

constexpr tl_field GATEWAY_ROWS[] = {
    TEXT_ROW(tl_gateway_entry, family),
    TEXT_ROW(tl_gateway_entry, address),
    TEXT_ROW(tl_gateway_entry, interface),
    ROW(tl_gateway_entry, metric, INT),
};

constexpr tl_field DNS_SERVER_ROWS[] = {
    TEXT_ROW(tl_dns_server_entry, address),
};

constexpr tl_field SEARCH_DOMAIN_ROWS[] = {
    TEXT_ROW(tl_search_domain_entry, name),
};

constexpr tl_table GATEWAY_TABLE = table(GATEWAY_ROWS), DNS_SERVER_TABLE = table(DNS_SERVER_ROWS),
                   SEARCH_DOMAIN_TABLE = table(SEARCH_DOMAIN_ROWS);

// Three independent lists, each with its own count, so one can be empty, written as [], while the
// others hold entries.
constexpr tl_field ROUTES_DNS_ROWS[] = {
    ENTRIES_ROW(tl_routes_dns_info, gateways, gateway_count, GATEWAY_TABLE),
    ENTRIES_ROW(tl_routes_dns_info, dns_servers, dns_server_count, DNS_SERVER_TABLE),
    ENTRIES_ROW(tl_routes_dns_info, search_domains, search_domain_count, SEARCH_DOMAIN_TABLE),
    TEXT_ROW(tl_routes_dns_info, dns_source),
};

// The sensors' lists; an entry's number is its monitor's reading as it
// stands, its limits unknown where the sensor states none.
constexpr tl_field TEMPERATURE_ROWS[] = {
    TEXT_ROW(tl_temperature_entry, source),
    TEXT_ROW(tl_temperature_entry, chip),
    TEXT_ROW(tl_temperature_entry, label),
    ROW(tl_temperature_entry, celsius, DOUBLE, U("°C")),
    ROW(tl_temperature_entry, high, DOUBLE_OR_UNKNOWN, U("°C")),
    ROW(tl_temperature_entry, critical, DOUBLE_OR_UNKNOWN, U("°C")),
    TEXT_ROW(tl_temperature_entry, sensor),
};

// The speed is written as it stands, so a fan at rest reads 0.
constexpr tl_field FAN_ROWS[] = {
    TEXT_ROW(tl_fan_entry, chip),
    TEXT_ROW(tl_fan_entry, label),
    ROW(tl_fan_entry, rpm, INT, U("rpm")),
    TEXT_ROW(tl_fan_entry, sensor),
};

// Voltages and powers share tl_power_entry and its hundredths member; only the key and the unit
// differ. A stored 1234 becomes "volts":12.34 in one list and "watts":12.34 in the other.
#define POWER_ENTRY_ROWS(name, unit)                                                                           \
    TEXT_ROW(tl_power_entry, chip), TEXT_ROW(tl_power_entry, label),                                           \
        {KEY(name), .kind = tl_kind::CENTI_OR_UNKNOWN, .offset = offsetof(tl_power_entry, hundredths), U(unit)}, \
        TEXT_ROW(tl_power_entry, sensor)

constexpr tl_field VOLTAGE_ROWS[] = {POWER_ENTRY_ROWS("volts", "V")};
constexpr tl_field POWER_ROWS[] = {POWER_ENTRY_ROWS("watts", "W")};

constexpr tl_table TEMPERATURE_TABLE = table(TEMPERATURE_ROWS), FAN_TABLE = table(FAN_ROWS),
                   VOLTAGE_TABLE = table(VOLTAGE_ROWS), POWER_TABLE = table(POWER_ROWS);

constexpr tl_field SENSORS_ROWS[] = {
    ENTRIES_ROW(tl_sensors_info, temperatures, temperature_count, TEMPERATURE_TABLE),
    ENTRIES_ROW(tl_sensors_info, fans, fan_count, FAN_TABLE),
    ENTRIES_ROW(tl_sensors_info, voltages, voltage_count, VOLTAGE_TABLE),
    ENTRIES_ROW(tl_sensors_info, power, power_count, POWER_TABLE),
};

// The record's total is not part of an entry and so has no row; the metrics read it through
// SESSIONS_SERIES_ROWS.
constexpr tl_field SESSION_ROWS[] = {
    TEXT_ROW(tl_session_entry, name),
    TEXT_ROW(tl_session_entry, terminal),
    TEXT_ROW(tl_session_entry, host),
    TEXT_ROW(tl_session_entry, started_iso, U("UTC")),
    ROW(tl_session_entry, pid, INT_OR_UNKNOWN),
};

constexpr tl_field PUBLIC_IP_ROWS[] = {
    TEXT_ROW(tl_public_ip_info, ip),
    TEXT_ROW(tl_public_ip_info, country),
    TEXT_ROW(tl_public_ip_info, city),
    OWN_ROW(tl_public_ip_info, error, OPTIONAL_TEXT),
};

// ---- the metric series of the records that have any ----------------------
// The text's families in the order of their ranks (the order it has always
// had), whatever the registry's.

template <size_t N>
constexpr tl_series_table series(const tl_series (&rows)[N], void (*read)(void*) = nullptr) {
    // A null read means that the metrics fill the record with the module's own probe. Like
    // table(), this keeps a pointer to the rows, which must have static storage.
    return {rows, N, read};
}

// The first sample is written even when the model is unknown, then without its label; the
// governor's sample has needs_label and disappears where there is no governor to name.
constexpr tl_series CPU_SERIES_ROWS[] = {
    {.rank = 1, .family = "teralune_info", .help = "The processor model; always 1.",
     .labels = {{"cpu_model", offsetof(tl_cpu_info, model)}}},
    // The node exporter's cpufreq collector gives the rated speeds, not the
    // governor.
    {.rank = 50, .family = "teralune_cpu_governor_info", .help = "The first processor's cpufreq governor; always 1.",
     .labels = {{"governor", offsetof(tl_cpu_info, governor)}}, .needs_label = true},
};

// The two rows are alternatives: is_from_dmi is either set or clear, so one record meets just one
// of the conditions. They share a family, so their ranks must stay adjacent, as the Prometheus
// text format wants a family's samples in one group, and the help text is given once, on the
// first.
constexpr tl_series HOST_SERIES_ROWS[] = {
    {.rank = 2, .family = "teralune_host_info",
     .help = "The DMI chassis type, or without DMI the board's maker and model from its device tree; always 1.",
     .labels = {{"chassis_type", offsetof(tl_host_info, chassis_type)}}, .when = tl_series_when::SET,
     .when_offset = offsetof(tl_host_info, is_from_dmi), .needs_label = true},
    {.rank = 3, .family = "teralune_host_info",
     .labels = {{"manufacturer", offsetof(tl_host_info, manufacturer)}, {"model", offsetof(tl_host_info, model)}},
     .when = tl_series_when::CLEAR, .when_offset = offsetof(tl_host_info, is_from_dmi), .needs_label = true},
};

// The offsets count from one entry of the list. The entry's number, as the label "gpu", keeps the
// samples of two identical adapters apart; without it they would be the same series twice.
constexpr tl_series GPU_SERIES_ROWS[] = {
    {.rank = 4, .family = "teralune_gpu_info", .help = "A display adapter: vendor, model and driver; always 1.",
     .labels = {{"vendor", offsetof(tl_gpu_entry, vendor)}, {"model", offsetof(tl_gpu_entry, model)},
                {"driver", offsetof(tl_gpu_entry, driver_version)}},
     .index_label = "gpu"},
};

// Names and counts are paired by index, so TL_PACKAGE_MANAGER_NAMES must keep the order in which
// the probe fills counts, and both need at least TL_PACKAGE_MANAGERS elements. Reordering one
// alone would put a manager's count under another's name.
constexpr tl_series PACKAGES_SERIES_ROWS[] = {
    {.rank = 5, .family = "teralune_packages_installed", .help = "Installed packages by package manager.",
     .kind = tl_series_kind::COUNTS_BY_NAME, .offset = offsetof(tl_packages_info, counts),
     .names = TL_PACKAGE_MANAGER_NAMES, .name_count = TL_PACKAGE_MANAGERS, .name_label = "manager"},
};

// A negative time means unknown and yields no sample, so a system without a known install date
// does not appear as one installed around 1970.
constexpr tl_series OS_SERIES_ROWS[] = {
    {.rank = 6, .family = "teralune_install_time_seconds",
     .help = "When the system was installed, seconds since the epoch.", .kind = tl_series_kind::COUNT,
     .offset = offsetof(tl_os_info, install_epoch_seconds)},
};

constexpr tl_series VIRTUALIZATION_SERIES_ROWS[] = {
    {.rank = 7, .family = "teralune_virtualization_info",
     .help = "The kind of virtual machine and of container (none outside one); always 1.",
     .labels = {{"vm", offsetof(tl_virtualization_info, vm)}, {"container", offsetof(tl_virtualization_info, container)}}},
};

// The group's limits where one is set ("max" and unknown are left out), and
// what the process can use.
constexpr tl_series CGROUP_SERIES_ROWS[] = {
    {.rank = 8, .family = "teralune_cgroup_memory_max_bytes",
     .help = "The control group's memory limit, the tightest of its path.", .kind = tl_series_kind::COUNT,
     .offset = offsetof(tl_cgroup_info, memory_max_bytes)},
    {.rank = 9, .family = "teralune_cgroup_cpu_quota", .help = "The control group's processor quota, in processors.",
     .kind = tl_series_kind::HUNDREDTHS, .offset = offsetof(tl_cgroup_info, cpu_quota)},
    {.rank = 10, .family = "teralune_cgroup_pids_max", .help = "The control group's task limit, the tightest of its path.",
     .kind = tl_series_kind::COUNT, .offset = offsetof(tl_cgroup_info, pids_max)},
    {.rank = 11, .family = "teralune_cgroup_cpus_usable",
     .help = "The processors the process can use: online, affinity, set and quota.", .kind = tl_series_kind::COUNT,
     .offset = offsetof(tl_cgroup_info, cpus_usable)},
    {.rank = 12, .family = "teralune_cgroup_memory_usable_bytes",
     .help = "The memory the process can still use: available, and the group's room below its limit.",
     .kind = tl_series_kind::COUNT, .offset = offsetof(tl_cgroup_info, memory_usable_bytes)},
};

// The metrics count the sessions: none is handed out.
void count_sessions(void* record) {
    tl_sessions_list* list = static_cast<tl_sessions_list*>(record);
    // Set before the probe runs, because the probe looks in the record's sink for where to hand
    // its entries. The series reads total alone.
    list->sink = {};
    tl_impl_sessions(list);
}

constexpr tl_series SESSIONS_SERIES_ROWS[] = {
    {.rank = 55, .family = "teralune_sessions", .help = "Users logged in: the user processes of the login records.",
     .kind = tl_series_kind::COUNT, .offset = offsetof(tl_sessions_list, total)},
};

// The metrics read the processor's identity only: no load sample.
void cpu_identity(void* record) {
    // Bridges the typed probe to the void* signature of the series table. Skipping the load costs
    // the metrics nothing here, as CPU_SERIES_ROWS reads just the model and the governor.
    tl_impl_cpu_identity(static_cast<tl_cpu_info*>(record));
}

// Two of the tables bring their own reader: the processor, to avoid the load sample, and the
// sessions, whose record needs its sink set first.
constexpr tl_series_table CPU_SERIES = series(CPU_SERIES_ROWS, cpu_identity), HOST_SERIES = series(HOST_SERIES_ROWS),
                          GPU_SERIES = series(GPU_SERIES_ROWS), PACKAGES_SERIES = series(PACKAGES_SERIES_ROWS),
                          OS_SERIES = series(OS_SERIES_ROWS), VIRTUALIZATION_SERIES = series(VIRTUALIZATION_SERIES_ROWS),
                          CGROUP_SERIES = series(CGROUP_SERIES_ROWS), SESSIONS_SERIES = series(SESSIONS_SERIES_ROWS, count_sessions);

// Describes a whole record as one keyless object, starting at offset 0. The table is a template
// argument by reference, so it must be a named object with static storage; a temporary from
// table() would not do.
template <const tl_table& Table, const tl_series_table* Series = nullptr>
constexpr tl_layout object_layout() {
    return {.key = nullptr, .kind = tl_kind::OBJECT, .offset = 0, .table = &Table, .series = Series};
}

// A long list: each entry handed to the record's sink, up to capacity.
template <typename List, const tl_table& Entry, int32_t Capacity, const tl_series_table* Series = nullptr>
constexpr tl_layout stream_layout() {
    // write_value puts out nothing for this kind, so a module with this layout has to be written
    // by write_streamed_value. The table describes one entry, not the list record.
    return {.key = nullptr, .kind = tl_kind::STREAM, .offset = offsetof(List, sink), .capacity = Capacity,
            .table = &Entry, .series = Series};
}

// A list record: up to capacity entries, and their count.
template <typename List, const tl_table& Entry, const tl_series_table* Series = nullptr>
constexpr tl_layout list_layout() {
    // The list type must have an array named entries and a 32-bit count named count. Size and
    // capacity are taken from the array's type, so enlarging the array in the record is enough to
    // let more entries through.
    return {.key = nullptr,
            .kind = tl_kind::ENTRIES,
            .offset = offsetof(List, entries),
            .count_offset = offsetof(List, count),
            .element_size = sizeof(List::entries[0]),
            .capacity = static_cast<int32_t>(sizeof(List::entries) / sizeof(List::entries[0])),
            .table = &Entry,
            .series = Series};
}

constexpr tl_table OS_TABLE = table(OS_ROWS), KERNEL_TABLE = table(KERNEL_ROWS), HOST_TABLE = table(HOST_ROWS),
                   UPTIME_TABLE = table(UPTIME_ROWS), BOOT_TIME_TABLE = table(BOOT_TIME_ROWS),
                   PACKAGES_TABLE = table(PACKAGES_ROWS), SHELL_TABLE = table(SHELL_ROWS),
                   RESOLUTION_TABLE = table(RESOLUTION_ROWS), DESKTOP_TABLE = table(DESKTOP_ROWS),
                   TERMINAL_TABLE = table(TERMINAL_ROWS), TERMINAL_FONT_TABLE = table(TERMINAL_FONT_ROWS),
                   CPU_TABLE = table(CPU_ROWS), CPU_TEMP_TABLE = table(CPU_TEMP_ROWS),
                   GPU_TABLE = table(GPU_ROWS), MEMORY_TABLE = table(MEMORY_ROWS), SWAP_TABLE = table(SWAP_ROWS),
                   BATTERY_TABLE = table(BATTERY_ROWS), DISK_TABLE = table(DISK_ROWS),
                   NETWORK_TABLE = table(NETWORK_ROWS), PUBLIC_IP_TABLE = table(PUBLIC_IP_ROWS),
                   LOCALE_TABLE = table(LOCALE_ROWS), USER_TABLE = table(USER_ROWS),
                   PROCESS_COUNT_TABLE = table(PROCESS_COUNT_ROWS), LOAD_AVERAGE_TABLE = table(LOAD_AVERAGE_ROWS),
                   CPU_TIMES_TABLE = table(CPU_TIMES_ROWS), NETWORK_IO_TABLE = table(NETWORK_IO_ROWS),
                   DISK_IO_TABLE = table(DISK_IO_ROWS),
                   VIRTUALIZATION_TABLE = table(VIRTUALIZATION_ROWS), CGROUP_TABLE = table(CGROUP_ROWS),
                   ROUTES_DNS_TABLE = table(ROUTES_DNS_ROWS),
                   SENSORS_TABLE = table(SENSORS_ROWS),
                   SESSION_TABLE = table(SESSION_ROWS);

// Copies the bytes instead of casting the address to a T pointer, so neither alignment nor
// aliasing rules matter. T must be exactly the member's type: a wider one would pull in the bytes
// of its neighbour without any error.
template <typename T>
T member(const void* record, size_t offset) {
    T value;
    memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// Zero counts as known. NaN does not compare below zero, so it goes on to tl_json_dbl like any
// other value.
void write_double_or_unknown(double value) {
    if (value < 0)
        tl_json_unknown(doc());
    else
        tl_json_dbl(doc(), value);
}

// The elements of an array member, at most its capacity.
int32_t element_count(const tl_field& f, const void* record) {
    int32_t count = member<int32_t>(record, f.count_offset);
    // Keeps the loops inside the array whatever the record says: with a capacity of 8, a count of
    // -1 gives 0, 5 gives 5 and 12 gives 8.
    return count < 0 ? 0 : count < f.capacity ? count : f.capacity;
}

} // namespace

// A const object at namespace scope is normally private to its source file; the extern
// declarations that document.h makes from the registry give these external linkage. Each name must
// therefore match the registry's layout column, or the link fails.
const tl_layout os_layout = object_layout<OS_TABLE, &OS_SERIES>();
const tl_layout host_layout = object_layout<HOST_TABLE, &HOST_SERIES>();
const tl_layout kernel_layout = object_layout<KERNEL_TABLE>();
const tl_layout uptime_layout = object_layout<UPTIME_TABLE>();
// The boot time module reads a tl_uptime_info too, through its own table; moving or retyping a
// member of that record affects both modules.
const tl_layout boot_time_layout = object_layout<BOOT_TIME_TABLE>();
const tl_layout packages_layout = object_layout<PACKAGES_TABLE, &PACKAGES_SERIES>();
const tl_layout shell_layout = object_layout<SHELL_TABLE>();
const tl_layout resolution_layout = object_layout<RESOLUTION_TABLE>();
const tl_layout desktop_layout = object_layout<DESKTOP_TABLE>();
const tl_layout terminal_layout = object_layout<TERMINAL_TABLE>();
const tl_layout terminal_font_layout = object_layout<TERMINAL_FONT_TABLE>();
const tl_layout cpu_layout = object_layout<CPU_TABLE, &CPU_SERIES>();
const tl_layout cpu_temp_layout = object_layout<CPU_TEMP_TABLE>();
// The value of a list module is an array at the top, not an object: the gpu document has the form
// {"gpu":[...]} if its key is gpu, with [] when the count is 0.
const tl_layout gpu_layout = list_layout<tl_gpu_list, GPU_TABLE, &GPU_SERIES>();
const tl_layout memory_layout = object_layout<MEMORY_TABLE>();
const tl_layout swap_layout = object_layout<SWAP_TABLE>();
const tl_layout battery_layout = list_layout<tl_battery_list, BATTERY_TABLE>();
const tl_layout disk_layout = list_layout<tl_disk_list, DISK_TABLE>();
const tl_layout network_layout = object_layout<NETWORK_TABLE>();
const tl_layout public_ip_layout = object_layout<PUBLIC_IP_TABLE>();
const tl_layout locale_layout = object_layout<LOCALE_TABLE>();
const tl_layout user_layout = object_layout<USER_TABLE>();
const tl_layout process_count_layout = object_layout<PROCESS_COUNT_TABLE>();
const tl_layout load_average_layout = object_layout<LOAD_AVERAGE_TABLE>();
// An object whose table holds a STREAM row: write_value alone would write it without its
// processors, so it has to go through write_streamed_value.
const tl_layout cpu_times_layout = object_layout<CPU_TIMES_TABLE>();
// The capacity caps the entries written, not the storage: the entries pass through the sink one at
// a time, so raising it does not enlarge the record.
const tl_layout network_io_layout =
    stream_layout<tl_network_io_list, NETWORK_IO_TABLE, TL_MAX_NETWORK_IO_INTERFACES>();
const tl_layout disk_io_layout = stream_layout<tl_disk_io_list, DISK_IO_TABLE, TL_MAX_DISK_IO_DEVICES>();
const tl_layout pressure_layout = object_layout<PRESSURE_TABLE>();
const tl_layout virtualization_layout = object_layout<VIRTUALIZATION_TABLE, &VIRTUALIZATION_SERIES>();
const tl_layout cgroup_layout = object_layout<CGROUP_TABLE, &CGROUP_SERIES>();
const tl_layout routes_dns_layout = object_layout<ROUTES_DNS_TABLE>();
const tl_layout sensors_layout = object_layout<SENSORS_TABLE>();
const tl_layout sessions_layout = stream_layout<tl_sessions_list, SESSION_TABLE, TL_MAX_SESSIONS, &SESSIONS_SERIES>();

// Writes the members between the braces, which the caller supplies. It and write_value call each
// other for nested objects and lists, and each level starts its own comma count, so nesting needs
// no shared state beyond the document.
void write_fields(const tl_table& table, const void* record, tl_document document) {
    bool is_first = true;
    for (size_t i = 0; i < table.count; i++) {
        const tl_field& f = table.rows[i];
        if (document == REPORT_SECTION && f.is_own_document_only)
            continue;
        // Both cases must be dropped here, before the key goes out: once write_value runs, the key
        // is already in the document and a value has to follow it.
        if ((f.kind == tl_kind::OPTIONAL_TEXT && static_cast<const char*>(record)[f.offset] == '\0') ||
            f.kind == tl_kind::STREAM)
            continue;
        // The comma (none before the first member) and the key in one append.
        tl_json_raw_n(doc(), f.key_json + is_first, f.key_json_len - is_first);
        // Cleared after a member is really written, not after the first row, so that a skipped
        // first row does not leave the object starting with a comma. For "id" the first member
        // appends the 5 characters "id": and a later one the 6 of ,"id": instead.
        is_first = false;
        write_value(f, record, document);
    }
}

// Writes a value without its key, so the same code serves a row of a table and a module's keyless
// layout. The kind alone decides how the bytes at the offset are read.
void write_value(const tl_field& f, const void* record, tl_document document) {
    const char* at = static_cast<const char*>(record) + f.offset;
    switch (f.kind) {
    case tl_kind::TEXT:
    // An empty TEXT becomes "unknown". An empty OPTIONAL_TEXT does not get this far when it comes
    // from write_fields, which has already left it out.
    case tl_kind::OPTIONAL_TEXT: tl_json_istr(doc(), at); break;
    case tl_kind::INT_OR_UNKNOWN: {
        long long v = member<long long>(record, f.offset);
        // Below zero is the mark for a missing value: -1 is written as "unknown", 0 as 0.
        if (v < 0)
            tl_json_unknown(doc());
        else
            tl_json_num(doc(), v);
        break;
    }
    case tl_kind::INT: tl_json_num(doc(), member<long long>(record, f.offset)); break;
    case tl_kind::DOUBLE_OR_UNKNOWN: write_double_or_unknown(member<double>(record, f.offset)); break;
    case tl_kind::DOUBLE: tl_json_dbl(doc(), member<double>(record, f.offset)); break;
    // Read at its own width and widened by the call; reading it as a long long would take in the
    // four bytes after it.
    case tl_kind::INT32: tl_json_num(doc(), member<int32_t>(record, f.offset)); break;
    case tl_kind::DOUBLE_LIST: {
        tl_json_raw(doc(), "[");
        int32_t count = element_count(f, record);
        for (int32_t i = 0; i < count; i++) {
            if (i)
                tl_json_comma(doc());
            // The index is widened before the multiplication, so the offset is worked out in
            // size_t. The elements are written as they stand, with no "unknown" for a negative
            // one.
            tl_json_dbl(doc(), member<double>(at, static_cast<size_t>(i) * f.element_size));
        }
        tl_json_raw(doc(), "]");
        break;
    }
    case tl_kind::OBJECT:
        tl_json_raw(doc(), "{");
        // The nested object becomes the record, so its table's offsets count from it. The document
        // kind is passed on, so rows marked as own only are dropped inside nested objects of the
        // report as well.
        write_fields(*f.table, at, document);
        tl_json_raw(doc(), "}");
        break;
    case tl_kind::ENTRIES: {
        // Entries are written whole in the report too.
        tl_json_raw(doc(), "[");
        int32_t count = element_count(f, record);
        for (int32_t i = 0; i < count; i++) {
            if (i)
                tl_json_comma(doc());
            tl_json_raw(doc(), "{");
            // The entry's address takes the record's place. OWN_DOCUMENT is fixed here, unlike for
            // a nested object, so a row marked as own only would still appear in a list of the
            // report.
            write_fields(*f.table, at + static_cast<size_t>(i) * f.element_size, OWN_DOCUMENT);
            tl_json_raw(doc(), "}");
        }
        tl_json_raw(doc(), "]");
        break;
    }
    case tl_kind::CENTI_OR_UNKNOWN: {
        long long v = member<long long>(record, f.offset);
        // Checked before the conversion to decimals, so -1 becomes "unknown" and not -0.01; 1234
        // becomes 12.34.
        if (v < 0)
            tl_json_unknown(doc());
        else
            tl_json_centi(doc(), v);
        break;
    }
    case tl_kind::UINT_OR_UNKNOWN:
    case tl_kind::CENTI_COUNT_OR_UNKNOWN: {
        tl_count v = member<tl_count>(record, f.offset);
        // The flag decides, not the value: a counter of 0 that is known is written as 0, and the
        // value of an unknown one is not looked at.
        if (!v.is_known)
            tl_json_unknown(doc());
        else if (f.kind == tl_kind::CENTI_COUNT_OR_UNKNOWN)
            tl_json_ucenti(doc(), v.value);
        else
            tl_json_unum(doc(), v.value);
        break;
    }
    case tl_kind::LIMIT_OR_UNKNOWN:
    case tl_kind::CENTI_LIMIT_OR_UNKNOWN: {
        long long v = member<long long>(record, f.offset);
        // Must be tested before the sign: TL_LIMIT_MAX is itself one of the negative values, and
        // the next test would turn it into "unknown".
        if (v == TL_LIMIT_MAX)
            tl_json_raw(doc(), "\"max\"");
        else if (v < 0)
            tl_json_unknown(doc());
        else if (f.kind == tl_kind::CENTI_LIMIT_OR_UNKNOWN)
            tl_json_centi(doc(), v);
        else
            tl_json_num(doc(), v);
        break;
    }
    case tl_kind::STREAM: break; // written as the probe runs: write_streamed_value
    case tl_kind::WORDS: {
        tl_json_raw(doc(), "[");
        int32_t count = 0;
        // Splits the text in place without changing it: "fpu  vme " gives ["fpu","vme"]. A text
        // that is empty or all spaces gives [], not "unknown". The count is tested first, so words
        // past the capacity are left out.
        for (const char* p = at; count < f.capacity; count++) {
            p += strspn(p, " ");
            size_t n = strcspn(p, " ");
            // No characters before the next space or the end, with the spaces already skipped,
            // means that the text is used up; this also ends the loop on trailing spaces.
            if (n == 0)
                break;
            if (count)
                tl_json_comma(doc());
            // Written by length, because a word inside the text ends at a space and not at a NUL.
            tl_json_str_n(doc(), p, n);
            p += n;
        }
        tl_json_raw(doc(), "]");
        break;
    }
    }
}

namespace {

// What write_streamed_entry needs to know between calls. It lives on the stack of
// write_streamed_value and is reached through the sink's context pointer, so no entry may be
// handed over after that function returns.
struct stream_state {
    const tl_table* table;
    int32_t capacity;
    // Entries written so far; it decides both whether a comma is due and whether there is room for
    // another.
    int32_t count;
};

// Entries beyond the list's cap are left out.
bool write_streamed_entry(void* context, const void* entry) {
    stream_state* state = static_cast<stream_state*>(context);
    // Holds the cap even if the probe hands over another entry after being told that the list is
    // full.
    if (state->count >= state->capacity)
        return false;
    if (state->count)
        tl_json_comma(doc());
    state->count++;
    tl_json_raw(doc(), "{");
    write_fields(*state->table, entry, OWN_DOCUMENT);
    tl_json_raw(doc(), "}");
    // Says whether another entry would fit, so the last one that does already returns false: with
    // a capacity of 2 the first call returns true and the second false, and the probe need not
    // read a third to find out.
    return state->count < state->capacity;
}

} // namespace

// Runs the probe while the document is open, so each entry goes from the probe straight into the
// text and the list is not held in memory. The record must already be constructed, and its sink is
// set here, just before the run.
void write_streamed_value(const tl_layout& layout, void* record, tl_entry_sink* sink, void (*run)(void*),
                          tl_document document) {
    const tl_field* stream = &layout;
    // A STREAM layout is its own stream, and its table describes an entry, so it is not searched.
    // An OBJECT layout must have a STREAM row: the layout itself has no key_json to write. Were
    // there several such rows, the last would be taken and the others left out.
    for (size_t i = 0; layout.kind == tl_kind::OBJECT && i < layout.table->count; i++)
        if (layout.table->rows[i].kind == tl_kind::STREAM)
            stream = &layout.table->rows[i];
    stream_state state = {stream->table, stream->capacity, 0};
    *sink = {write_streamed_entry, &state};
    // A plain list has no members to put in front, so the entries can stay where they fall between
    // the brackets.
    if (layout.kind == tl_kind::STREAM) {
        tl_json_raw(doc(), "[");
        run(record);
        tl_json_raw(doc(), "]");
        return;
    }
    // The list first, as the probe hands it; then the members, which the
    // probe knows only at its end; then the members are moved before it.
    tl_json_raw(doc(), "{");
    // Taken after the opening brace, which must stay in front when the rest is reordered. It is an
    // offset and not a pointer, so it holds even if the document's buffer moves while it grows.
    size_t list_start = static_cast<size_t>(doc()->len);
    // Skips the comma that key_json begins with; the one that parts the list from the members is
    // added after them.
    tl_json_raw_n(doc(), stream->key_json + 1, stream->key_json_len - 1);
    tl_json_raw(doc(), "[");
    run(record);
    tl_json_raw(doc(), "]");
    // The border between the two blocks that change places: the list lies before it, the members
    // after it.
    size_t members_start = static_cast<size_t>(doc()->len);
    // Now that the probe has finished, its members are filled in. write_fields passes over the
    // STREAM row, so the list is not written a second time.
    write_fields(*layout.table, record, document);
    // Ends the block of members, so that after the move it stands between them and the list. This
    // needs at least one member beside the list, or the object would begin with a comma.
    tl_json_comma(doc());
    // Puts the members before the list. The text {"processors":[...]"user":1.00, becomes
    // {"user":1.00,"processors":[...] and the closing brace is added afterwards, so that it is not
    // moved along.
    tl_json_rotate(doc(), list_start, members_start);
    tl_json_raw(doc(), "}");
}

// Module keys are names of the registry, which need no escaping.
const char* write_module_document(const char* open, size_t n, const tl_layout& layout, const void* record) {
    // start_document must have succeeded on this thread before, since the text is appended to that
    // thread's document.
    tl_json_raw_n(doc(), open, n);
    write_value(layout, record, OWN_DOCUMENT);
    // Closes the brace that open began. The text handed out lies in the thread's document and not
    // in the record, which is why module_export can free the record right after this call.
    return end_module("}");
}
