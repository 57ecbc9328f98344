import os
import sys

# The dense-matrix reference lives beside the SDK stand-in's tests.
REFERENCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                         "verazara")
if REFERENCE not in sys.path:
    sys.path.insert(0, REFERENCE)
