#!/usr/bin/python3
"""Times the Python package's cpu_percent() beside psutil's, in one run:
rounds of calls to each in turn, so that both see the same machine; prints
the median time per call of each, their ratio and the target (1.5 x
psutil's for the machine's figure; the per-processor figure is shown
beside it without a target).

usage: TERALUNE_LIBRARY=build/libteralune.so.1 /usr/bin/python3 bench/cpu_percent.py [ROUNDS]
(Debian: apt-get install python3-psutil)"""
import os
import statistics
import sys
import time
from typing import Callable, List

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import psutil  # noqa: E402

import teralune  # noqa: E402

CALLS = 2000
TARGET = 1.5


def per_call(function: Callable[[], object]) -> float:
    """Microseconds per call over CALLS calls."""
    start = time.perf_counter()
    for _ in range(CALLS):
        function()
    return (time.perf_counter() - start) / CALLS * 1e6


def main() -> int:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    cases = [
        ("cpu_percent()", lambda: teralune.cpu_percent(), lambda: psutil.cpu_percent(), TARGET),
        ("cpu_percent(percpu=True)", lambda: teralune.cpu_percent(percpu=True),
         lambda: psutil.cpu_percent(percpu=True), None),
    ]
    print("%d rounds of %d calls, %d processors; psutil %s, teralune %s (library %s)"
          % (rounds, CALLS, psutil.cpu_count(), psutil.__version__, teralune.__version__, teralune.version()))
    print("%-26s %12s %12s %7s %7s" % ("call", "teralune µs", "psutil µs", "ratio", "target"))
    over = False
    for name, mine, theirs, target in cases:
        times: List[List[float]] = [[], []]
        for _ in range(rounds):
            times[0].append(per_call(mine))
            times[1].append(per_call(theirs))
        ours, psutils = statistics.median(times[0]), statistics.median(times[1])
        ratio = ours / psutils
        over = over or (target is not None and ratio > target)
        print("%-26s %12.1f %12.1f %7.2f %7s" % (name, ours, psutils, ratio, "%.1f" % target if target else "-"))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
