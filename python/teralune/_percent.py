"""The processor load from two readings of the cumulative times in the
cpu_times document: one previous reading for the whole process (and one per
processor for percpu), shared by every thread under a lock."""
import json
import threading
import time
from typing import Any, Callable, Dict, Generic, List, Optional, Tuple, TypeVar, Union

from ._library import call

# The columns that add up to the time that passed; user and nice include
# the guest columns, which therefore stay out.
_COLUMNS = ("user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal")
_IDLE, _IOWAIT = _COLUMNS.index("idle"), _COLUMNS.index("iowait")
Reading = Tuple[float, ...]
# The counters at boot: what a reading is compared with when there is no
# previous one.
_BOOT: Reading = (0.0,) * len(_COLUMNS)
# The machine's members come before the processors' list in the document.
_LIST = ',"processors":'


def _reading(times: Dict[str, Any]) -> Reading:
    """The columns in seconds; 0 for a column the kernel does not write."""
    return tuple(float(v) if isinstance(v, (int, float)) else 0.0 for v in (times.get(c) for c in _COLUMNS))


def _machine_reading() -> Reading:
    """The machine's columns, decoding only the document's part before the
    processors' list."""
    text = call("teralune_cpu_times")
    head, found, _ = text.partition(_LIST)
    return _reading(json.loads(head + "}}" if found else text)["cpu_times"])


def _processor_readings() -> Dict[int, Reading]:
    """Each processor's columns by its number, in the document's order."""
    times = json.loads(call("teralune_cpu_times"))["cpu_times"]
    return {p["cpu"]: _reading(p) for p in times["processors"]}


def busy_percent(before: Reading, after: Reading) -> float:
    """The busy share between two readings, each column's step
    max(0, after - before) (a counter can fall: iowait does, a processor
    taken offline restarts its own); 0.0 when no time passed."""
    steps = [max(0.0, a - b) for a, b in zip(after, before)]
    total = sum(steps)
    if total <= 0:
        return 0.0
    return min(100.0, max(0.0, 100.0 * (total - steps[_IDLE] - steps[_IOWAIT]) / total))


T = TypeVar("T")


class _Previous(Generic[T]):
    """The previous reading of one kind, shared by every thread."""

    def __init__(self, read: Callable[[], T]) -> None:
        self._read = read
        self._lock = threading.Lock()
        self._reading: Optional[T] = None

    def pair(self, pause: float) -> Tuple[Optional[T], T]:
        """Two readings: one before a pause of that many seconds and one
        after it; without a pause, the previous reading (None before the
        first) and a new one, which takes its place. The new reading is
        taken under the lock, so that the one kept is always the newest."""
        start = self._read() if pause > 0 else None
        if pause > 0:
            time.sleep(pause)
        with self._lock:
            now = self._read()
            before = start if pause > 0 else self._reading
            self._reading = now
        return before, now


_MACHINE = _Previous(_machine_reading)
_PROCESSORS = _Previous(_processor_readings)


def cpu_percent(interval: Optional[float] = None, percpu: bool = False) -> Union[float, List[float]]:
    """The processor load in percent. With an interval in seconds, over
    that interval (the call sleeps that long); without one (or 0), since the
    previous call in this process, made by any thread (psutil's rule).
    Where there is no previous reading yet (the first call), the load since
    boot, from the same counters. With percpu, a list with one figure per
    processor, in cpu_times' order; percpu calls keep readings of their own,
    one per processor (a processor without one gets its load since boot).
    0.0 where /proc/stat cannot be read."""
    pause = interval if interval is not None and interval > 0 else 0.0
    if not percpu:
        before, now = _MACHINE.pair(pause)
        return busy_percent(before or _BOOT, now)
    earlier, readings = _PROCESSORS.pair(pause)
    return [busy_percent((earlier or {}).get(cpu, _BOOT), reading) for cpu, reading in readings.items()]
