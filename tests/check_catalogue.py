#!/usr/bin/python3
"""The catalogue describes the documents the library writes: for every
instant module on this machine, the program's document has the catalogue's
members in its order (an optional one may be absent, a member of the
module's own document only is absent from the whole report's section),
each value of the catalogue's kind (a text a string, a count a whole number
of 0 or more, "unknown" only where it may read so, a word one of its words,
a list no longer than its capacity, with numbers of the catalogue's
decimals); the typed view (--object --typed) gives booleans for flags and
null for a sentinel's value; the program's --catalogue is the installed
catalogue.json; and the catalogue names the metric families the metrics
text writes.

usage: check_catalogue.py PROGRAM CATALOGUE_JSON"""
import json
import re
import subprocess
import sys


def run(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True, text=True,
                          env={"TERALUNE_GEOIP_HOST": "", "PATH": "/usr/bin:/bin"}).stdout


def check_value(where, m, value, text, problems):
    """value as parsed; text the document's own text of it, for decimals."""
    if value == "unknown" and m["kind"] not in ("object", "list"):
        if not m["unknown"]:
            problems.append("%s: \"unknown\", which the catalogue says it never reads" % where)
        return
    kind = m["kind"]
    if kind == "text":
        ok = isinstance(value, str) and value != "" and (not m.get("words") or value in m["words"])
    elif kind in ("count", "integer", "flag"):
        ok = isinstance(value, int) and not isinstance(value, bool) and (kind == "integer" or value >= 0)
        ok = ok and (kind != "flag" or value in (0, 1))
    elif kind in ("amount", "number", "limit"):
        ok = (kind == "limit" and value == "max") or (
            isinstance(value, (int, float)) and not isinstance(value, bool) and (kind == "number" or value >= 0))
        if ok and text is not None and value != "max":
            decimals = m.get("decimals", 0 if kind == "limit" else 1)
            ok = (len(text.split(".")[1]) if "." in text else 0) == decimals
    elif kind == "object":
        ok = isinstance(value, dict)
        if ok:
            check_object(where, m["members"], value, None, problems)
    elif kind == "list":
        ok = isinstance(value, list) and len(value) <= m["capacity"]
        for i, v in enumerate(value if ok else []):
            check_value("%s[%d]" % (where, i), m["entry"], v, None, problems)
    else:
        ok = False
    if not ok:
        problems.append("%s: %r is no %s as the catalogue has it (%s)" % (where, value, kind, json.dumps(m)[:200]))


def check_object(where, members, value, texts, problems, section=False):
    expected = [m for m in members if not (section and m.get("own_document_only"))]
    keys = list(value)
    listed = [m["name"] for m in expected if m["name"] in value or not m.get("optional")]
    if keys != listed:
        problems.append("%s: the document has %s, the catalogue %s" % (where, keys, listed))
        return
    for m in expected:
        if m["name"] in value:
            check_value("%s.%s" % (where, m["name"]), m, value[m["name"]],
                        (texts or {}).get(m["name"]), problems)


def number_texts(document):
    """The top-level members' number texts of a compact object document."""
    texts = {}
    for key, number in re.findall(r'"([a-z_0-9]+)":(-?[0-9][0-9.eE+-]*)', document):
        texts.setdefault(key, number)
    return texts


def main():
    program, installed = sys.argv[1], sys.argv[2]
    problems = []
    text = run(program, "--catalogue")
    if text != open(installed, encoding="utf-8").read():
        problems.append("--catalogue is not %s" % installed)
    catalogue = json.loads(text)
    modules = catalogue["modules"]
    report = json.loads(run(program, "all"))
    if list(report) != [m["name"] for m in modules] + ["logo"]:
        problems.append("the report's sections %s are not the catalogue's modules" % list(report))
    instant = [m for m in modules if m["cost"] == "instant"]
    for m in instant:
        document = run(program, m["name"]).strip()
        value = json.loads(document)[m["name"]]
        if m["value"] == "object":
            check_object(m["name"], m["members"], value, number_texts(document), problems)
            check_object("report." + m["name"], m["members"], report[m["name"]], None, problems, section=True)
        else:
            check_value(m["name"], {"kind": "list", "capacity": m["capacity"], "entry": m["entry"]}, value, None,
                        problems)
    # The typed view: flags are booleans, a sentinel's value is null.
    typed = json.loads(run(program, "--object", "--typed", *[m["name"] for m in instant]))
    for m in instant:
        members = m.get("members") or m["entry"]["members"]
        values = typed[m["name"]]
        for entry in values if isinstance(values, list) else [values]:
            for member in members:
                v = entry.get(member["name"])
                if member["kind"] == "flag" and not (isinstance(v, bool) or (v is None and member["unknown"])):
                    problems.append("typed %s.%s: %r is no boolean" % (m["name"], member["name"], v))
                if "null_when" in member and v == member["null_when"]:
                    problems.append("typed %s.%s: the sentinel %r is not null" % (m["name"], member["name"], v))
    metrics = run(program, "--prometheus")
    named = {f["family"] for m in modules for f in m.get("metrics", [])}
    written = set(re.findall(r"^# TYPE (\S+) ", metrics, re.M))
    if not written <= named:
        problems.append("the metrics text writes %s, which the catalogue does not name" % sorted(written - named))
    for p in problems:
        print(p)
    print("%d modules checked against the catalogue, %d problems" % (len(instant), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
