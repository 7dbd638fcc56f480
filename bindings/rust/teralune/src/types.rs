// Made by teralune-gen from schema/teralune.schema.json and
// python/teralune/typed.json: do not edit.

use crate::{value, Error, Limit};
use serde::{Deserialize, Serialize};

/// Operating system.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Os {
    pub r#type: Option<String>,
    pub name: Option<String>,
    pub version: Option<String>,
    pub codename: Option<String>,
    pub build_id: Option<String>,
    pub id: Option<String>,
    pub pretty_name: Option<String>,
    pub kernel_release: Option<String>,
    pub kernel_version: Option<String>,
    pub host_id: Option<String>,
    pub install_date: Option<String>,
    pub install_time_iso: Option<String>,
    pub machine_id: Option<String>,
}

/// Hardware identity.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Host {
    pub manufacturer: Option<String>,
    pub model: Option<String>,
    pub version: Option<String>,
    pub sku: Option<String>,
    pub family: Option<String>,
    pub chassis_type: Option<String>,
    pub bios_vendor: Option<String>,
    pub bios_version: Option<String>,
    pub bios_date: Option<String>,
    pub board_vendor: Option<String>,
    pub board_model: Option<String>,
}

/// Running kernel.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Kernel {
    pub name: Option<String>,
    pub release: Option<String>,
    pub version: Option<String>,
    pub architecture: Option<String>,
    pub codename: Option<String>,
}

/// Time since boot.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Uptime {
    pub total_seconds: Option<u64>,
    pub formatted: Option<String>,
    pub boot_time_iso: Option<String>,
    pub last_boot: Option<String>,
}

/// Boot time stamp (UTC) and the uptime text.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BootTime {
    pub iso: Option<String>,
    pub formatted: Option<String>,
}

/// Package managers and counts.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Packages {
    pub managers: Option<String>,
    pub total: u64,
}

/// Login shell.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Shell {
    pub name: Option<String>,
    pub path: Option<String>,
    pub version: Option<String>,
}

/// Screen resolution.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Resolution {
    pub width: Option<u64>,
    pub height: Option<u64>,
    pub refresh_hz: Option<u64>,
    pub displays: Vec<Display>,
}

/// One connected display and its preferred mode, which the mode in use may differ from.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Display {
    pub connector: Option<String>,
    pub width: u64,
    pub height: u64,
    pub refresh_hz: Option<f64>,
    pub name: Option<String>,
}

/// Desktop environment.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct De {
    pub name: Option<String>,
}

/// Window manager.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Wm {
    pub name: Option<String>,
}

/// Terminal program.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Terminal {
    pub name: Option<String>,
    pub version: Option<String>,
}

/// Terminal font.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct TerminalFont {
    pub name: Option<String>,
    pub size: Option<String>,
}

/// Processor, topology, speeds and load.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Cpu {
    pub model: Option<String>,
    pub physical_id: Option<String>,
    pub family: Option<u64>,
    pub model_number: Option<u64>,
    pub stepping: Option<u64>,
    pub flags_count: Option<u64>,
    pub sockets: Option<u64>,
    pub physical_cores: Option<u64>,
    pub logical_cores: Option<u64>,
    pub speed_min_mhz: Option<u64>,
    pub speed_max_mhz: Option<u64>,
    pub speed_avg_mhz: Option<f64>,
    pub usage_percent: Option<f64>,
    pub per_core_percent: Vec<Option<f64>>,
    pub vendor: Option<String>,
}

/// Processor temperature in degrees Celsius; -1.0 without a sensor.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTemp {
    pub celsius: Option<f64>,
}

/// One display adapter.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct GpuEntry {
    pub vendor: Option<String>,
    pub model: Option<String>,
    pub vram_mb: Option<u64>,
    pub driver_version: Option<String>,
    pub output_count: Option<u64>,
    pub vendor_name: Option<String>,
    pub device_name: Option<String>,
}

