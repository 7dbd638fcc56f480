#!/usr/bin/python3
"""Every place that states the release says the same version as the build:
the library, the program, pkg-config, the CMake package, the Python
package, the Node.js package, the Rust crates, the Debian changelog, the
changelog, the manual page and the README's wheel and tarball names and Go
requirement.

usage: check_versions.py SOURCE_DIR BUILD_DIR CLI VERSION"""
import os
import re
import subprocess
import sys


def first(pattern, path):
    with open(path, encoding="utf-8") as f:
        found = re.search(pattern, f.read(), re.M)
    return found.group(1) if found else "(not found in %s)" % path


def main():
    source, build, cli, version = sys.argv[1:5]
    at = lambda *p: os.path.join(source, *p)
    places = {
        "teralune version": subprocess.run([cli, "version"], capture_output=True, text=True).stdout.strip(),
        "teralune.pc": first(r"^Version: (\S+)$", os.path.join(build, "teralune.pc")),
        "teralune-config-version.cmake": first(r'set\(PACKAGE_VERSION "([^"]+)"\)',
                                               os.path.join(build, "teralune-config-version.cmake")),
        "python/pyproject.toml": first(r'^version = "([^"]+)"$', at("python", "pyproject.toml")),
        "python/teralune/_library.py": first(r'^PACKAGE_VERSION = "([^"]+)"$', at("python", "teralune", "_library.py")),
        "debian/changelog": first(r"^teralune \(([^)]+)\)", at("debian", "changelog")),
        "CHANGELOG.md": first(r"^## \[(\d[^\]]*)\]", at("CHANGELOG.md")),
        "doc/teralune.1.in": first(r'^\.TH TERALUNE 1 "[^"]*" "teralune ([^"]+)"', at("doc", "teralune.1.in")),
        "README.md wheel": first(r"teralune-(\d+\.\d+\.\d+)-py3-none-any\.whl", at("README.md")),
        "bindings/node/package.json": first(r'^  "version": "([^"]+)",$', at("bindings", "node", "package.json")),
        "bindings/node/package-lock.json": first(r'^  "version": "([^"]+)",$', at("bindings", "node", "package-lock.json")),
        "README.md tarball": first(r"teralune-(\d+\.\d+\.\d+)\.tgz", at("README.md")),
        "README.md Go requirement": first(r"teralune\.invalid/teralune@v(\d+\.\d+\.\d+)", at("README.md")),
    }
    for crate in ("teralune-sys", "teralune", "gen"):
        places["bindings/rust/%s/Cargo.toml" % crate] = first(r'^version = "([^"]+)"$', at("bindings", "rust", crate, "Cargo.toml"))
    wrong = {place: found for place, found in places.items() if found != version}
    for place, found in wrong.items():
        print("%s says %s, the build %s" % (place, found, version))
    print("%d places checked, %d differ" % (len(places), len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
