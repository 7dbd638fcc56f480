#!/usr/bin/python3
"""Checks documents (one JSON text per line, in the files named after the
schema) against the schema: shape and types by the validator, and the order of
members against the order the schema lists them in."""
import json
import sys

from jsonschema import Draft202012Validator


def resolve(schema, node):
    while isinstance(node, dict) and "$ref" in node:
        node = schema["$defs"][node["$ref"].split("/")[-1]]
    return node


def order_errors(schema, node, value, path):
    node = resolve(schema, node)
    if not isinstance(node, dict):
        return []
    if node is schema:
        # The document's own kind: the whole report ends with "logo", every
        # other document has its module's key alone.
        name = "report" if isinstance(value, dict) and "logo" in value else "%s_document" % next(iter(value), "")
        return order_errors(schema, schema["$defs"].get(name, {}), value, path)
    errors = []
    if isinstance(value, dict) and "properties" in node:
        expected = [k for k in node["properties"] if k in value]
        if list(value) != expected:
            errors.append("%s: members %s, expected in the order %s" % (path or "/", list(value), expected))
        for k, v in value.items():
            if k in node["properties"]:
                errors += order_errors(schema, node["properties"][k], v, path + "/" + k)
    if isinstance(value, list) and "items" in node:
        for i, v in enumerate(value):
            errors += order_errors(schema, node["items"], v, "%s/%d" % (path, i))
    return errors


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate member in %s" % keys)
    return dict(pairs)


def main():
    schema = json.load(open(sys.argv[1]))
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    checked = failed = 0
    seen = set()
    for name in sys.argv[2:]:
        for number, line in enumerate(open(name, encoding="utf-8", errors="strict"), 1):
            line = line.rstrip("\n")
            if not line.startswith("{") or line in seen:
                continue
            seen.add(line)
            checked += 1
            try:
                doc = json.loads(line, object_pairs_hook=no_duplicates)
            except ValueError as e:
                print("%s:%d: not JSON: %s" % (name, number, e))
                failed += 1
                continue
            problems = [e.message for e in validator.iter_errors(doc)] or order_errors(schema, schema, doc, "")
            if problems:
                failed += 1
                print("%s:%d: %s\n  %s" % (name, number, line[:200], "\n  ".join(problems[:5])))
    print("%d distinct documents checked, %d failed" % (checked, failed))
    return 1 if failed or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
