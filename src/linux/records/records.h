// The contract between the layers: the records of every module, their
// presets and the probes that fill them. The probes and the exports see
// this header; each module group declares its pure parsers in its own
// header (identity.h, cpu/cpu.h, container/container.h, ...).
#ifndef TERALUNE_RECORDS_H
#define TERALUNE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "frame.h"

// ---- records -------------------------------------------------------------

struct tl_os_info {
    char type[64];
    char name[256];
    char version[64];
    char codename[64];
    char build_id[64];
    char id[64];
    char pretty_name[256];
    char kernel_release[64];
    char kernel_version[256];
    char host_id[128];
    char install_date[64];
    long long install_epoch_seconds; // the same time; -1 unknown (not written)
    char install_time_iso[32];
    char machine_id[33];
};

struct tl_kernel_info {
    char name[64];
    char release[64];
    char version[256];
    char architecture[32];
    char codename[64];
};

struct tl_host_info {
    char manufacturer[128];
    char model[256];
    char version[128];
    char sku[128];
    char family[128];
    char chassis_type[64];
    char bios_vendor[128];
    char bios_version[64];
    char bios_date[32];
    char board_vendor[128];
    char board_model[128];
    bool is_from_dmi; // the texts are the firmware's DMI, not the device tree's
};

struct tl_uptime_info {
    long long total_seconds;
    char formatted[96];
    char boot_time_iso[32];
    char last_boot[96];
    long long boot_epoch_seconds; // -1 when unknown
};

// The package managers in the order the summary lists them.
constexpr int TL_PACKAGE_MANAGERS = 11;
extern const char* const TL_PACKAGE_MANAGER_NAMES[TL_PACKAGE_MANAGERS];

struct tl_packages_info {
    char managers[512];
    long long total;
    long long counts[TL_PACKAGE_MANAGERS]; // by manager; -1 when it is absent
};

struct tl_shell_info {
    char name[128];
    char path[256];
    char version[64];
};

// A connected display's preferred mode; refresh_hz to a tenth, -1.0 when
// unknown.
struct tl_display_entry {
    char connector[64];
    long long width;
    long long height;
    double refresh_hz;
    char name[16];
};

constexpr int TL_MAX_DISPLAYS = 8;

struct tl_resolution_info {
    long long width;
    long long height;
    long long refresh_hz;
    tl_display_entry displays[TL_MAX_DISPLAYS];
    int32_t display_count;
};

struct tl_desktop_info {
    char name[128];
};

struct tl_terminal_info {
    char name[128];
    char version[64];
};

struct tl_terminal_font_info {
    char name[128];
    char size[32];
};

struct tl_locale_info {
    char name[32];
};

struct tl_user_info {
    char username[128];
    char host[256];
    char full_name[128];
};

struct tl_cpu_info {
    char model[256];
    char physical_id[64];
    long long family;
    long long model_number;
    long long stepping;
    long long flags_count;
    long long sockets;
    long long physical_cores;
    long long logical_cores;
    long long speed_min_mhz;
    long long speed_max_mhz;
    double speed_avg_mhz;
    double usage_percent;
    double per_core_percent[128];
    int32_t per_core_count;
    char vendor[64];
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
    long long used_mb;
    long long total_mb;
    double percent;
    long long available_mb;
    long long virtual_used_mb;
    // The same figures in bytes (kB x 1024), for writers that want them
    // exact; -1 when unknown.
    long long used_bytes;
    long long total_bytes;
    long long available_bytes;
};

struct tl_swap_info {
    long long used_mb;
    long long total_mb;
    double percent;
    long long used_bytes;
    long long total_bytes;
    long long free_bytes; // total less used; -1 when used passes the total
};

struct tl_disk_entry {
    char device[128];
    char mount_point[256];
    char label[128];
    char filesystem[64];
    double size_gb;
    double used_gb;
    double percent;
    // Exact figures in bytes (blocks x fragment size); -1 when statvfs failed.
    long long size_bytes;
    long long used_bytes;
    long long available_bytes;
    // Used over used + available, as df and psutil give it; -1.0 when
    // statvfs failed.
    double percent_available;
};

struct tl_disk_list {
    tl_disk_entry entries[32];
    int32_t count;
};

struct tl_gpu_entry {
    char vendor[128];
    char model[256];
    long long vram_mb;
    char driver_version[64];
    long long output_count;
    char vendor_name[128];
    char device_name[256];
};

struct tl_gpu_list {
    tl_gpu_entry entries[8];
    int32_t count;
};

struct tl_battery_entry {
    char supply[64]; // the power supply's name ("BAT0"), for writers that name it
    char model[128];
    long long percent;
    long long power_plugged;
    char state[32];
    long long time_remaining_seconds;
};

struct tl_battery_list {
    tl_battery_entry entries[4];
    int32_t count;
};

