#!/usr/bin/python3
"""Reads the sensors with the program (its first argument) and with psutil in
the same moment and compares them: psutil's sensors_temperatures() with the
monitors' temperatures (or, on a machine without any, with the thermal
zones', as psutil reads them only then), and sensors_fans() with the fans.
Prints "agree T F" (the temperatures and fans compared), or "differ" and
both sides; exits 77 without psutil. --live allows the readings of a running
machine to move a little between the two reads.

With --node-exporter it compares every reading with the series of the node
exporter's default collectors instead (run on the loopback, scraped once and
stopped by its PID), where each monitor's chip label is its name, as on a
machine whose monitors have no device: prints "agree N" (the readings
compared) or what differs; exits 77 without the node exporter."""
import json
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

def program_sensors():
    return json.loads(subprocess.run([sys.argv[1], "sensors"], capture_output=True, text=True,
                                     check=True).stdout)["sensors"]


def scrape_node_exporter():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    exporter = subprocess.Popen(["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(50):
            try:
                return urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5).read().decode()
            except OSError:
                time.sleep(0.1)
        return ""
    finally:
        exporter.kill()
        exporter.wait()


def compare_with_node_exporter():
    if not shutil.which("prometheus-node-exporter"):
        print("the node exporter is not installed (Debian: prometheus-node-exporter)")
        sys.exit(77)
    ours = program_sensors()
    scrape = scrape_node_exporter()
    series = {}
    for name, labels, value in re.findall(r"^(node_(?:hwmon|thermal_zone)_\w+)\{(.*)\} (\S+)$", scrape, re.M):
        series[(name, tuple(sorted(re.findall(r'(\w+)="([^"]*)"', labels))))] = float(value)
    wanted = []
    for t in ours["temperatures"]:
        if t["source"] == "hwmon":
            wanted.append(("node_hwmon_temp_celsius", {"chip": t["chip"], "sensor": t["sensor"]}, t["celsius"]))
        else:
            zone = t["sensor"][len("thermal_zone"):]
            wanted.append(("node_thermal_zone_temp", {"type": t["chip"], "zone": zone}, t["celsius"]))
    for f in ours["fans"]:
        wanted.append(("node_hwmon_fan_rpm", {"chip": f["chip"], "sensor": f["sensor"]}, f["rpm"]))
    for v in ours["voltages"]:
        wanted.append(("node_hwmon_in_volts", {"chip": v["chip"], "sensor": v["sensor"]}, v["volts"]))
    for p in ours["power"]:
        wanted.append(("node_hwmon_power_average_watt", {"chip": p["chip"], "sensor": p["sensor"]}, p["watts"]))
    differ = []
    for name, labels, mine in wanted:
        theirs = series.get((name, tuple(sorted(labels.items()))))
        # One decimal for degrees, two for volts and watts; the exporter's as the kernel's.
        if theirs is None or abs(theirs - mine) > 0.051:
            differ.append("%s%s: ours %s, the node exporter's %s" % (name, labels, mine, theirs))
    print("\n".join(differ) if differ else "agree %d" % len(wanted))


if len(sys.argv) > 2 and sys.argv[2] == "--node-exporter":
    compare_with_node_exporter()
    sys.exit(0)

try:
    import psutil
except ImportError:
    print("psutil is not installed for /usr/bin/python3 (Debian: python3-psutil)")
    sys.exit(77)


def value(v):
    return None if v == "unknown" else v


# With --live, on a running machine, a reading may move between the two
# reads: by a few degrees or a tenth of a fan's speed. Fixtures do not move.
LIVE = "--live" in sys.argv[2:]


def close(a, b, moves=False):
    if a is None or b is None:
        return a is None and b is None
    # The program writes one decimal; psutil keeps the kernel's thousandths.
    return abs(a - b) <= (3.0 if moves and LIVE else 0.051)


def close_fans(mine, theirs):
    return len(mine) == len(theirs) and all(
        a[:2] == b[:2] and (a[2] == b[2] or (LIVE and abs(a[2] - b[2]) <= 0.1 * max(a[2], b[2]) + 50))
        for a, b in zip(mine, theirs))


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
    ours = program_sensors()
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
    agree = (len(mine) == len(theirs) and close_fans(my_fans, their_fans) and
             all(a[:2] == b[:2] and close(a[2], b[2], moves=True) and close(a[3], b[3]) and close(a[4], b[4])
                 for a, b in zip(mine, theirs)))
    if agree:
        print("agree %d %d" % (len(mine), len(my_fans)))
    else:
        print("differ\nours:   %s %s\npsutil: %s %s" % (mine, my_fans, theirs, their_fans))


main()
