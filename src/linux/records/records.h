// The contract between the layers: the records of every module, their
// presets and the probes that fill them. The probes and the exports see
// this header; each module group declares its pure parsers in its own
// header (identity.h, cpu/cpu.h, container/container.h, ...).
#ifndef TERALUNE_RECORDS_H
#define TERALUNE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <new>

#include "frame.h"

// ---- records -------------------------------------------------------------
// Each member's initialiser is its "nothing found" value, so that a record's
// default value is its preset (below).

// A text member that starts empty: only its first byte is set (the bytes
// after a text's end are never read), so that a record of long texts costs
// no more to preset than its numbers.
#define TL_TEXT(name, size)             \
    union {                             \
        char name[size];                \
        char name##_start = '\0';       \
    }

struct tl_os_info {
    char type[64] = "";
    char name[256] = "";
    char version[64] = "";
    char codename[64] = "";
    char build_id[64] = "";
    char id[64] = "";
    char pretty_name[256] = "";
    char kernel_release[64] = "";
    char kernel_version[256] = "";
    char host_id[128] = "";
    char install_date[64] = "";
    long long install_epoch_seconds = -1; // the same time; -1 unknown (not written)
    char install_time_iso[32] = "";
    char machine_id[33] = "";
};

struct tl_kernel_info {
    TL_TEXT(name, 64);
    TL_TEXT(release, 64);
    TL_TEXT(version, 256);
    TL_TEXT(architecture, 32);
    TL_TEXT(codename, 64);
};

struct tl_host_info {
    char manufacturer[128] = "";
    char model[256] = "";
    char version[128] = "";
    char sku[128] = "";
    char family[128] = "";
    char chassis_type[64] = "";
    char bios_vendor[128] = "";
    char bios_version[64] = "";
    char bios_date[32] = "";
    char board_vendor[128] = "";
    char board_model[128] = "";
    bool is_from_dmi = false; // the texts are the firmware's DMI, not the device tree's
};

struct tl_uptime_info {
    long long total_seconds = -1;
    char formatted[96] = "";
    char boot_time_iso[32] = "";
    char last_boot[96] = "";
    long long boot_epoch_seconds = -1; // -1 when unknown
};

// The package managers in the order the summary lists them.
constexpr int TL_PACKAGE_MANAGERS = 11;
extern const char* const TL_PACKAGE_MANAGER_NAMES[TL_PACKAGE_MANAGERS];
static_assert(TL_PACKAGE_MANAGERS == 11, "tl_packages_info's counts start with one -1 per manager");

