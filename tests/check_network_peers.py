#!/usr/bin/python3
"""The network document's per-interface members agree with psutil
(net_if_addrs, net_if_stats) and with `ip -j -d addr`, read right after the
document: on this machine, or with --namespace in a private network
namespace this script makes (as root) with a veth pair, a bridge with a
port (which has more addresses than the list holds), TUN and TAP devices,
a macvlan, and bond, VLAN and dummy links where the kernel has them; the namespace's sysfs is mounted anew, so that
/sys/class/net shows its links.

usage: check_network_peers.py CLI [--namespace]"""
import ipaddress
import json
import os
import socket
import subprocess
import sys

SKIP = 77
# ip -d's info_kind for the kinds the document names alike.
SAME_KIND = ("veth", "bridge", "bond", "vlan", "tun")
DUPLEX = {0: "unknown", 1: "half", 2: "full"}

# The namespace's links: each group is made whole or not at all (a kernel
# without the bonding, 8021q or dummy module refuses the first command).
LINKS = [
    ("veth", ["ip link add vp0 type veth peer name vp1", "ip link set vp0 up", "ip link set vp1 up",
              "ip addr add 192.0.2.1/24 dev vp0", "ip addr add 192.0.2.9/24 dev vp0",
              "ip addr add 169.254.7.1/16 scope link dev vp0", "ip addr add 10.1.2.3/8 dev vp1",
              "ip -6 addr add 2001:db8::1/64 dev vp0 nodad", "ip -6 addr add fd00:1::5/48 dev vp0 nodad",
              "ip -6 addr add fec0::7/10 dev vp1 nodad"]),
    ("bridge", ["ip link add br0 type bridge", "ip link add vb0 type veth peer name vb1",
                "ip link set vb0 master br0", "ip link set br0 up", "ip link set vb0 up", "ip link set vb1 up",
                "ip addr add 198.51.100.1/25 dev br0"] +
     # More addresses than the list holds: the first 16 of them.
     ["ip addr add 10.9.0.%d/24 dev vb1" % n for n in range(1, 19)]),
    ("tun", ["ip tuntap add dev tun0 mode tun", "ip tuntap add dev tap0 mode tap",
             "ip addr add 203.0.113.1/32 dev tun0", "ip link set tun0 up"]),
    ("macvlan", ["ip link add mv0 link vp1 type macvlan", "ip addr add 192.0.2.77/28 dev mv0"]),
    ("bond", ["ip link add bond0 type bond", "ip addr add 192.0.2.129/26 dev bond0"]),
    ("vlan", ["ip link add link vp1 name vp1.42 type vlan id 42", "ip link set vp1.42 up"]),
    ("dummy", ["ip link add dm0 type dummy", "ip -6 addr add 2001:db8:5::1/128 dev dm0 nodad"]),
]


def prefix(mask):
    return None if mask is None else bin(int(ipaddress.ip_address(mask))).count("1")


