"""The documents' values as Python types, one TypedDict per object of the
schema. Made by scripts/generate-copies from the field tables: do not edit.
Members the library may leave out are in a base class with total=False."""
from typing import List, Optional, TypedDict, Union

# A limit: a number, teralune.MAX (math.inf) where none is set, or None
# where it could not be read.
Limit = Optional[Union[int, float]]


class Os(TypedDict):
    type: Optional[str]
    name: Optional[str]
    version: Optional[str]
    codename: Optional[str]
    build_id: Optional[str]
    id: Optional[str]
    pretty_name: Optional[str]
    kernel_release: Optional[str]
    kernel_version: Optional[str]
    host_id: Optional[str]
    install_date: Optional[str]
    install_time_iso: Optional[str]
    machine_id: Optional[str]


class Host(TypedDict):
    manufacturer: Optional[str]
    model: Optional[str]
    version: Optional[str]
    sku: Optional[str]
    family: Optional[str]
    chassis_type: Optional[str]
    bios_vendor: Optional[str]
    bios_version: Optional[str]
    bios_date: Optional[str]
    board_vendor: Optional[str]
    board_model: Optional[str]


class Kernel(TypedDict):
    name: Optional[str]
    release: Optional[str]
    version: Optional[str]
    architecture: Optional[str]
    codename: Optional[str]


class Uptime(TypedDict):
    total_seconds: Optional[int]
    formatted: Optional[str]
    boot_time_iso: Optional[str]
    last_boot: Optional[str]


class UptimeSection(TypedDict):
    total_seconds: Optional[int]
    formatted: Optional[str]
    boot_time_iso: Optional[str]


class BootTime(TypedDict):
    iso: Optional[str]
    formatted: Optional[str]


class BootTimeSection(TypedDict):
    iso: Optional[str]


class Packages(TypedDict):
    managers: Optional[str]
    total: int


class Shell(TypedDict):
    name: Optional[str]
    path: Optional[str]
    version: Optional[str]


class Display(TypedDict):
    connector: Optional[str]
    width: int
    height: int
    refresh_hz: Optional[float]
    name: Optional[str]


class Resolution(TypedDict):
    width: Optional[int]
    height: Optional[int]
    refresh_hz: Optional[int]
    displays: List[Display]


class ResolutionSection(TypedDict):
    width: Optional[int]
    height: Optional[int]
    displays: List[Display]


class De(TypedDict):
    name: Optional[str]


class Wm(TypedDict):
    name: Optional[str]


class Terminal(TypedDict):
    name: Optional[str]
    version: Optional[str]


class TerminalFont(TypedDict):
    name: Optional[str]
    size: Optional[str]


class TerminalFontSection(TypedDict):
    name: Optional[str]


class CpuCache(TypedDict):
    level: Optional[int]
    type: Optional[str]
    size_bytes: Optional[int]
    shared_by: Optional[int]


class Cpu(TypedDict):
    model: Optional[str]
    physical_id: Optional[str]
    family: Optional[int]
    model_number: Optional[int]
    stepping: Optional[int]
    flags_count: Optional[int]
    sockets: Optional[int]
    physical_cores: Optional[int]
    logical_cores: Optional[int]
    speed_min_mhz: Optional[int]
    speed_max_mhz: Optional[int]
    speed_avg_mhz: Optional[float]
    usage_percent: Optional[float]
    per_core_percent: List[Optional[float]]
    vendor: Optional[str]
    flags: List[str]
    caches: List[CpuCache]
    speed_rated_min_mhz: Optional[int]
    speed_rated_max_mhz: Optional[int]
    governor: Optional[str]


class CpuTemp(TypedDict):
    celsius: Optional[float]


class GpuEntry(TypedDict):
    vendor: Optional[str]
    model: Optional[str]
    vram_mb: Optional[int]
    driver_version: Optional[str]
    output_count: Optional[int]
    vendor_name: Optional[str]
    device_name: Optional[str]


