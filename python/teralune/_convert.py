"""Documents as Python data: "unknown" becomes None, the 0/1 flags bool,
and the "no value" sentinels None."""
from typing import Any

# The members that are 0 or 1 (the interfaces' flags are enums of 0 and 1 in
# the schema; a battery's power_plugged is 0, 1 or "unknown").
FLAGS = frozenset({"is_loopback", "is_up", "power_plugged"})
# Numbers that the field reference documents as "no value": (module, member) -> value.
SENTINELS = {("cpu_temp", "celsius"): -1.0}


def convert(value: Any, module: str = "", key: str = "") -> Any:
    if isinstance(value, dict):
        return {k: convert(v, module, k) for k, v in value.items()}
    if isinstance(value, list):
        return [convert(v, module, key) for v in value]
    if value == "unknown" and isinstance(value, str):
        return None
    if key in FLAGS and isinstance(value, int) and not isinstance(value, bool) and value in (0, 1):
        return bool(value)
    if (module, key) in SENTINELS and value == SENTINELS[(module, key)]:
        return None
    return value


def document_value(document: dict, module: str) -> Any:
    """The module's value in its document {"module": value}, converted."""
    return convert(document[module], module)


def report_value(document: dict) -> dict:
    return {section: value if section == "logo" else convert(value, section) for section, value in document.items()}
