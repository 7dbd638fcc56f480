import os
import sys

# The package from this source tree, unless an installed one is asked for.
if not os.environ.get("TERALUNE_PYTHON_INSTALLED"):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