class Memory(TypedDict):
    used_mb: Optional[int]
    total_mb: Optional[int]
    percent: Optional[float]
    available_mb: Optional[int]
    virtual_used_mb: Optional[int]
    total_bytes: Optional[int]
    available_bytes: Optional[int]
    used_bytes: Optional[int]
    page_size_bytes: Optional[int]
    free_bytes: Optional[int]
    buffers_bytes: Optional[int]
    cached_bytes: Optional[int]
    shared_bytes: Optional[int]
    slab_bytes: Optional[int]
    hugepages_total: Optional[int]
    hugepages_free: Optional[int]
    hugepage_size_bytes: Optional[int]


class SwapDevice(TypedDict):
    name: Optional[str]
    kind: Optional[str]
    size_bytes: Optional[int]
    used_bytes: Optional[int]
    priority: int


class Swap(TypedDict):
    used_mb: Optional[int]
    total_mb: Optional[int]
    percent: Optional[float]
    total_bytes: Optional[int]
    used_bytes: Optional[int]
    free_bytes: Optional[int]
    devices: List[SwapDevice]
    swapped_in_pages: Optional[int]
    swapped_out_pages: Optional[int]


class BatteryEntry(TypedDict):
    model: Optional[str]
    percent: Optional[int]
    power_plugged: Optional[bool]
    state: Optional[str]
    time_remaining_seconds: Optional[int]
    name: Optional[str]


class DiskEntry(TypedDict):
    device: Optional[str]
    mount_point: Optional[str]
    label: Optional[str]
    filesystem: Optional[str]
    size_gb: Optional[float]
    used_gb: Optional[float]
    percent: Optional[float]
    size_bytes: Optional[int]
    used_bytes: Optional[int]
    available_bytes: Optional[int]
    percent_available: Optional[float]
    inodes_total: Optional[int]
    inodes_used: Optional[int]
    inodes_free: Optional[int]
    read_only: bool
    options: Optional[str]


class InterfaceAddress(TypedDict):
    family: str
    address: Optional[str]
    prefix_length: Optional[int]
    scope: str


class Interface(TypedDict):
    name: Optional[str]
    ipv4: Optional[str]
    ipv6: Optional[str]
    mac: Optional[str]
    is_loopback: bool
    is_up: bool
    addresses: List[InterfaceAddress]
    mtu: Optional[int]
    operstate: Optional[str]
    speed_mbps: Optional[int]
    duplex: Optional[str]
    kind: Optional[str]


class Network(TypedDict):
    interfaces: List[Interface]
    local_ip: Optional[str]
    interface_count: Optional[int]


class _PublicIpOptional(TypedDict, total=False):
    error: Optional[str]


class PublicIp(_PublicIpOptional):
    ip: Optional[str]
    country: Optional[str]
    city: Optional[str]


class PublicIpSection(TypedDict):
    ip: Optional[str]
    country: Optional[str]
    city: Optional[str]


class Locale(TypedDict):
    name: Optional[str]


class User(TypedDict):
    username: Optional[str]
    host: Optional[str]
    full_name: Optional[str]


class UserSection(TypedDict):
    username: Optional[str]
    host: Optional[str]


class ProcessCount(TypedDict):
    total: int


class LoadAverage(TypedDict):
    one: Optional[float]
    five: Optional[float]
    fifteen: Optional[float]
    running: Optional[int]
    total: Optional[int]


class CpuTimesProcessor(TypedDict):
    cpu: int
    user: Optional[float]
    nice: Optional[float]
    system: Optional[float]
    idle: Optional[float]
    iowait: Optional[float]
    irq: Optional[float]
    softirq: Optional[float]
    steal: Optional[float]
    guest: Optional[float]
    guest_nice: Optional[float]


class CpuTimes(TypedDict):
    user: Optional[float]
    nice: Optional[float]
    system: Optional[float]
    idle: Optional[float]
    iowait: Optional[float]
    irq: Optional[float]
    softirq: Optional[float]
    steal: Optional[float]
    guest: Optional[float]
    guest_nice: Optional[float]
    context_switches: Optional[int]
    interrupts: Optional[int]
    processes_created: Optional[int]
    procs_running: Optional[int]
    procs_blocked: Optional[int]
    processors: List[CpuTimesProcessor]


class NetworkIoEntry(TypedDict):
    name: Optional[str]
    rx_bytes: Optional[int]
    rx_packets: Optional[int]
    rx_errors: Optional[int]
    rx_dropped: Optional[int]
    tx_bytes: Optional[int]
    tx_packets: Optional[int]
    tx_errors: Optional[int]
    tx_dropped: Optional[int]