def compare(cli, failures):
    """Reads the document, then the peers, and lists what disagrees."""
    import psutil
    doc = json.loads(subprocess.check_output([cli, "network"]))["network"]
    addrs = psutil.net_if_addrs()
    stats = psutil.net_if_stats()
    links = {l["ifname"]: l for l in json.loads(subprocess.check_output(["ip", "-j", "-d", "addr"]))}

    def expect(what, got, wanted):
        if got != wanted:
            failures.append("%s: teralune says %r, the peer %r" % (what, got, wanted))

    for i in doc["interfaces"]:
        name = i["name"]
        if name not in links or name not in addrs or name not in stats:
            failures.append("%s: not listed by ip or psutil" % name)
            continue
        link, stat = links[name], stats[name]
        mine = [(a["family"], a["address"], a["prefix_length"]) for a in i["addresses"]]
        theirs = [("ipv4" if a.family == socket.AF_INET else "ipv6", a.address.split("%")[0], prefix(a.netmask))
                  for a in addrs[name] if a.family in (socket.AF_INET, socket.AF_INET6)]
        expect(name + " addresses (psutil)", mine, theirs[:16])
        by_ip = {(("ipv4" if a["family"] == "inet" else "ipv6"), a["local"]): a for a in link.get("addr_info", [])}
        listed = set(a[:2] for a in mine)
        if len(by_ip) <= 16:
            expect(name + " address set (ip)", sorted(listed), sorted(by_ip))
        elif len(listed) != 16 or not listed <= set(by_ip):
            failures.append("%s: %d addresses listed of ip's %d" % (name, len(listed), len(by_ip)))
        for a in i["addresses"]:
            peer = by_ip.get((a["family"], a["address"]))
            if peer:
                expect("%s %s scope" % (name, a["address"]), a["scope"], peer["scope"])
                expect("%s %s prefix" % (name, a["address"]), a["prefix_length"], peer["prefixlen"])
        expect(name + " mtu", i["mtu"], stat.mtu)
        expect(name + " mtu (ip)", i["mtu"], link["mtu"])
        expect(name + " is_up", bool(i["is_up"]), "up" in stat.flags.split(","))
        expect(name + " operstate", i["operstate"].upper(), link["operstate"])
        # The kernel states the speed of a link that is up only; psutil's
        # driver query gives one that is down its nominal speed too.
        if "up" in stat.flags.split(","):
            expect(name + " speed_mbps", i["speed_mbps"], stat.speed or "unknown")
            expect(name + " duplex", i["duplex"], DUPLEX[int(stat.duplex)])
        else:
            expect(name + " speed_mbps (down)", i["speed_mbps"], "unknown")
        info_kind = link.get("linkinfo", {}).get("info_kind")
        if info_kind in SAME_KIND:
            expect(name + " kind", i["kind"], info_kind)
        elif info_kind:
            expect(name + " kind (%s)" % info_kind, i["kind"], "virtual")
        elif link.get("link_type") == "loopback":
            expect(name + " kind", i["kind"], "loopback")
        elif i["kind"] not in ("ethernet", "wireless"):
            failures.append("%s: a %s link without a link kind reads %r" % (name, link.get("link_type"), i["kind"]))
    return len(doc["interfaces"])


def inside(cli):
    """Run in the private namespaces: the links, then the comparison."""
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    made, missing = [], []
    for group, commands in LINKS:
        first = subprocess.run(commands[0].split(), capture_output=True, text=True)
        if first.returncode != 0:
            missing.append(group)
            continue
        for c in commands[1:]:
            subprocess.run(c.split(), check=True)
        made.append(group)
    failures = []
    if any(g not in made for g in ("veth", "bridge", "tun")):
        failures.append("veth, bridge and TUN links could not all be made: made %s" % made)
    count = compare(cli, failures)
    # Each link made is listed, with the kind it was made as.
    kinds = {i["name"]: i["kind"] for i in json.loads(subprocess.check_output([cli, "network"]))["network"]["interfaces"]}
    for group, name, kind in (("veth", "vp0", "veth"), ("bridge", "br0", "bridge"), ("tun", "tun0", "tun"),
                              ("tun", "tap0", "tun"), ("macvlan", "mv0", "virtual"), ("bond", "bond0", "bond"),
                              ("vlan", "vp1.42", "vlan"), ("dummy", "dm0", "virtual")):
        if group in made and kinds.get(name) != kind:
            failures.append("%s: kind %r, made as %s" % (name, kinds.get(name), kind))
    print("\n".join(failures) or "%d interfaces agree with psutil and ip in a private namespace" % count)
    if missing:
        print("not made (the kernel lacks the link type; the fixture trees cover their kinds): " + ", ".join(missing))
    return 1 if failures else 0


def main():
    cli = sys.argv[1]
    try:
        import psutil  # noqa: F401
    except ImportError:
        print("SKIP: psutil is not installed (apt-get install python3-psutil)")
        return SKIP
    if "--inside" in sys.argv:
        return inside(cli)
    if "--namespace" in sys.argv:
        if os.geteuid() != 0:
            print("SKIP: the private network namespace needs root")
            return SKIP
        return subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), cli, "--inside"]).returncode
    failures = []
    count = compare(cli, failures)
    print("\n".join(failures) or "%d interfaces agree with psutil and ip" % count)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
