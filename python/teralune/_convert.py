"""Documents as Python data: "unknown" becomes None, the 0/1 flags bool,
the "no value" sentinels None and a limit's "max" math.inf, by the table in
typed.json, which the build makes from the library's field tables, as it
makes the program's typed view (teralune --object --typed)."""
import json
import math
import os
from typing import Any, Dict, FrozenSet, Tuple

with open(os.path.join(os.path.dirname(__file__), "typed.json"), encoding="utf-8") as _table_file:
    _TABLE = json.load(_table_file)

# The members that are 0 or 1 (the interfaces' flags are enums of 0 and 1 in
# the schema; a battery's power_plugged is 0, 1 or "unknown").
FLAGS: FrozenSet[str] = frozenset(_TABLE["flags"])
# Numbers that the field reference documents as "no value": (module, member) -> value.
SENTINELS: Dict[Tuple[str, str], float] = {(s["module"], s["member"]): s["value"] for s in _TABLE["sentinels"]}
# The limits whose "max" (no limit set) is math.inf: (module, member).
LIMITS: FrozenSet[Tuple[str, str]] = frozenset((s["module"], s["member"]) for s in _TABLE["limits"])


def convert(value: Any, module: str = "", key: str = "") -> Any:
    if isinstance(value, dict):
        return {k: convert(v, module, k) for k, v in value.items()}
    if isinstance(value, list):
        return [convert(v, module, key) for v in value]
    if value == "unknown" and isinstance(value, str):
        return None
    if value == "max" and isinstance(value, str) and (module, key) in LIMITS:
        return math.inf
    if key in FLAGS and isinstance(value, int) and not isinstance(value, bool) and value in (0, 1):
        return bool(value)
    if (module, key) in SENTINELS and value == SENTINELS[(module, key)]:
        return None
    return value


def document_value(document: Dict[str, Any], module: str) -> Any:
    """The module's value in its document {"module": value}, converted."""
    return convert(document[module], module)


def report_value(document: Dict[str, Any]) -> Dict[str, Any]:
    return {section: value if section == "logo" else convert(value, section) for section, value in document.items()}
