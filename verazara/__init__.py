"""verazara: quantum machines, circuits and read-outs over a native simulation core."""

from . import veRazara
from .Visualization import circuit_draw
from .veRazara import *  # noqa: F401,F403  the package and its core submodule share every object
from .veRazara import __all__
