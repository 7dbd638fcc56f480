"""python -m teralune [MODULE...]: the documents, one a line, as the teralune
program prints them; without a module, the whole report."""
import sys

from . import raw
from ._modules import EXPORTS


def main(argv):
    names = argv or ["all"]
    for name in names:
        if name != "all" and name not in EXPORTS:
            print("teralune: unknown module '%s'\nvalid modules: all %s" % (name, " ".join(EXPORTS)), file=sys.stderr)
            return 2
    for name in names:
        print(raw(name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
