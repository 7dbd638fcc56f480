#!/usr/bin/python3
"""Reads the sensors with the program (its first argument) and with psutil in
the same moment and compares them: psutil's sensors_temperatures() with the
monitors' temperatures (or, on a machine without any, with the thermal
zones', as psutil reads them only then), and sensors_fans() with the fans.
Prints "agree T F" (the temperatures and fans compared), or "differ" and
both sides; exits 77 without psutil."""
import json
import subprocess
import sys

try:
    import psutil
except ImportError:
    print("psutil is not installed for /usr/bin/python3 (Debian: python3-psutil)")
    sys.exit(77)


def value(v):
    return None if v == "unknown" else v


def close(a, b):
    if a is None or b is None:
        return a is None and b is None
    # The program writes one decimal; psutil keeps the kernel's thousandths.
    return abs(a - b) <= 0.051


def zone_limit(theirs, ours):
    """psutil 5.9 converts a zone's trip point to degrees once for each trip
    point it looks at after it: a critical trip point before a passive one
    reads 1000 times too small. Its value undone, where it is that."""
    for _ in range(4):
        if theirs is None or ours is None or close(theirs, ours):
            break
        theirs *= 1000.0
    return theirs


def main():
    ours = json.loads(subprocess.run([sys.argv[1], "sensors"], capture_output=True, text=True,
                                     check=True).stdout)["sensors"]
    temperatures = psutil.sensors_temperatures()
    fans = psutil.sensors_fans()
    source = "hwmon" if any(t["source"] == "hwmon" for t in ours["temperatures"]) else "thermal"
    mine = sorted((t["chip"], value(t["label"]) or "", t["celsius"], value(t["high"]), value(t["critical"]))
                  for t in ours["temperatures"] if t["source"] == source)
    theirs = sorted((chip, t.label, t.current, t.high, t.critical) for chip, entries in temperatures.items()
                    for t in entries)
    if source == "thermal" and len(mine) == len(theirs):
        theirs = [b[:3] + (zone_limit(b[3], a[3]), zone_limit(b[4], a[4])) for a, b in zip(mine, theirs)]
    my_fans = sorted((f["chip"], value(f["label"]) or "", f["rpm"]) for f in ours["fans"])
    their_fans = sorted((chip, f.label, f.current) for chip, entries in fans.items() for f in entries)
    agree = (len(mine) == len(theirs) and my_fans == their_fans and
             all(a[:2] == b[:2] and all(close(x, y) for x, y in zip(a[2:], b[2:])) for a, b in zip(mine, theirs)))
    if agree:
        print("agree %d %d" % (len(mine), len(my_fans)))
    else:
        print("differ\nours:   %s %s\npsutil: %s %s" % (mine, my_fans, theirs, their_fans))


main()