/// Main memory.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Memory {
    pub used_mb: Option<u64>,
    pub total_mb: Option<u64>,
    pub percent: Option<f64>,
    pub available_mb: Option<u64>,
    pub virtual_used_mb: Option<u64>,
    pub total_bytes: Option<u64>,
    pub available_bytes: Option<u64>,
    pub used_bytes: Option<u64>,
    pub page_size_bytes: Option<u64>,
}

/// Swap space.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Swap {
    pub used_mb: Option<u64>,
    pub total_mb: Option<u64>,
    pub percent: Option<f64>,
    pub total_bytes: Option<u64>,
    pub used_bytes: Option<u64>,
    pub free_bytes: Option<u64>,
}

/// One battery.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BatteryEntry {
    pub model: Option<String>,
    pub percent: Option<u64>,
    pub power_plugged: Option<bool>,
    pub state: Option<String>,
    pub time_remaining_seconds: Option<u64>,
    pub name: Option<String>,
}

/// One mounted file system.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct DiskEntry {
    pub device: Option<String>,
    pub mount_point: Option<String>,
    pub label: Option<String>,
    pub filesystem: Option<String>,
    pub size_gb: Option<f64>,
    pub used_gb: Option<f64>,
    pub percent: Option<f64>,
    pub size_bytes: Option<u64>,
    pub used_bytes: Option<u64>,
    pub available_bytes: Option<u64>,
    pub percent_available: Option<f64>,
}

/// Network interfaces (at most 16), the local address and the number of interfaces the machine has.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Network {
    pub interfaces: Vec<Interface>,
    pub local_ip: Option<String>,
    pub interface_count: Option<u64>,
}

/// One network interface.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Interface {
    pub name: Option<String>,
    pub ipv4: Option<String>,
    pub ipv6: Option<String>,
    pub mac: Option<String>,
    pub is_loopback: bool,
    pub is_up: bool,
}

/// Public address, country and city. The module's own document adds "error" when the lookup failed.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct PublicIp {
    pub ip: Option<String>,
    pub country: Option<String>,
    pub city: Option<String>,
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub error: Option<String>,
}

/// Locale name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Locale {
    pub name: Option<String>,
}

/// User and host name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct User {
    pub username: Option<String>,
    pub host: Option<String>,
    pub full_name: Option<String>,
}

/// Number of processes.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct ProcessCount {
    pub total: u64,
}

/// The load averages over 1, 5 and 15 minutes and the scheduling entities running and in all.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct LoadAverage {
    pub one: Option<f64>,
    pub five: Option<f64>,
    pub fifteen: Option<f64>,
    pub running: Option<u64>,
    pub total: Option<u64>,
}

/// Cumulative processor times in seconds since boot, the machine's scheduling counters, and each processor's times.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTimes {
    pub user: Option<f64>,
    pub nice: Option<f64>,
    pub system: Option<f64>,
    pub idle: Option<f64>,
    pub iowait: Option<f64>,
    pub irq: Option<f64>,
    pub softirq: Option<f64>,
    pub steal: Option<f64>,
    pub guest: Option<f64>,
    pub guest_nice: Option<f64>,
    pub context_switches: Option<u64>,
    pub interrupts: Option<u64>,
    pub processes_created: Option<u64>,
    pub procs_running: Option<u64>,
    pub procs_blocked: Option<u64>,
    pub processors: Vec<CpuTimesProcessor>,
}

/// One processor's cumulative times in seconds.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTimesProcessor {
    pub cpu: u64,
    pub user: Option<f64>,
    pub nice: Option<f64>,
    pub system: Option<f64>,
    pub idle: Option<f64>,
    pub iowait: Option<f64>,
    pub irq: Option<f64>,
    pub softirq: Option<f64>,
    pub steal: Option<f64>,
    pub guest: Option<f64>,
    pub guest_nice: Option<f64>,
}

/// One network interface's cumulative traffic.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct NetworkIoEntry {
    pub name: Option<String>,
    pub rx_bytes: Option<u64>,
    pub rx_packets: Option<u64>,
    pub rx_errors: Option<u64>,
    pub rx_dropped: Option<u64>,
    pub tx_bytes: Option<u64>,
    pub tx_packets: Option<u64>,
    pub tx_errors: Option<u64>,
    pub tx_dropped: Option<u64>,
}

