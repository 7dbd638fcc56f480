"""Facts about the machine from the teralune library: one function per module,
each returning the module's value as Python data (a dict, or a list of dicts
for disk, gpu, battery and sessions), with None for "unknown" and bool for the 0/1
flags; get_all() returns every section of the whole report. A limit of the
cgroup module that is not set ("max") is teralune.MAX, math.inf.

    import teralune
    print(teralune.memory()["total_mb"])
"""
import json
import math
from typing import Any, List, cast

from ._convert import document_value, report_value
from ._library import PACKAGE_VERSION, call, get
from ._modules import EXPORTS
from ._percent import cpu_percent
from ._types import (
    BatteryEntry,
    BootTime,
    Cgroup,
    Cpu,
    CpuTemp,
    CpuTimes,
    De,
    DiskEntry,
    DiskIoEntry,
    GpuEntry,
    Host,
    Kernel,
    LoadAverage,
    Locale,
    Memory,
    Network,
    NetworkIoEntry,
    Os,
    Packages,
    Pressure,
    ProcessCount,
    PublicIp,
    Report,
    Resolution,
    RoutesDns,
    Sensors,
    SessionsEntry,
    Shell,
    Swap,
    Terminal,
    TerminalFont,
    Uptime,
    User,
    Virtualization,
    Wm,
)

__version__ = PACKAGE_VERSION

# A limit that is not set (the cgroup's own "max"): greater than any number,
# distinct from None (a value that could not be read).
MAX: float = math.inf

# What "from teralune import *" takes: every function but os() and locale(),
# which would hide the standard library's os and locale modules there.
__all__ = [
    "raw", "get_all", "metrics", "version", "last_error", "logo",
    "host", "kernel", "uptime", "boot_time", "packages", "shell", "resolution", "de", "wm", "terminal",
    "terminal_font", "cpu", "cpu_temp", "gpu", "memory", "swap", "battery", "disk", "network", "public_ip",
    "user", "process_count", "load_average", "cpu_times", "network_io", "disk_io", "pressure", "virtualization",
    "cgroup", "routes_dns", "sensors", "sessions", "cpu_percent", "MAX",
]


def raw(module: str) -> str:
    """The exact document text of a module ("all" for the whole report), as
    the library returns it: compact JSON, "unknown" where a fact is not
    found. Raises ValueError for a name that is no module."""
    if module != "all" and module not in EXPORTS:
        raise ValueError("teralune: no module %r; modules: %s" % (module, ", ".join(EXPORTS)))
    return get(module)


def _value(module: str) -> Any:
    return document_value(json.loads(raw(module)), module)


def get_all() -> Report:
    """The whole report: every module's section (a few carry fewer members
    than the module's own document) and "logo". Samples the load for 200 ms
    and looks up the public address (unless TERALUNE_GEOIP_HOST is set
    empty). Unknown values are None."""
    return cast(Report, report_value(json.loads(raw("all"))))


def metrics() -> str:
    """The metrics text in the Prometheus text exposition format (0.0.4):
    the machine's identity, hardware, GPUs, packages and install time."""
    return get("metrics")


def version() -> str:
    """The loaded library's version as text, "MAJOR.MINOR.PATCH"."""
    return call("teralune_version")


def last_error() -> str:
    """The calling thread's last error message ("" after a completed call)."""
    return call("teralune_last_error")


def logo(name: str = "generic") -> str:
    """An ASCII-art logo: "linux", "windows", "quillmar", or a generic one
    for any other name."""
    return call("teralune_logo", name.encode("utf-8"))


def os() -> Os:
    """The distribution from os-release, the kernel release and version, the
    install date (local time, text) and time (UTC, ISO 8601), and the
    machine's identity (32 hex digits of /etc/machine-id). None for what is
    not found."""
    return cast(Os, _value("os"))


def host() -> Host:
    """The hardware's DMI texts: maker, model, version, SKU, family, chassis,
    firmware and board. None without DMI or for an empty text."""
    return cast(Host, _value("host"))