struct tl_packages_info {
    char managers[512] = "";
    long long total = 0;
    long long counts[TL_PACKAGE_MANAGERS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // by manager; -1 when absent
};

struct tl_shell_info {
    TL_TEXT(name, 128);
    TL_TEXT(path, 256);
    TL_TEXT(version, 64);
};

// A connected display's preferred mode; refresh_hz to a tenth, -1.0 when
// unknown.
struct tl_display_entry {
    TL_TEXT(connector, 64);
    long long width = 0;
    long long height = 0;
    double refresh_hz = -1.0;
    TL_TEXT(name, 16);
};

constexpr int TL_MAX_DISPLAYS = 8;

struct tl_resolution_info {
    long long width = -1;
    long long height = -1;
    long long refresh_hz = -1;
    tl_display_entry displays[TL_MAX_DISPLAYS];
    int32_t display_count = 0;
};

struct tl_desktop_info {
    TL_TEXT(name, 128);
};

struct tl_terminal_info {
    TL_TEXT(name, 128);
    TL_TEXT(version, 64);
};

struct tl_terminal_font_info {
    TL_TEXT(name, 128);
    TL_TEXT(size, 32);
};

struct tl_locale_info {
    TL_TEXT(name, 32);
};

struct tl_user_info {
    TL_TEXT(username, 128);
    TL_TEXT(host, 256);
    TL_TEXT(full_name, 128);
};

constexpr int TL_MAX_FLAG_WORDS = 512;
constexpr int TL_FLAGS_TEXT_SIZE = 4096;
// The caches of the first processor (cpu0/cache/indexN), at most
// TL_MAX_CACHES of them.
constexpr int TL_MAX_CACHES = 16;

struct tl_cache_entry {
    long long level = -1;
    TL_TEXT(type, 16); // "Data", "Instruction" or "Unified"
    long long size_bytes = -1;
    long long shared_by = -1; // the processors of its shared_cpu_list
};

struct tl_cpu_info {
    TL_TEXT(model, 256);
    TL_TEXT(physical_id, 64);
    long long family = -1;
    long long model_number = -1;
    long long stepping = -1;
    long long flags_count = -1;
    long long sockets = -1;
    long long physical_cores = -1;
    long long logical_cores = -1;
    long long speed_min_mhz = -1;
    long long speed_max_mhz = -1;
    double speed_avg_mhz = -1.0;
    double usage_percent = -1.0;
    double per_core_percent[128] = {};
    int32_t per_core_count = 0;
    TL_TEXT(vendor, 64);
    // The words of the first flags (or features) line, one space between
    // them: at most TL_MAX_FLAG_WORDS words in the text's 4 KiB; the words
    // past either are left out.
    TL_TEXT(flags, TL_FLAGS_TEXT_SIZE);
    tl_cache_entry caches[TL_MAX_CACHES];
    int32_t cache_count = 0;
    long long speed_rated_min_mhz = -1;
    long long speed_rated_max_mhz = -1;
    TL_TEXT(governor, 32);
};

constexpr int TL_MAX_CORES = 128;
// Processor numbers run from 0 to TL_MAX_CPUS - 1: the largest NR_CPUS a
// kernel can be built with (x86-64 and POWER; other architectures allow
// fewer). Lists and counts of processors stop there.
constexpr int TL_MAX_CPUS = 8192;

// One reading of the tick counters of /proc/stat: the eight counters (user
// nice system idle iowait irq softirq steal) of the machine-wide line and of
// each processor line, by position. About 8 KiB: kept on the heap.
struct tl_stat_sample {
    unsigned long long counters[8];
    int32_t core_count;
    unsigned long long core_counters[TL_MAX_CORES][8];
};

struct tl_memory_info {
    long long used_mb = -1;
    long long total_mb = -1;
    double percent = -1.0;
    long long available_mb = -1;
    long long virtual_used_mb = -1;
    // The same figures in bytes (kB x 1024), for writers that want them
    // exact; -1 when unknown.
    long long used_bytes = -1;
    long long total_bytes = -1;
    long long available_bytes = -1;
    long long page_size_bytes = -1; // sysconf(_SC_PAGESIZE)
    // More of /proc/meminfo in bytes, and the huge pages; -1 when unknown.
    long long free_bytes = -1;
    long long buffers_bytes = -1;
    long long cached_bytes = -1; // Cached + SReclaimable
    long long shared_bytes = -1;
    long long slab_bytes = -1;
    long long hugepages_total = -1;
    long long hugepages_free = -1;
    long long hugepage_size_bytes = -1;
};

// One line of /proc/swaps: the area's path (escapes decoded), "partition"
// or "file", its figures in bytes (-1 when they overflow) and its priority.
struct tl_swap_device {
    TL_TEXT(name, 256);
    TL_TEXT(kind, 16); // "partition" or "file"; empty for any other word
    long long size_bytes = -1;
    long long used_bytes = -1;
    int32_t priority = 0;
};

// The kernel allows at most MAX_SWAPFILES areas: 32 less the types it
// keeps for itself (about 29 on x86-64).
constexpr int TL_MAX_SWAP_DEVICES = 32;

struct tl_swap_info {
    long long used_mb = 0;
    long long total_mb = 0;
    double percent = 0.0;
    long long used_bytes = 0;
    long long total_bytes = 0;
    long long free_bytes = 0; // total less used; -1 when used passes the total
    tl_swap_device devices[TL_MAX_SWAP_DEVICES];
    int32_t device_count = 0;
    // pswpin and pswpout of /proc/vmstat: pages since boot.
    tl_count swapped_in_pages, swapped_out_pages;
};

struct tl_disk_entry {
    TL_TEXT(device, 128);
    TL_TEXT(mount_point, 256);
    TL_TEXT(label, 128);
    TL_TEXT(filesystem, 64);
    double size_gb = 0.0;
    double used_gb = 0.0;
    double percent = 0.0;
    // Exact figures in bytes (blocks x fragment size); -1 when statvfs failed.
    long long size_bytes = 0;
    long long used_bytes = 0;
    long long available_bytes = 0;
    // Used over used + available, as df and psutil give it; -1.0 when
    // statvfs failed.
    double percent_available = 0.0;
    // statvfs's inodes, as df -i counts them: used is all less free;
    // unknown when statvfs failed.
    tl_count inodes_total, inodes_used, inodes_free;
    int32_t read_only = 0; // the mount's own "ro"
    TL_TEXT(options, 128); // the mount's own options, "rw,relatime"
};

struct tl_disk_list {
    tl_disk_entry entries[32];
    int32_t count = 0;
};

struct tl_gpu_entry {
    TL_TEXT(vendor, 128);
    TL_TEXT(model, 256);
    long long vram_mb = 0;
    TL_TEXT(driver_version, 64);
    long long output_count = 0;
    TL_TEXT(vendor_name, 128);
    TL_TEXT(device_name, 256);
};

struct tl_gpu_list {
    tl_gpu_entry entries[8];
    int32_t count = 0;
};

struct tl_battery_entry {
    TL_TEXT(supply, 64); // the power supply's name ("BAT0"), for writers that name it
    TL_TEXT(model, 128);
    long long percent = 0;
    long long power_plugged = 0;
    TL_TEXT(state, 32);
    long long time_remaining_seconds = 0;
};

struct tl_battery_list {
    tl_battery_entry entries[4];
    int32_t count = 0;
};

// One address of an interface; prefix_length -1 when no mask was given.
struct tl_net_address {
    TL_TEXT(family, 8);
    TL_TEXT(address, 48);
    long long prefix_length = -1;
    TL_TEXT(scope, 8);
};

constexpr int TL_MAX_INTERFACE_ADDRESSES = 16;

struct tl_net_iface {
    TL_TEXT(name, 64);
    TL_TEXT(ipv4, 64);
    TL_TEXT(ipv6, 64);
    TL_TEXT(mac, 32);
    int32_t is_loopback = 0;
    int32_t is_up = 0;
    bool is_ipv6_link_local = false; // the address kept in ipv6 is link-local (not written)
    tl_net_address addresses[TL_MAX_INTERFACE_ADDRESSES]; // in the order of getifaddrs
    int32_t address_count = 0;
    long long mtu = -1;
    TL_TEXT(operstate, 24);
    long long speed_mbps = -1;
    TL_TEXT(duplex, 8);
    TL_TEXT(kind, 16);
};

constexpr int TL_MAX_INTERFACES = 16;

struct tl_net_info {
    tl_net_iface interfaces[TL_MAX_INTERFACES];
    int32_t count = 0;
    TL_TEXT(local_ip, 64);
    long long interface_count = -1; // every interface name, also those past the cap; -1 unknown
};

struct tl_public_ip_info {
    TL_TEXT(ip, 64);
    TL_TEXT(country, 64);
    TL_TEXT(city, 64);
    char error[256] = ""; // the failed lookup's message, also in the error slot
};

struct tl_cpu_temp_info {
    double celsius = -1.0; // -1.0 without a sensor
};

// ---- sensors ------------------------------------------------------------------
// Every sensor of the hardware monitors (/sys/class/hwmon) and the thermal
// zones (/sys/class/thermal), up to these caps, far above any real machine:
// a desktop has a few dozen temperatures, a large server a few hundred
// processor cores' worth of one chip.
constexpr int TL_MAX_TEMPERATURES = 256;
constexpr int TL_MAX_FANS = 64;
constexpr int TL_MAX_VOLTAGES = 128;
constexpr int TL_MAX_POWER = 64;

// A temperature in degrees Celsius; high and critical -1.0 where the
// sensor states neither (each stands in for the other where only one is
// stated).
struct tl_temperature_entry {
    TL_TEXT(source, 8);  // "hwmon" or "thermal"
    TL_TEXT(chip, 48);   // the monitor's name, or the zone's type
    TL_TEXT(label, 48);  // the monitor's label for the sensor; empty without one
    double celsius = 0.0;
    double high = -1.0;
    double critical = -1.0;
    TL_TEXT(sensor, 24); // the sensor's own name: "temp1", "thermal_zone0"
};

struct tl_fan_entry {
    TL_TEXT(chip, 48);
    TL_TEXT(label, 48);
    long long rpm = 0;
    TL_TEXT(sensor, 24);
};

// Volts and watts in hundredths; -1 where the reading is below 0.
struct tl_power_entry {
    TL_TEXT(chip, 48);
    TL_TEXT(label, 48);
    long long hundredths = -1;
    TL_TEXT(sensor, 24);
};

struct tl_sensors_info {
    tl_temperature_entry temperatures[TL_MAX_TEMPERATURES];
    int32_t temperature_count = 0;
    tl_fan_entry fans[TL_MAX_FANS];
    int32_t fan_count = 0;
    tl_power_entry voltages[TL_MAX_VOLTAGES];
    int32_t voltage_count = 0;
    tl_power_entry power[TL_MAX_POWER];
    int32_t power_count = 0;
};

struct tl_process_count_info {
    long long total = 0;
};

// The load is measured between two readings of /proc/stat 200 ms apart;
// other work may run between the first reading and the end of the interval.
// The two readings live in one heap block from start to finish (null when
// it could not be had: the loads then stay unknown).
// ---- counters: what a monitor differences between two calls ----------------

// Where a probe of a long list hands each entry as it reads it: the
// exports write the entry into the document at once, so that no record
// holds the whole list. The writer takes at most the list's cap of entries
// and returns false once it is full: the probe may stop there. A null add
// drops the entries.
struct tl_entry_sink {
    bool (*add)(void* context, const void* entry) = nullptr;
    void* context = nullptr;
};

inline bool tl_sink_add(const tl_entry_sink* sink, const void* entry) {
    return !sink->add || sink->add(sink->context, entry);
}

// The caps of the counters' lists, beyond any real machine, so that no
// source of any size makes a document of more than a few MiB: processors
// as many as a kernel can have (TL_MAX_CPUS), block devices and network
// interfaces a few thousand.
constexpr int TL_MAX_DISK_IO_DEVICES = 4096;
constexpr int TL_MAX_NETWORK_IO_INTERFACES = 2048;

// Hundredths (of a load, a percentage or a second) are kept as integers, so
// that "0.07" is written as the kernel wrote it; -1 is unknown.
struct tl_load_average_info {
    long long one = -1, five = -1, fifteen = -1; // hundredths
    long long running = -1, total = -1; // scheduling entities: "2/412"
};

// The ten columns of a /proc/stat processor line, in hundredths of a second:
// counters, unknown for a column not written.
struct tl_cpu_time_columns {
    tl_count user, nice, system, idle, iowait, irq, softirq, steal, guest, guest_nice;
};
constexpr int TL_CPU_TIME_COLUMNS = 10;

struct tl_cpu_times_entry {
    long long cpu = -1; // the number of its "cpuN" label
    tl_cpu_time_columns times;
};

struct tl_cpu_times_info {
    tl_cpu_time_columns times;
    tl_count context_switches, interrupts, processes_created, procs_running, procs_blocked;
    tl_entry_sink sink; // each processor's tl_cpu_times_entry, in the file's order, up to TL_MAX_CPUS
};

// An interface's name is at most 15 bytes (the kernel's IFNAMSIZ); longer
// ones are cut.
struct tl_network_io_entry {
    char name[64] = "";
    tl_count rx_bytes, rx_packets, rx_errors, rx_dropped;
    tl_count tx_bytes, tx_packets, tx_errors, tx_dropped;
};

struct tl_network_io_list {
    tl_entry_sink sink; // each tl_network_io_entry, in the file's order
};

// A device's name is at most 31 bytes (the kernel's DISK_NAME_LEN); a line
// with a longer one is no device line.
struct tl_disk_io_entry {
    char name[32] = "";
    char kind[16] = ""; // "disk" or "partition"
    tl_count reads, reads_merged, read_bytes, read_time_ms;
    tl_count writes, writes_merged, write_bytes, write_time_ms;
    tl_count in_progress, io_time_ms, weighted_io_time_ms;
    tl_count discards, discard_bytes, discard_time_ms, flushes, flush_time_ms;
};

struct tl_disk_io_list {
    tl_entry_sink sink; // each tl_disk_io_entry that did any I/O, in the file's order
};

struct tl_pressure_line {
    long long avg10 = -1, avg60 = -1, avg300 = -1; // hundredths of a percent
    tl_count total_us;
};

struct tl_pressure_resource {
    tl_pressure_line some, full;
};

struct tl_pressure_info {
    tl_pressure_resource cpu, memory, io;
};

// ---- the container's view --------------------------------------------------

struct tl_virtualization_info {
    TL_TEXT(vm, 32);
    TL_TEXT(container, 32);
};

// A limit that is not set: the cgroup's own "max".
constexpr long long TL_LIMIT_MAX = -2;

// The calling process's control group. Limits are numbers, TL_LIMIT_MAX or
// -1 (unknown); cpu_quota in hundredths of a processor.
struct tl_cgroup_info {
    long long version = -1;
    char path[1024] = "";
    long long memory_max_bytes = -1;
    long long memory_high_bytes = -1;
    long long swap_max_bytes = -1;
    long long memory_current_bytes = -1;
    long long cpu_quota = -1;
    long long cpu_weight = -1;
    char cpuset_cpus[1024] = "";
    long long cpuset_count = -1;
    long long pids_max = -1;
    long long pids_current = -1;
    long long cpus_usable = -1;
    long long memory_usable_bytes = -1;
    tl_pressure_info pressure;
};

// ---- routes and name servers ------------------------------------------------

// The caps of the default gateways, the name servers and the search domains:
// beyond any real machine (the C library itself uses only the first 3
// servers and 6 domains).
constexpr int TL_MAX_GATEWAYS = 32;
constexpr int TL_MAX_DNS_SERVERS = 16;
constexpr int TL_MAX_SEARCH_DOMAINS = 16;

struct tl_gateway_entry {
    TL_TEXT(family, 8);     // "ipv4" or "ipv6"
    TL_TEXT(address, 48);   // the gateway's address (INET6_ADDRSTRLEN is 46)
    TL_TEXT(interface, 64); // the route's device
    long long metric = 0;
};

struct tl_dns_server_entry {
    TL_TEXT(address, 64); // with an IPv6 zone as written ("fe80::1%eth0")
};

struct tl_search_domain_entry {
    TL_TEXT(name, 256); // a domain name is at most 253 characters
};

// The default gateways (IPv4 first, then IPv6, each lowest metric first)
// and the resolver's configuration.
struct tl_routes_dns_info {
    tl_gateway_entry gateways[TL_MAX_GATEWAYS];
    int32_t gateway_count = 0;
    tl_dns_server_entry dns_servers[TL_MAX_DNS_SERVERS];
    int32_t dns_server_count = 0;
    tl_search_domain_entry search_domains[TL_MAX_SEARCH_DOMAINS];
    int32_t search_domain_count = 0;
    TL_TEXT(dns_source, 64); // the file the servers were read from
};

// ---- who is logged in -----------------------------------------------------

// A user logged in: a user process of the login records. The record's
// texts are fixed fields that are not NUL-terminated when full (32, 32 and
// 256 bytes), kept whole; started_iso to the second, in UTC; pid -1 when
// the record has none.
struct tl_session_entry {
    TL_TEXT(name, 33);
    TL_TEXT(terminal, 33);
    TL_TEXT(host, 257);
    TL_TEXT(started_iso, 32);
    long long pid = -1;
};

// The sessions are listed up to TL_MAX_SESSIONS; beyond those they are
// counted only.
constexpr int TL_MAX_SESSIONS = 256;

struct tl_sessions_list {
    tl_entry_sink sink; // each tl_session_entry, in the records' order
    long long total = -1; // every session the records hold (not written); -1 when they cannot be read
};

// A line of /proc/self/cgroup, split in place: the controllers ("" in the
// unified hierarchy's line) and the group's path.
struct tl_cgroup_entry {
    const char* controllers;
    const char* path;
    bool is_unified;
};

// One line of /proc/stat, parsed once for the load sample and for
// cpu_times: the machine's "cpu" line, a processor's "cpuN" line (its
// number), or a named counter line ("ctxt 123"); its figures in order.
enum class tl_stat_kind : uint8_t { OTHER, MACHINE, PROCESSOR, COUNTER };
struct tl_stat_line {
    tl_stat_kind kind;
    long long cpu;            // PROCESSOR: the N of "cpuN"
    char label[16];           // COUNTER: "ctxt", "intr", "processes", ...
    int columns;              // the figures read
    tl_count values[TL_CPU_TIME_COLUMNS];
};

struct tl_cpu_sampling {
    tl_stat_sample* samples;  // [0] before, [1] after
    struct timespec deadline; // CLOCK_MONOTONIC time of the second reading
};

// ---- presets: each record's "nothing found" state --------------------------
// A record's default value (the member initialisers above) is its "nothing
// found" state: numbers -1 (written "unknown", or as they stand where a
// member is always a number), text empty (written "unknown"), lists empty.
// Every probe starts from it, and so do the tests and the fuzz targets. A
// preset builds it in place: only the members' initialisers run, no copy.

template <typename Record>
inline void tl_preset(Record* out) {
    ::new (static_cast<void*>(out)) Record;
}

// The presets by name, as the probes, the tests and the fuzz targets call them.
#define TL_PRESET(name, Record) \
    inline void tl_preset_##name(Record* out) { tl_preset(out); }
TL_PRESET(os, tl_os_info)
TL_PRESET(kernel, tl_kernel_info)
TL_PRESET(host, tl_host_info)
TL_PRESET(uptime, tl_uptime_info)
TL_PRESET(packages, tl_packages_info)
TL_PRESET(shell, tl_shell_info)
TL_PRESET(resolution, tl_resolution_info)
TL_PRESET(desktop, tl_desktop_info)
TL_PRESET(terminal, tl_terminal_info)
TL_PRESET(terminal_font, tl_terminal_font_info)
TL_PRESET(locale, tl_locale_info)
TL_PRESET(user, tl_user_info)
TL_PRESET(process_count, tl_process_count_info)
TL_PRESET(cpu, tl_cpu_info)
TL_PRESET(cpu_temp, tl_cpu_temp_info)
TL_PRESET(memory, tl_memory_info)
TL_PRESET(swap, tl_swap_info)
TL_PRESET(disk, tl_disk_list)
TL_PRESET(gpu, tl_gpu_list)
TL_PRESET(battery, tl_battery_list)
TL_PRESET(network, tl_net_info)
TL_PRESET(public_ip, tl_public_ip_info)
TL_PRESET(load_average, tl_load_average_info)
TL_PRESET(pressure, tl_pressure_info)
TL_PRESET(virtualization, tl_virtualization_info)
TL_PRESET(cgroup, tl_cgroup_info)
TL_PRESET(routes_dns, tl_routes_dns_info)
TL_PRESET(sensors, tl_sensors_info)
#undef TL_PRESET

// The processors' sink, set by the caller, stays.
inline void tl_preset_cpu_times(tl_cpu_times_info* out) {
    tl_entry_sink sink = out->sink;
    tl_preset(out);
    out->sink = sink;
}

// The sessions' sink, set by the caller, stays.
inline void tl_preset_sessions(tl_sessions_list* out) {
    tl_entry_sink sink = out->sink;
    tl_preset(out);
    out->sink = sink;
}

// ---- probes --------------------------------------------------------------

void tl_impl_os(tl_os_info* out);
void tl_impl_kernel(tl_kernel_info* out);
void tl_impl_host(tl_host_info* out);
void tl_impl_uptime(tl_uptime_info* out);
void tl_impl_packages(tl_packages_info* out);
void tl_impl_shell(tl_shell_info* out);
void tl_impl_resolution(tl_resolution_info* out);
void tl_impl_de(tl_desktop_info* out);
void tl_impl_wm(tl_desktop_info* out);
void tl_impl_terminal(tl_terminal_info* out);
void tl_impl_terminal_font(tl_terminal_font_info* out);
void tl_impl_locale(tl_locale_info* out);
void tl_impl_user(tl_user_info* out);
void tl_impl_process_count(tl_process_count_info* out);
void tl_impl_load_average(tl_load_average_info* out);
void tl_impl_cpu_times(tl_cpu_times_info* out);
void tl_impl_network_io(tl_network_io_list* out);
void tl_impl_disk_io(tl_disk_io_list* out);
void tl_impl_pressure(tl_pressure_info* out);
void tl_impl_virtualization(tl_virtualization_info* out);
void tl_impl_cgroup(tl_cgroup_info* out);
void tl_impl_routes_dns(tl_routes_dns_info* out);
void tl_impl_sensors(tl_sensors_info* out);
void tl_impl_sessions(tl_sessions_list* out);

void tl_impl_cpu(tl_cpu_info* out);
// The parts of tl_impl_cpu: the first reading, identity and topology, then
// the wait for the rest of the interval and the second reading.
void tl_cpu_sampling_start(tl_cpu_sampling* sampling);
void tl_impl_cpu_identity(tl_cpu_info* out);
void tl_cpu_sampling_finish(tl_cpu_sampling* sampling, tl_cpu_info* out);
void tl_impl_cpu_temp(tl_cpu_temp_info* out);
void tl_impl_memory(tl_memory_info* out);
void tl_impl_swap(tl_swap_info* out);
void tl_impl_disk(tl_disk_list* out);
void tl_impl_gpu(tl_gpu_list* out);
void tl_impl_battery(tl_battery_list* out);
void tl_impl_network(tl_net_info* out);
void tl_impl_public_ip(tl_public_ip_info* out);

// ---- the public address lookup, which the whole report splits --------------


// The lookup in two halves, so that the whole report can resolve the name
// while its load sample runs: the start takes the endpoint host of this
// call and starts resolving it; the finish waits for the addresses within
// the lookup's deadline (from the start), connects, asks and reads the
// answer. Every started lookup is finished.
struct tl_public_ip_lookup {
    const char* host; // null: switched off
    long long deadline_ms;
    void* pending;    // the resolution under way, or null
    bool is_on_helper; // resolved on a helper thread, not the C library's resolver
};
void tl_start_public_ip(tl_public_ip_lookup* lookup);
void tl_finish_public_ip(tl_public_ip_lookup* lookup, tl_public_ip_info* out);

#endif
