"""python -m teralune [--pretty] [MODULE...]: the documents, one a line, as
the teralune program prints them; without a module, the whole report."""
import json
import os
import signal
import sys
from typing import List

from . import raw
from ._modules import EXPORTS

USAGE = """usage: python -m teralune [--pretty] [MODULE...]
Prints each module's document, one a line, as the teralune program does;
without a module, the whole report ("all"). --pretty indents the JSON.
modules: all %s
"""


def main(argv: List[str]) -> int:
    pretty = False
    names: List[str] = []
    for arg in argv:
        if arg in ("-h", "--help"):
            sys.stdout.write(USAGE % " ".join(EXPORTS))
            return 0
        if arg == "--pretty":
            pretty = True
        elif arg.startswith("-"):
            print("teralune: unknown option '%s'; see python -m teralune --help" % arg, file=sys.stderr)
            return 2
        elif arg != "all" and arg not in EXPORTS:
            print("teralune: unknown module '%s'\nvalid modules: all %s" % (arg, " ".join(EXPORTS)), file=sys.stderr)
            return 2
        else:
            names.append(arg)
    for name in names or ["all"]:
        text = raw(name)
        print(json.dumps(json.loads(text), indent=2, ensure_ascii=False) if pretty else text)
    sys.stdout.flush()
    return 0


def run() -> int:
    """main() on the command line; a reader that went away ends it quietly
    with the status of a broken pipe, as command-line tools end."""
    try:
        return main(sys.argv[1:])
    except BrokenPipeError:
        # Nothing more can be written: stdout goes to /dev/null so that the
        # interpreter's own flush at exit finds no broken pipe either.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 128 + signal.SIGPIPE


if __name__ == "__main__":
    sys.exit(run())