struct tl_net_iface {
    char name[64];
    char ipv4[64];
    char ipv6[64];
    char mac[32];
    int32_t is_loopback;
    int32_t is_up;
    bool is_ipv6_link_local; // the address kept in ipv6 is link-local (not written)
};

constexpr int TL_MAX_INTERFACES = 16;

struct tl_net_info {
    tl_net_iface interfaces[TL_MAX_INTERFACES];
    int32_t count;
    char local_ip[64];
    long long interface_count; // every interface name, also those past the cap; -1 unknown
};

struct tl_public_ip_info {
    char ip[64];
    char country[64];
    char city[64];
    char error[256]; // the failed lookup's message, also in the error slot
};

struct tl_cpu_temp_info {
    double celsius; // -1.0 without a sensor
};

struct tl_process_count_info {
    long long total;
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
    bool (*add)(void* context, const void* entry);
    void* context;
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
    long long one, five, fifteen; // hundredths
    long long running, total;     // scheduling entities: "2/412"
};

// The ten columns of a /proc/stat processor line, in hundredths of a second:
// counters, unknown for a column not written.
struct tl_cpu_time_columns {
    tl_count user, nice, system, idle, iowait, irq, softirq, steal, guest, guest_nice;
};
constexpr int TL_CPU_TIME_COLUMNS = 10;

struct tl_cpu_times_entry {
    long long cpu; // the number of its "cpuN" label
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
    char name[64];
    tl_count rx_bytes, rx_packets, rx_errors, rx_dropped;
    tl_count tx_bytes, tx_packets, tx_errors, tx_dropped;
};

struct tl_network_io_list {
    tl_entry_sink sink; // each tl_network_io_entry, in the file's order
};

// A device's name is at most 31 bytes (the kernel's DISK_NAME_LEN); a line
// with a longer one is no device line.
struct tl_disk_io_entry {
    char name[32];
    char kind[16]; // "disk" or "partition"
    tl_count reads, reads_merged, read_bytes, read_time_ms;
    tl_count writes, writes_merged, write_bytes, write_time_ms;
    tl_count in_progress, io_time_ms, weighted_io_time_ms;
    tl_count discards, discard_bytes, discard_time_ms, flushes, flush_time_ms;
};

struct tl_disk_io_list {
    tl_entry_sink sink; // each tl_disk_io_entry that did any I/O, in the file's order
};

struct tl_pressure_line {
    long long avg10, avg60, avg300; // hundredths of a percent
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
    char vm[32];
    char container[32];
};

// A limit that is not set: the cgroup's own "max".
constexpr long long TL_LIMIT_MAX = -2;

// The calling process's control group. Limits are numbers, TL_LIMIT_MAX or
// -1 (unknown); cpu_quota in hundredths of a processor.
struct tl_cgroup_info {
    long long version;
    char path[1024];
    long long memory_max_bytes;
    long long memory_high_bytes;
    long long swap_max_bytes;
    long long memory_current_bytes;
    long long cpu_quota;
    long long cpu_weight;
    char cpuset_cpus[1024];
    long long cpuset_count;
    long long pids_max;
    long long pids_current;
    long long cpus_usable;
    long long memory_usable_bytes;
    tl_pressure_info pressure;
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
// Numbers -1 (written "unknown", or as they stand where a member is always a
// number), text empty (written "unknown"), lists empty. Every probe starts
// from its preset, and so do the tests and the fuzz targets.

void tl_preset_os(tl_os_info* out);
void tl_preset_kernel(tl_kernel_info* out);
void tl_preset_host(tl_host_info* out);
void tl_preset_uptime(tl_uptime_info* out);
void tl_preset_packages(tl_packages_info* out);
void tl_preset_shell(tl_shell_info* out);
void tl_preset_resolution(tl_resolution_info* out);
void tl_preset_desktop(tl_desktop_info* out);
void tl_preset_terminal(tl_terminal_info* out);
void tl_preset_terminal_font(tl_terminal_font_info* out);
void tl_preset_locale(tl_locale_info* out);
void tl_preset_user(tl_user_info* out);
void tl_preset_process_count(tl_process_count_info* out);
void tl_preset_cpu(tl_cpu_info* out);
void tl_preset_cpu_temp(tl_cpu_temp_info* out);
void tl_preset_memory(tl_memory_info* out);
void tl_preset_swap(tl_swap_info* out);
void tl_preset_disk(tl_disk_list* out);
void tl_preset_gpu(tl_gpu_list* out);
void tl_preset_battery(tl_battery_list* out);
void tl_preset_network(tl_net_info* out);
void tl_preset_public_ip(tl_public_ip_info* out);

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
void tl_preset_load_average(tl_load_average_info* out);
void tl_preset_cpu_times(tl_cpu_times_info* out);
void tl_preset_pressure(tl_pressure_info* out);
void tl_preset_virtualization(tl_virtualization_info* out);
void tl_preset_cgroup(tl_cgroup_info* out);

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