def kernel() -> Kernel:
    """The kernel's name, release, version and architecture (uname) and the
    codename of its version text, None when it has none."""
    return cast(Kernel, _value("kernel"))


def uptime() -> Uptime:
    """Seconds since boot, the same as text, and the boot time (UTC, ISO
    8601). None when /proc/uptime cannot be read."""
    return cast(Uptime, _value("uptime"))


def boot_time() -> BootTime:
    """The boot time (UTC, ISO 8601) and the uptime as text; None when
    unknown."""
    return cast(BootTime, _value("boot_time"))


def packages() -> Packages:
    """The package managers found with their counts ("dpkg: 800, flatpak:
    3"; None without any) and the total."""
    return cast(Packages, _value("packages"))


def shell() -> Shell:
    """The calling process's login shell: name and path; None when SHELL is
    not set."""
    return cast(Shell, _value("shell"))


def resolution() -> Resolution:
    """The first connected display's width and height in pixels and refresh
    rate in Hz, and every connected display's preferred mode and name in
    "displays"; None where no source states them."""
    return cast(Resolution, _value("resolution"))


def de() -> De:
    """The desktop environment's name from XDG_CURRENT_DESKTOP; None
    without it."""
    return cast(De, _value("de"))


def wm() -> Wm:
    """The window manager's name (as the desktop environment's); None
    without it."""
    return cast(Wm, _value("wm"))


def terminal() -> Terminal:
    """The terminal program, from TERM_PROGRAM or TERM; None without
    either."""
    return cast(Terminal, _value("terminal"))


def terminal_font() -> TerminalFont:
    """The terminal's font: None (no source on Linux)."""
    return cast(TerminalFont, _value("terminal_font"))


def cpu() -> Cpu:
    """The processor: model, family, model number, stepping, flags, sockets,
    cores, speeds (MHz) and the load in percent over a 200 ms sample (the
    call sleeps that long). None for what is not found."""
    return cast(Cpu, _value("cpu"))


def cpu_temp() -> CpuTemp:
    """The processor's temperature in degrees Celsius; None without a
    sensor."""
    return cast(CpuTemp, _value("cpu_temp"))


def gpu() -> List[GpuEntry]:
    """The display adapters: vendor, model, memory (MiB), driver and
    connector count, one dict each; an empty list without any."""
    return cast(List[GpuEntry], _value("gpu"))


def memory() -> Memory:
    """Main memory: used, total and available in MiB and in bytes, the used
    share in percent, the page size, free, buffer, cache, shared and slab
    memory in bytes, and the huge page pool. None for what /proc/meminfo
    does not give."""
    return cast(Memory, _value("memory"))


def swap() -> Swap:
    """Swap space: used and total in MiB, the used share in percent, and
    total, used and free in bytes; 0 without swap. The swap areas (at most
    32: path, kind, size, used, priority) and the pages swapped in and out
    since boot (None without /proc/vmstat)."""
    return cast(Swap, _value("swap"))


def battery() -> List[BatteryEntry]:
    """The batteries: model, charge (percent), whether external power is
    there (bool, None when nothing says), state, seconds left and supply
    name; an empty list without any."""
    return cast(List[BatteryEntry], _value("battery"))


def disk() -> List[DiskEntry]:
    """The mounted data file systems (at most 32, those on a device before
    memory and overlay ones): device, mount point, label, type, sizes in GiB
    and in bytes, used share of all blocks and of the usable ones (percent,
    percent_available, as df and psutil give it), inodes as df -i counts
    them, None when statvfs fails; read_only and the mount's own options."""
    return cast(List[DiskEntry], _value("disk"))


def network() -> Network:
    """The network interfaces (at most 16: name, primary IPv4, first global
    IPv6, MAC, is_loopback and is_up as bool), the local address of the
    default route's interface, and how many interfaces there are in all
    (interface_count). None for what an interface does not have."""
    return cast(Network, _value("network"))


