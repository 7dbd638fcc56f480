#!/usr/bin/python3
"""Says which tests of one or more runs were skipped and why, from the JUnit
files ctest wrote (--output-junit) or a GoogleTest binary (--gtest_output=xml). With TERALUNE_SKIP_IS_FAILURE=1
(set by CI, which runs as root with every tool installed) a skipped test
fails the run, unless its reason starts with "not in this build": a check
that a build configuration cannot make (a sanitizer's allocator hides what
it measures) and that another build of the same run makes."""
import os
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("SKIP:"):
            return line[len("SKIP:"):].strip()
        # GoogleTest: "file.cpp:48: Skipped" and the message on the next line.
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
    return "no reason given"


def main():
    skipped = []
    for name in sys.argv[1:]:
        label = os.path.basename(os.path.dirname(name))
        for case in ET.parse(name).getroot().iter("testcase"):
            skip = case.find("skipped")
            if case.get("status") == "notrun" or case.get("result") == "skipped" or skip is not None:
                out = case.find("system-out")
                text = out.text if out is not None and out.text else ""
                # GoogleTest's own files carry the message on the element.
                if not text and skip is not None:
                    text = "x: Skipped\n" + (skip.get("message") or "").strip().splitlines()[-1:][0] \
                        if (skip.get("message") or "").strip() else ""
                name = case.get("name")
                if case.get("classname") and case.get("classname") != name:
                    name = "%s.%s" % (case.get("classname"), name)
                skipped.append((label, name, reason(text)))
    if not skipped:
        print("no test was skipped")
        return 0
    print("%d tests skipped:" % len(skipped) if len(skipped) > 1 else "1 test skipped:")
    for label, test, why in skipped:
        print("  %s: %s: %s" % (label, test, why))
    if os.environ.get("TERALUNE_SKIP_IS_FAILURE") == "1" and any(
        not why.startswith("not in this build") for _, _, why in skipped
    ):
        print("FAIL: tests must not be skipped here (TERALUNE_SKIP_IS_FAILURE=1)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
