"""Facts about the machine from the teralune library: one function per module,
each returning the module's value as Python data (a dict, or a list of dicts
for disk, gpu and battery), with None for "unknown" and bool for the 0/1
flags; get_all() returns every section of the whole report.

    import teralune
    print(teralune.memory()["total_mb"])
"""
import json
from typing import Any, Dict, List

from ._convert import document_value, report_value
from ._library import PACKAGE_VERSION, call
from ._modules import EXPORTS
from ._types import (
    BatteryEntry,
    BootTime,
    Cpu,
    CpuTemp,
    De,
    DiskEntry,
    GpuEntry,
    Host,
    Kernel,
    Locale,
    Memory,
    Network,
    Os,
    Packages,
    ProcessCount,
    PublicIp,
    Resolution,
    Shell,
    Swap,
    Terminal,
    TerminalFont,
    Uptime,
    User,
    Wm,
)

__version__ = PACKAGE_VERSION



def raw(module: str) -> str:
    """The exact document text of a module ("all" for the whole report)."""
    if module == "all":
        return call("teralune_get_all")
    if module not in EXPORTS:
        raise ValueError("teralune: no module %r; modules: %s" % (module, ", ".join(EXPORTS)))
    return call(EXPORTS[module])


def _value(module: str) -> Any:
    return document_value(json.loads(raw(module)), module)


def get_all() -> Dict[str, Any]:
    """Every module's section and the logo, as the whole report has them."""
    return report_value(json.loads(raw("all")))


def metrics() -> str:
    """The metrics text in the Prometheus text exposition format."""
    return call("teralune_metrics")


def version() -> str:
    return call("teralune_version")


def last_error() -> str:
    """The calling thread's last error message ("" after a completed call)."""
    return call("teralune_last_error")


def logo(name: str = "generic") -> str:
    return call("teralune_logo", name.encode("utf-8"))



def os() -> Os:
    return _value("os")


def host() -> Host:
    return _value("host")


def kernel() -> Kernel:
    return _value("kernel")


def uptime() -> Uptime:
    return _value("uptime")


def boot_time() -> BootTime:
    return _value("boot_time")


def packages() -> Packages:
    return _value("packages")


def shell() -> Shell:
    return _value("shell")


def resolution() -> Resolution:
    return _value("resolution")


def de() -> De:
    return _value("de")


def wm() -> Wm:
    return _value("wm")


def terminal() -> Terminal:
    return _value("terminal")


def terminal_font() -> TerminalFont:
    return _value("terminal_font")


def cpu() -> Cpu:
    return _value("cpu")


def cpu_temp() -> CpuTemp:
    return _value("cpu_temp")


def gpu() -> List[GpuEntry]:
    return _value("gpu")


def memory() -> Memory:
    return _value("memory")


def swap() -> Swap:
    return _value("swap")


def battery() -> List[BatteryEntry]:
    return _value("battery")


def disk() -> List[DiskEntry]:
    return _value("disk")


def network() -> Network:
    return _value("network")


def public_ip() -> PublicIp:
    return _value("public_ip")


def locale() -> Locale:
    return _value("locale")


def user() -> User:
    return _value("user")


def process_count() -> ProcessCount:
    return _value("process_count")