/// One block device's cumulative I/O.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct DiskIoEntry {
    pub name: Option<String>,
    pub kind: String,
    pub reads: Option<u64>,
    pub reads_merged: Option<u64>,
    pub read_bytes: Option<u64>,
    pub read_time_ms: Option<u64>,
    pub writes: Option<u64>,
    pub writes_merged: Option<u64>,
    pub write_bytes: Option<u64>,
    pub write_time_ms: Option<u64>,
    pub in_progress: Option<u64>,
    pub io_time_ms: Option<u64>,
    pub weighted_io_time_ms: Option<u64>,
    pub discards: Option<u64>,
    pub discard_bytes: Option<u64>,
    pub discard_time_ms: Option<u64>,
    pub flushes: Option<u64>,
    pub flush_time_ms: Option<u64>,
}

/// Pressure stall information for the processor, memory and I/O.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Pressure {
    pub cpu: PressureResource,
    pub memory: PressureResource,
    pub io: PressureResource,
}

/// The pressure of one resource: some tasks stalled, and all.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct PressureResource {
    pub some: PressureLine,
    pub full: PressureLine,
}

/// One line of a pressure file: the averages in percent and the total stall time in microseconds.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct PressureLine {
    pub avg10: Option<f64>,
    pub avg60: Option<f64>,
    pub avg300: Option<f64>,
    pub total_us: Option<u64>,
}

/// The kind of virtual machine and of container the calling process runs in.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Virtualization {
    /// The word systemd-detect-virt --vm prints on the same machine; "unknown" only where nothing could be read.
    pub vm: Option<String>,
    /// The word systemd-detect-virt --container prints on the same machine; "unknown" only where nothing could be read.
    pub container: Option<String>,
}

/// What the calling process's control group lets it use: the tightest limit of the group and its ancestors.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Cgroup {
    pub version: Option<u64>,
    pub path: Option<String>,
    pub memory_max_bytes: Option<Limit<u64>>,
    pub memory_high_bytes: Option<Limit<u64>>,
    pub swap_max_bytes: Option<Limit<u64>>,
    pub memory_current_bytes: Option<u64>,
    pub cpu_quota: Option<Limit<f64>>,
    pub cpu_weight: Option<u64>,
    pub cpuset_cpus: Option<String>,
    pub cpuset_count: Option<u64>,
    pub pids_max: Option<Limit<u64>>,
    pub pids_current: Option<u64>,
    pub cpus_usable: Option<u64>,
    pub memory_usable_bytes: Option<u64>,
    pub pressure: Pressure,
}

/// Time since boot. Its section of the whole report leaves out last_boot.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct UptimeSection {
    pub total_seconds: Option<u64>,
    pub formatted: Option<String>,
    pub boot_time_iso: Option<String>,
}

/// Boot time stamp (UTC) and the uptime text. Its section of the whole report leaves out formatted.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BootTimeSection {
    pub iso: Option<String>,
}

/// Screen resolution. Its section of the whole report leaves out refresh_hz.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct ResolutionSection {
    pub width: Option<u64>,
    pub height: Option<u64>,
    pub displays: Vec<Display>,
}

/// Terminal font. Its section of the whole report leaves out size.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct TerminalFontSection {
    pub name: Option<String>,
}

/// Public address, country and city. Its section of the whole report never has "error".
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct PublicIpSection {
    pub ip: Option<String>,
    pub country: Option<String>,
    pub city: Option<String>,
}

/// User and host name. Its section of the whole report leaves out full_name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct UserSection {
    pub username: Option<String>,
    pub host: Option<String>,
}

