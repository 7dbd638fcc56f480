#!/usr/bin/python3
"""Every file system of the disk document agrees with psutil, read right
after it: disk_partitions(all=True) has the mount with the same device and
type, whose options (the mount's and its super block's, as /proc/mounts
writes them) hold every one of the entry's own options and say read-only
alike; disk_usage() gives the same size exactly and the same use and room
within what a busy machine changes between the two readings, and the same
share of the usable blocks.

usage: check_disk_peers.py CLI"""
import json
import subprocess
import sys

SKIP = 77
# What other processes may write or free between the two readings.
DRIFT = 64 << 20


def main():
    cli = sys.argv[1]
    try:
        import psutil
    except ImportError:
        print("SKIP: psutil is not installed (apt-get install python3-psutil)")
        return SKIP
    disks = json.loads(subprocess.check_output([cli, "disk"]))["disk"]
    partitions = {}
    for p in psutil.disk_partitions(all=True):
        partitions[p.mountpoint] = p  # the last mount at a point is the one seen
    failures = []

    def expect(what, ok, got, wanted):
        if not ok:
            failures.append("%s: teralune says %r, psutil %r" % (what, got, wanted))

    for d in disks:
        where = d["mount_point"]
        p = partitions.get(where)
        if p is None:
            failures.append("%s: not among psutil's partitions" % where)
            continue
        expect(where + " device", d["device"] == p.device, d["device"], p.device)
        expect(where + " type", d["filesystem"] == p.fstype, d["filesystem"], p.fstype)
        words = set(p.opts.split(","))
        own = set(d["options"].split(","))
        expect(where + " options", own <= words, d["options"], p.opts)
        expect(where + " read_only", d["read_only"] == ("ro" in words), d["read_only"], p.opts)
        try:
            u = psutil.disk_usage(where)
        except OSError as e:
            failures.append("%s: psutil cannot read it: %s" % (where, e))
            continue
        expect(where + " size_bytes", d["size_bytes"] == u.total, d["size_bytes"], u.total)
        expect(where + " used_bytes", abs(d["used_bytes"] - u.used) <= DRIFT, d["used_bytes"], u.used)
        expect(where + " available_bytes", abs(d["available_bytes"] - u.free) <= DRIFT, d["available_bytes"], u.free)
        # psutil's percent is used over used and free: the usable blocks.
        room = max(u.used + u.free, 1)
        expect(where + " percent_available", abs(d["percent_available"] - u.percent) <= 0.1 + 100.0 * DRIFT / room,
               d["percent_available"], u.percent)
    print("%d file systems compared with psutil %s" % (len(disks), psutil.__version__))
    if not disks:
        print("SKIP: the disk document lists no file system here")
        return SKIP
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
