"""Drawing of programs: text lines or a PNG picture.

Star-importing this module also provides `numpy` and `math` to its importers.
"""

import math
import numpy

from .._draw import draw_qprog

__all__ = ["draw_qprog", "numpy", "math"]
