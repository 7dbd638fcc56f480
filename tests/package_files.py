#!/usr/bin/python3
"""The files that a clean Debian machine holds under some directories once
`apt-get install --no-install-recommends PACKAGE...` has run: the files of
the packages named, of every package they depend on (Depends and
Pre-Depends, recursively), and of the base system (Essential and Priority
required), as dpkg has them installed here. Of a group of alternatives
("a | b") the one already taken, else the first installed, counts; a
virtual package counts as the installed package that provides it.
Recommends are left out: what the recipe needs, it must name.

Prints one path a line: the directories of those packages and their files
(with the byte code that the packages' install scripts compile beside each
.py file) that lie under the directories given.

usage: package_files.py DIR[:DIR...] PACKAGE...
With exit status 2 it prints instead the packages named that are not
installed."""
import importlib.util
import os
import re
import subprocess
import sys
from typing import Dict, List, Set


def installed() -> Dict[str, Dict[str, str]]:
    """Each installed package by name (and by the names it provides)."""
    fields = ["binary:Package", "Package", "Essential", "Priority", "Provides", "Depends", "Pre-Depends"]
    out = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t" + "\t".join("${%s}" % f for f in fields)
                          + "\n"], capture_output=True, text=True, check=True).stdout
    packages: Dict[str, Dict[str, str]] = {}
    provided: Dict[str, Dict[str, str]] = {}
    for line in out.splitlines():
        status, *values = line.split("\t")
        if not status.startswith("ii"):
            continue
        package = dict(zip(fields, values))
        packages.setdefault(package["Package"], package)
        for name in names(package["Provides"]):
            provided.setdefault(name, package)
    for name, package in provided.items():
        packages.setdefault(name, package)
    return packages


def names(relation: str) -> List[str]:
    """The package names of a list of relations without their versions and
    architecture qualifiers ("python3:any (>= 3.9)" is python3)."""
    return [re.sub(r"[:\s(].*", "", part.strip()) for part in relation.split(",") if part.strip()]


def closure(wanted: List[str], packages: Dict[str, Dict[str, str]]) -> Set[str]:
    """The binary package names of the wanted packages and all they depend on."""
    taken: Set[str] = set()
    chosen: Set[str] = set()  # the names (and provided names) already satisfied
    queue = list(wanted)
    while queue:
        package = packages[queue.pop()]
        if package["binary:Package"] in taken:
            continue
        taken.add(package["binary:Package"])
        chosen.add(package["Package"])
        chosen.update(names(package["Provides"]))
        for group in filter(None, (g.strip() for g in (package["Depends"] + "," + package["Pre-Depends"]).split(","))):
            alternatives = [n for n in names(group.replace("|", ",")) if n in packages]
            if not alternatives:
                raise SystemExit("%s: no alternative of %r is installed" % (package["Package"], group))
            already = [n for n in alternatives if n in chosen]
            queue.append(already[0] if already else alternatives[0])
    return taken


def main() -> int:
    roots = [os.path.join(r, "") for r in sys.argv[1].split(":")]
    packages = installed()
    missing = [p for p in sys.argv[2:] if p not in packages]
    if missing:
        print(" ".join(missing))
        return 2
    base = [name for name, p in packages.items() if p["Essential"] == "yes" or p["Priority"] == "required"]
    listing = subprocess.run(["dpkg-query", "-L"] + sorted(closure(sys.argv[2:] + base, packages)),
                             capture_output=True, text=True, check=True).stdout
    files = {line for line in listing.splitlines() if line.startswith("/") and line.startswith(tuple(roots))}
    compiled = {importlib.util.cache_from_source(f) for f in files if f.endswith(".py")}
    for path in sorted(files | {c for c in compiled if os.path.exists(c)}):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
