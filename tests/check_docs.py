#!/usr/bin/python3
"""The documentation agrees with what it describes.

- The field reference and the schema name the same members, in the same
  order, for every module: each "### `path`" heading of doc/fields.md holds a
  table whose first column lists the members of that object in the schema (a
  module key, a list module's entry, or a nested object such as
  "network.interfaces"), and every object of the schema has such a table.
- The README's C code is examples/threads.c as it stands, its Go and Rust
  examples the bindings' first examples.
- The README's list of test prerequisites is the one ./check and CI use
  (scripts/test-prerequisites).

usage: check_docs.py SOURCE_DIR"""
import json
import os
import re
import subprocess
import sys


def resolve(schema, node):
    while "$ref" in node:
        node = schema["$defs"][node["$ref"].split("/")[-1]]
    if node.get("type") == "array":
        return resolve(schema, node["items"])
    return node


def object_at(schema, path):
    parts = path.split(".")
    node = resolve(schema, schema["$defs"][parts[0]])
    for part in parts[1:]:
        node = resolve(schema, node["properties"][part])
    return node


def tables(text):
    """{heading path: [member, ...]} in the order of the page."""
    found, current = {}, None
    for line in text.splitlines():
        heading = re.match(r"^### `([a-z_.]+)`\s*$", line)
        if heading:
            current = heading.group(1)
            found[current] = []
            continue
        row = re.match(r"^\| `([a-z_0-9]+)` \|", line)
        if row and current:
            found[current].append(row.group(1))
    return found


def main():
    source = sys.argv[1]
    schema = json.load(open(os.path.join(source, "schema/teralune.schema.json")))
    documented = tables(open(os.path.join(source, "doc/fields.md"), encoding="utf-8").read())
    problems = []
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    example = open(os.path.join(source, "examples/threads.c"), encoding="utf-8").read()
    blocks = re.findall(r"```c\n(.*?)```", readme, re.S)
    if example not in blocks:
        problems.append("README: its C code is not examples/threads.c as it stands")
    for language, path in (("go", "bindings/go/examples/first/main.go"), ("rust", "bindings/rust/teralune/examples/first.rs")):
        example = open(os.path.join(source, path), encoding="utf-8").read()
        if example not in re.findall(r"```%s\n(.*?)```" % language, readme, re.S):
            problems.append("README: its %s example is not %s as it stands" % (language, path))
    listed = subprocess.run([os.path.join(source, "scripts/test-prerequisites"), "--all"],
                            capture_output=True, text=True, check=True).stdout.split()
    if "    apt-get install " + " ".join(listed) + "\n" not in readme:
        problems.append("README: the test prerequisites are not those of scripts/test-prerequisites")
    modules = [ref["$ref"].split("/")[-1] for ref in schema["oneOf"]]
    paths = [m[: -len("_document")] if m.endswith("_document") else m for m in modules]
    # Objects nested in a module (the network's interface entries) have their
    # own table too.
    paths += ["network.interfaces", "network.interfaces.addresses", "cpu_times.processors", "resolution.displays",
              "sensors.temperatures", "sensors.fans", "sensors.voltages", "sensors.power", "cpu.caches"]
    paths += ["routes_dns.gateways", "routes_dns.dns_servers", "routes_dns.search_domains"]
    paths += ["swap.devices"]
    for path in paths:
        expected = list(object_at(schema, path)["properties"])
        if path not in documented:
            problems.append("%s: no table in the field reference" % path)
        elif documented[path] != expected:
            problems.append("%s: the reference lists %s, the schema %s" % (path, documented[path], expected))
    for path in documented:
        if path not in paths:
            problems.append("%s: a table for no object of the schema" % path)
    for p in problems:
        print(p)
    print("%d tables checked, %d problems" % (len(paths), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
