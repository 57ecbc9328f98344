"""zazezad: hybrid quantum-classical machine learning over a native tensor engine."""
import importlib
import os

# The engine's OpenMP threads wait for work between operations. By default an
# idle thread spins some 300,000 rounds before it sleeps: between the Python
# steps of a model that is CPU time spent on nothing, and on a busy machine it
# takes cores from the threads that have work. A short spin still catches
# back-to-back parallel operations. The OpenMP runtime reads this once, when the
# native engine loads it, so it is set here, before; the user's own
# OMP_WAIT_POLICY or GOMP_SPINCOUNT wins, as does a runtime already loaded.
if "OMP_WAIT_POLICY" not in os.environ and "GOMP_SPINCOUNT" not in os.environ:
    os.environ["GOMP_SPINCOUNT"] = "1000"

__all__ = ["tensor"]

# Loaded on first use, so that light modules (zazezad.device, zazezad.dtype) do not
# pull in the native engine through the package init.
_LAZY_SUBMODULES = ("tensor", "_core")


def __getattr__(name):
    if name in _LAZY_SUBMODULES:
        return importlib.import_module("zazezad." + name)
    raise AttributeError("module 'zazezad' has no attribute %r" % name)
