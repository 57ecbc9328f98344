import os
import sys

# The suite runs every GPU path on the engine's emulated devices. The engine reads the
# count when it first touches a GPU, so it is set here, before any test imports `_core`;
# a count the caller chose is kept.
os.environ.setdefault("ZAZEZAD_EMULATED_GPUS", "2")

# Tests import the working tree (the build places the extension modules in it).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)