/// The whole report: every module's section (a few carry fewer members
/// than the module's own value) and the generic logo.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Report {
    pub os: Os,
    pub host: Host,
    pub kernel: Kernel,
    pub uptime: UptimeSection,
    pub boot_time: BootTimeSection,
    pub packages: Packages,
    pub shell: Shell,
    pub resolution: ResolutionSection,
    pub de: De,
    pub wm: Wm,
    pub terminal: Terminal,
    pub terminal_font: TerminalFontSection,
    pub cpu: Cpu,
    pub cpu_temp: CpuTemp,
    pub gpu: Vec<GpuEntry>,
    pub memory: Memory,
    pub swap: Swap,
    pub battery: Vec<BatteryEntry>,
    pub disk: Vec<DiskEntry>,
    pub network: Network,
    pub public_ip: PublicIpSection,
    pub locale: Locale,
    pub user: UserSection,
    pub process_count: ProcessCount,
    pub load_average: LoadAverage,
    pub cpu_times: CpuTimes,
    pub network_io: Vec<NetworkIoEntry>,
    pub disk_io: Vec<DiskIoEntry>,
    pub pressure: Pressure,
    pub virtualization: Virtualization,
    pub cgroup: Cgroup,
    pub logo: String,
}

/// The os module's value: Operating system. Members, in this order: type, name, version, codename, build_id, id, pretty_name, kernel_release, kernel_version, host_id, install_date, install_time_iso, machine_id.
pub fn os() -> Result<Os, Error> {
    value("os")
}

/// The host module's value: Hardware identity. Members, in this order: manufacturer, model, version, sku, family, chassis_type, bios_vendor, bios_version, bios_date, board_vendor, board_model.
pub fn host() -> Result<Host, Error> {
    value("host")
}

/// The kernel module's value: Running kernel. Members, in this order: name, release, version, architecture, codename.
pub fn kernel() -> Result<Kernel, Error> {
    value("kernel")
}

/// The uptime module's value: Time since boot. Members, in this order: total_seconds, formatted, boot_time_iso, last_boot.
pub fn uptime() -> Result<Uptime, Error> {
    value("uptime")
}

/// The boot_time module's value: Boot time stamp (UTC) and the uptime text. Members, in this order: iso, formatted.
pub fn boot_time() -> Result<BootTime, Error> {
    value("boot_time")
}

/// The packages module's value: Package managers and counts. Members, in this order: managers, total.
pub fn packages() -> Result<Packages, Error> {
    value("packages")
}

/// The shell module's value: Login shell. Members, in this order: name, path, version.
pub fn shell() -> Result<Shell, Error> {
    value("shell")
}

/// The resolution module's value: Screen resolution. Members, in this order: width, height, refresh_hz, displays.
pub fn resolution() -> Result<Resolution, Error> {
    value("resolution")
}

/// The de module's value: Desktop environment. Members, in this order: name.
pub fn de() -> Result<De, Error> {
    value("de")
}

/// The wm module's value: Window manager. Members, in this order: name.
pub fn wm() -> Result<Wm, Error> {
    value("wm")
}

/// The terminal module's value: Terminal program. Members, in this order: name, version.
pub fn terminal() -> Result<Terminal, Error> {
    value("terminal")
}

/// The terminal_font module's value: Terminal font. Members, in this order: name, size.
pub fn terminal_font() -> Result<TerminalFont, Error> {
    value("terminal_font")
}

/// The cpu module's value: Processor, topology, speeds and load. Members, in this order: model, physical_id, family, model_number, stepping, flags_count, sockets, physical_cores, logical_cores, speed_min_mhz, speed_max_mhz, speed_avg_mhz, usage_percent, per_core_percent, vendor.
/// It samples the load for 200 ms.
pub fn cpu() -> Result<Cpu, Error> {
    value("cpu")
}

/// The cpu_temp module's value: Processor temperature in degrees Celsius; -1.0 without a sensor. Members, in this order: celsius.
pub fn cpu_temp() -> Result<CpuTemp, Error> {
    value("cpu_temp")
}

/// The gpu module's value: Display adapters.
pub fn gpu() -> Result<Vec<GpuEntry>, Error> {
    value("gpu")
}

/// The memory module's value: Main memory. Members, in this order: used_mb, total_mb, percent, available_mb, virtual_used_mb, total_bytes, available_bytes, used_bytes, page_size_bytes.
pub fn memory() -> Result<Memory, Error> {
    value("memory")
}

/// The swap module's value: Swap space. Members, in this order: used_mb, total_mb, percent, total_bytes, used_bytes, free_bytes.
pub fn swap() -> Result<Swap, Error> {
    value("swap")
}