class DiskIoEntry(TypedDict):
    name: Optional[str]
    kind: str
    reads: Optional[int]
    reads_merged: Optional[int]
    read_bytes: Optional[int]
    read_time_ms: Optional[int]
    writes: Optional[int]
    writes_merged: Optional[int]
    write_bytes: Optional[int]
    write_time_ms: Optional[int]
    in_progress: Optional[int]
    io_time_ms: Optional[int]
    weighted_io_time_ms: Optional[int]
    discards: Optional[int]
    discard_bytes: Optional[int]
    discard_time_ms: Optional[int]
    flushes: Optional[int]
    flush_time_ms: Optional[int]


class PressureLine(TypedDict):
    avg10: Optional[float]
    avg60: Optional[float]
    avg300: Optional[float]
    total_us: Optional[int]


class PressureResource(TypedDict):
    some: PressureLine
    full: PressureLine


class Pressure(TypedDict):
    cpu: PressureResource
    memory: PressureResource
    io: PressureResource


class Virtualization(TypedDict):
    vm: Optional[str]
    container: Optional[str]


class Cgroup(TypedDict):
    version: Optional[int]
    path: Optional[str]
    memory_max_bytes: Limit
    memory_high_bytes: Limit
    swap_max_bytes: Limit
    memory_current_bytes: Optional[int]
    cpu_quota: Optional[float]
    cpu_weight: Optional[int]
    cpuset_cpus: Optional[str]
    cpuset_count: Optional[int]
    pids_max: Limit
    pids_current: Optional[int]
    cpus_usable: Optional[int]
    memory_usable_bytes: Optional[int]
    pressure: Pressure


class Gateway(TypedDict):
    family: str
    address: Optional[str]
    interface: Optional[str]
    metric: int


class DnsServer(TypedDict):
    address: Optional[str]


class SearchDomain(TypedDict):
    name: Optional[str]


class RoutesDns(TypedDict):
    gateways: List[Gateway]
    dns_servers: List[DnsServer]
    search_domains: List[SearchDomain]
    dns_source: Optional[str]


class Temperature(TypedDict):
    source: str
    chip: Optional[str]
    label: Optional[str]
    celsius: Optional[float]
    high: Optional[float]
    critical: Optional[float]
    sensor: Optional[str]


class Fan(TypedDict):
    chip: Optional[str]
    label: Optional[str]
    rpm: int
    sensor: Optional[str]


class Voltage(TypedDict):
    chip: Optional[str]
    label: Optional[str]
    volts: Optional[float]
    sensor: Optional[str]


class PowerReading(TypedDict):
    chip: Optional[str]
    label: Optional[str]
    watts: Optional[float]
    sensor: Optional[str]


class Sensors(TypedDict):
    temperatures: List[Temperature]
    fans: List[Fan]
    voltages: List[Voltage]
    power: List[PowerReading]


class SessionsEntry(TypedDict):
    name: Optional[str]
    terminal: Optional[str]
    host: Optional[str]
    started_iso: Optional[str]
    pid: Optional[int]


class Report(TypedDict):
    """The whole report: one section per module, in the registry's order,
    then the generic logo."""
    os: Os
    host: Host
    kernel: Kernel
    uptime: UptimeSection
    boot_time: BootTimeSection
    packages: Packages
    shell: Shell
    resolution: ResolutionSection
    de: De
    wm: Wm
    terminal: Terminal
    terminal_font: TerminalFontSection
    cpu: Cpu
    cpu_temp: CpuTemp
    gpu: List[GpuEntry]
    memory: Memory
    swap: Swap
    battery: List[BatteryEntry]
    disk: List[DiskEntry]
    network: Network
    public_ip: PublicIpSection
    locale: Locale
    user: UserSection
    process_count: ProcessCount
    load_average: LoadAverage
    cpu_times: CpuTimes
    network_io: List[NetworkIoEntry]
    disk_io: List[DiskIoEntry]
    pressure: Pressure
    virtualization: Virtualization
    cgroup: Cgroup
    routes_dns: RoutesDns
    sensors: Sensors
    sessions: List[SessionsEntry]
    logo: str
