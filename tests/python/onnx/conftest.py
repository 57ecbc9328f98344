import os
import sys

# The ONNX helpers (onnx_harness) are importable from every test below this folder.
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)