def public_ip() -> PublicIp:
    """The public address, country and city from the geolocation service
    (one plain-HTTP request, at most 8 s); None for each when the lookup is
    off or fails, with "error" saying why."""
    return cast(PublicIp, _value("public_ip"))


def locale() -> Locale:
    """The host program's locale name, else LANG without its encoding; None
    without either."""
    return cast(Locale, _value("locale"))


def user() -> User:
    """The user (USER, LOGNAME or the password entry), the host name and
    the full name from the password entry; None for what is not found."""
    return cast(User, _value("user"))


def process_count() -> ProcessCount:
    """The number of processes in the caller's PID namespace."""
    return cast(ProcessCount, _value("process_count"))


def load_average() -> LoadAverage:
    """The load averages over 1, 5 and 15 minutes as the kernel writes them
    (two decimals), and the scheduling entities running and in all; None
    for each when /proc/loadavg cannot be read."""
    return cast(LoadAverage, _value("load_average"))


def cpu_times() -> CpuTimes:
    """Cumulative processor time since boot in seconds (user, nice, system,
    idle, iowait, irq, softirq, steal, guest, guest_nice; user and nice
    include guest time), the machine's scheduling counters, and each
    processor's times under "processors". Instant: two calls and a
    subtraction give the load over any interval. None for a column the
    kernel does not write."""
    return cast(CpuTimes, _value("cpu_times"))


def network_io() -> List[NetworkIoEntry]:
    """Each network interface's cumulative traffic: bytes, packets, errors
    and drops received and sent, in /proc/net/dev's order."""
    return cast(List[NetworkIoEntry], _value("network_io"))


def disk_io() -> List[DiskIoEntry]:
    """Each block device's cumulative I/O (reads, writes, bytes, times in
    ms, discards and flushes; None for the columns an older kernel does not
    write); devices that never did any I/O are left out."""
    return cast(List[DiskIoEntry], _value("disk_io"))


def pressure() -> Pressure:
    """Pressure stall information for cpu, memory and io: "some" and "full"
    averages over 10, 60 and 300 s in percent and the total stall time in
    microseconds; None where the kernel gives none."""
    return cast(Pressure, _value("pressure"))


def virtualization() -> Virtualization:
    """The kind of virtual machine ("kvm", "vmware", ...) and of container
    ("docker", "podman", ...) the process runs in, each "none" outside one:
    the words systemd-detect-virt prints."""
    return cast(Virtualization, _value("virtualization"))


def cgroup() -> Cgroup:
    """What the process's control group lets it use: the tightest memory,
    swap, processor and task limits of the group and its ancestors (MAX
    where none is set), the group's usage, weight and processors, the
    processors and memory a runtime should size itself by, and the group's
    pressure (the catalogue and doc/fields.md name each member)."""
    return cast(Cgroup, _value("cgroup"))


def routes_dns() -> RoutesDns:
    """The default gateways (family, address, interface, metric; IPv4 first,
    then IPv6, each lowest metric first), the resolver's name servers and
    search domains, and the file the servers were read from (dns_source:
    systemd-resolved's upstream file where /etc/resolv.conf names its stub)."""
    return cast(RoutesDns, _value("routes_dns"))


def sensors() -> Sensors:
    """Every temperature of the hardware monitors and thermal zones (source,
    chip, label, celsius, high and critical limits), and the monitors' fans
    (rpm), voltages (volts) and power draws (watts), as psutil's
    sensors_temperatures() and sensors_fans() read them; None where a
    sensor gives no label or limit."""
    return cast(Sensors, _value("sensors"))


def sessions() -> List[SessionsEntry]:
    """The users logged in, from the login records: name, terminal, host,
    start (ISO 8601, UTC) and the login process's ID, one dict each, as
    psutil.users() lists them (host None for a local login, where psutil
    gives ""); an empty list without any (at most 256)."""
    return cast(List[SessionsEntry], _value("sessions"))