/// The battery module's value: Batteries.
pub fn battery() -> Result<Vec<BatteryEntry>, Error> {
    value("battery")
}

/// The disk module's value: Mounted data file systems.
pub fn disk() -> Result<Vec<DiskEntry>, Error> {
    value("disk")
}

/// The network module's value: Network interfaces (at most 16), the local address and the number of interfaces the machine has. Members, in this order: interfaces, local_ip, interface_count.
pub fn network() -> Result<Network, Error> {
    value("network")
}

/// The public_ip module's value: Public address, country and city. The module's own document adds "error" when the lookup failed. Members, in this order: ip, country, city, error.
pub fn public_ip() -> Result<PublicIp, Error> {
    value("public_ip")
}

/// The locale module's value: Locale name. Members, in this order: name.
pub fn locale() -> Result<Locale, Error> {
    value("locale")
}

/// The user module's value: User and host name. Members, in this order: username, host, full_name.
pub fn user() -> Result<User, Error> {
    value("user")
}

/// The process_count module's value: Number of processes. Members, in this order: total.
pub fn process_count() -> Result<ProcessCount, Error> {
    value("process_count")
}

/// The load_average module's value: The load averages over 1, 5 and 15 minutes and the scheduling entities running and in all. Members, in this order: one, five, fifteen, running, total.
pub fn load_average() -> Result<LoadAverage, Error> {
    value("load_average")
}

/// The cpu_times module's value: Cumulative processor times in seconds since boot, the machine's scheduling counters, and each processor's times. Members, in this order: user, nice, system, idle, iowait, irq, softirq, steal, guest, guest_nice, context_switches, interrupts, processes_created, procs_running, procs_blocked, processors.
pub fn cpu_times() -> Result<CpuTimes, Error> {
    value("cpu_times")
}

/// The network_io module's value: Each network interface's traffic, in the order of /proc/net/dev, at most 2048.
pub fn network_io() -> Result<Vec<NetworkIoEntry>, Error> {
    value("network_io")
}

/// The disk_io module's value: Each block device that did any I/O, in the order of /proc/diskstats, at most 4096.
pub fn disk_io() -> Result<Vec<DiskIoEntry>, Error> {
    value("disk_io")
}

/// The pressure module's value: Pressure stall information for the processor, memory and I/O. Members, in this order: cpu, memory, io.
pub fn pressure() -> Result<Pressure, Error> {
    value("pressure")
}

/// The virtualization module's value: The kind of virtual machine and of container the calling process runs in. Members, in this order: vm, container.
pub fn virtualization() -> Result<Virtualization, Error> {
    value("virtualization")
}

/// The cgroup module's value: What the calling process's control group lets it use: the tightest limit of the group and its ancestors. Members, in this order: version, path, memory_max_bytes, memory_high_bytes, swap_max_bytes, memory_current_bytes, cpu_quota, cpu_weight, cpuset_cpus, cpuset_count, pids_max, pids_current, cpus_usable, memory_usable_bytes, pressure.
pub fn cgroup() -> Result<Cgroup, Error> {
    value("cgroup")
}

/// The module names the functions above ask for, in the order of the whole report.
pub const MODULES: &[&str] = &[
    "os",
    "host",
    "kernel",
    "uptime",
    "boot_time",
    "packages",
    "shell",
    "resolution",
    "de",
    "wm",
    "terminal",
    "terminal_font",
    "cpu",
    "cpu_temp",
    "gpu",
    "memory",
    "swap",
    "battery",
    "disk",
    "network",
    "public_ip",
    "locale",
    "user",
    "process_count",
    "load_average",
    "cpu_times",
    "network_io",
    "disk_io",
    "pressure",
    "virtualization",
    "cgroup",
];

/// The typed view's 0/1 flags, by member name.
pub(crate) const FLAGS: &[&str] = &["is_loopback", "is_up", "power_plugged"];

/// The values that mean no value: (module, member, value).
pub(crate) const SENTINELS: &[(&str, &str, f64)] = &[("cpu_temp", "celsius", -1.0)];
