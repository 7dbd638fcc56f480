#!/usr/bin/python3
"""The program's cpu and network documents agree with lscpu and ip on this
machine."""
import json
import subprocess
import sys

cli = sys.argv[1]
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: teralune says %r, the system says %r" % (what, got, wanted))


cpu = json.loads(subprocess.check_output([cli, "cpu"]))["cpu"]
lscpu = {}
for line in subprocess.check_output(["lscpu"], env={"LC_ALL": "C"}).decode().splitlines():
    key, _, value = line.partition(":")
    lscpu.setdefault(key.strip(), value.strip())
expect("logical_cores", cpu["logical_cores"], int(lscpu["CPU(s)"]))
if "Model name" in lscpu:
    expect("model", cpu["model"], lscpu["Model name"])
for key, field in (("CPU family", "family"), ("Model", "model_number"), ("Stepping", "stepping")):
    if key in lscpu and lscpu[key].isdigit():
        expect(field, cpu[field], int(lscpu[key]))
if lscpu.get("Socket(s)", "").isdigit():
    sockets = int(lscpu["Socket(s)"])
    expect("sockets", cpu["sockets"], sockets)
    if lscpu.get("Core(s) per socket", "").isdigit():
        expect("physical_cores", cpu["physical_cores"], sockets * int(lscpu["Core(s) per socket"]))
with open("/proc/cpuinfo") as f:
    flags = next((l.split(":", 1)[1] for l in f if l.startswith("flags") and ":" in l), None)
if flags is not None:
    expect("flags_count", cpu["flags_count"], len(flags.split()))

network = json.loads(subprocess.check_output([cli, "network"]))["network"]
listed = json.loads(subprocess.check_output(["ip", "-j", "addr"]))
mine = {i["name"]: i for i in network["interfaces"]}
# Every interface counts, also those past the list's 16.
expect("interface_count", network["interface_count"], len(listed))
for link in listed[:16]:
    name = link["ifname"]
    if name not in mine:
        failures.append("interface %s is missing" % name)
        continue
    i = mine[name]
    v4 = [a["local"] for a in link.get("addr_info", []) if a["family"] == "inet"]
    v6 = [a for a in link.get("addr_info", []) if a["family"] == "inet6"]
    v6 = [a["local"] for a in v6 if a.get("scope") != "link"] + [a["local"] for a in v6 if a.get("scope") == "link"]
    # The primary IPv4 address; the first IPv6 address that is not link-local.
    expect(name + " ipv4", i["ipv4"], v4[0] if v4 else "unknown")
    expect(name + " ipv6", i["ipv6"], v6[0] if v6 else "unknown")
    mac = link.get("address", "")
    expect(name + " mac", i["mac"], mac if mac and mac != "00:00:00:00:00:00" else "unknown")
    expect(name + " is_up", i["is_up"], 1 if "UP" in link["flags"] else 0)
    expect(name + " is_loopback", i["is_loopback"], 1 if "LOOPBACK" in link["flags"] else 0)

# The local address: the primary address of the default route's interface.
routes = json.loads(subprocess.check_output(["ip", "-j", "-4", "route", "show", "default"]) or b"[]")
routes.sort(key=lambda r: r.get("metric", 0))
if routes and routes[0].get("dev") in mine and mine[routes[0]["dev"]]["ipv4"] != "unknown":
    expect("local_ip", network["local_ip"], mine[routes[0]["dev"]]["ipv4"])

print("\n".join(failures) or "cpu and network agree with lscpu and ip")
sys.exit(1 if failures else 0)
