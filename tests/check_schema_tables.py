#!/usr/bin/python3
"""The field tables and the schema agree: for every module of the registry
(as dump_layouts prints them), the schema object of its document lists the
same members in the same order, with a type of the same class; its section
of the whole report lists the same members without those only the module's
own document carries; a list module is an array of such entries, and a list
member (the processor's loads, the network's interfaces) an array of the
same capacity.

The schema stays written by hand and the tables stay the code's: the schema
carries descriptions and constraints that the tables do not, and this check
keeps the two in step.

usage: check_schema_tables.py SCHEMA DUMP_LAYOUTS_PROGRAM"""
import json
import subprocess
import sys

# The schema types each kind of table row may have.
CLASSES = {
    "text": [{"$ref": "#/$defs/text"}],
    "optional_text": [{"$ref": "#/$defs/text"}],
    "int_or_unknown": [{"$ref": "#/$defs/count_or_unknown"}],
    "int": [{"type": "integer", "minimum": 0}, {"type": "integer"}],
    "double_or_unknown": [{"$ref": "#/$defs/amount_or_unknown"}],
    "double": [{"$ref": "#/$defs/number"}],
    "int32": [{"enum": [0, 1]}, {"type": "integer"}],
    "centi_or_unknown": [{"$ref": "#/$defs/hundredths_or_unknown"}],
    "limit_or_unknown": [{"$ref": "#/$defs/limit_or_unknown"}],
    "centi_limit_or_unknown": [{"$ref": "#/$defs/hundredths_limit_or_unknown"}],
    "uint_or_unknown": [{"$ref": "#/$defs/count_or_unknown"}],
    "centi_count_or_unknown": [{"$ref": "#/$defs/hundredths_or_unknown"}],
}


def resolve(schema, node):
    while "$ref" in node:
        node = schema["$defs"][node["$ref"].split("/")[-1]]
    return node


def compare(schema, path, rows, node, document, problems):
    node = resolve(schema, node)
    rows = [r for r in rows if document == "own" or not r["own_only"]]
    expected = [r["key"] for r in rows]
    found = list(node.get("properties", {}))
    if found != expected:
        problems.append("%s (%s): the table has %s, the schema %s" % (path, document, expected, found))
        return
    required = node.get("required", [])
    for r in rows:
        prop = node["properties"][r["key"]]
        where = "%s.%s" % (path, r["key"])
        if (r["kind"] == "optional_text") == (r["key"] in required):
            problems.append("%s: %s in the table, %srequired in the schema"
                            % (where, r["kind"], "" if r["key"] in required else "not "))
        if r["kind"] in ("double_list", "entries"):
            if prop.get("type") != "array" or prop.get("maxItems") != r["capacity"]:
                problems.append("%s: an array of at most %d in the table, %s in the schema"
                                % (where, r["capacity"], prop))
            elif r["kind"] == "double_list" and prop["items"] != {"$ref": "#/$defs/number"}:
                problems.append("%s: numbers in the table, %s in the schema" % (where, prop["items"]))
            elif r["kind"] == "entries":
                # Entries are written whole in the report too.
                compare(schema, where, r["members"], prop["items"], "own", problems)
        elif r["kind"] == "stream":
            # A long list, written as the probe hands it, up to its cap.
            if prop.get("type") != "array" or prop.get("maxItems") != r["capacity"]:
                problems.append("%s: an array of at most %d in the table, %s in the schema"
                                % (where, r["capacity"], prop))
            else:
                compare(schema, where, r["members"], prop["items"], "own", problems)
        elif r["kind"] == "object":
            compare(schema, where, r["members"], prop, document, problems)
        elif r["key"] in ("kind", "vm", "container", "family") and prop.get("enum"):
            pass  # a text of a few words, which the schema lists
        elif prop not in CLASSES[r["kind"]]:
            problems.append("%s: %s in the table, %s in the schema" % (where, r["kind"], prop))


def main():
    schema = json.load(open(sys.argv[1]))
    layouts = json.loads(subprocess.run([sys.argv[2]], check=True, capture_output=True, text=True).stdout)
    defs = schema["$defs"]
    report = defs["report"]["properties"]
    problems = []
    documents = [ref["$ref"].split("/")[-1] for ref in schema["oneOf"]]
    if documents[:-1] != ["%s_document" % key for key in layouts] or documents[-1] != "report":
        problems.append("the schema's documents %s are not the registry's modules %s" % (documents, list(layouts)))
    if list(report) != list(layouts) + ["logo"]:
        problems.append("the report's sections %s are not the registry's modules" % list(report))
    for key, layout in layouts.items():
        own = defs["%s_document" % key]["properties"][key]
        section = report.get(key, {})
        if layout["kind"] in ("stream", "list"):
            for node, name in ((resolve(schema, own), "document"), (resolve(schema, section), "section")):
                if node.get("type") != "array" or node.get("maxItems") != layout["capacity"]:
                    problems.append("%s: a list of at most %d, the schema's %s is %s"
                                    % (key, layout["capacity"], name, node))
            compare(schema, key, layout["members"], resolve(schema, own)["items"], "own", problems)
        else:
            compare(schema, key, layout["members"], own, "own", problems)
            compare(schema, key, layout["members"], section, "report", problems)
    for p in problems:
        print(p)
    print("%d modules checked against the schema, %d problems" % (len(layouts), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
