"""Times the package's where and masked_fill of a [1000, 1000] condition (mask)
with [1000] operands, reading the broadcast operands in place, against the
same choice over materialised operands (expand, then the equal-shape native
where) and against NumPy, medians of interleaved runs.

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_where.py
"""

import numpy as np

from interleaved_timing import interleaved_medians

from zazezad import _core
from zazezad.tensor import QTensor, tensor
from zazezad.tensor._native import expand, full

kelto = _core.kelto


def main():
    rng = np.random.default_rng(0)
    c = rng.integers(0, 2, (1000, 1000)).astype(bool)
    x = rng.standard_normal(1000).astype(np.float32)
    y = rng.standard_normal(1000).astype(np.float32)
    qc, qx, qy = QTensor(c), QTensor(x), QTensor(y)
    nc, nx, ny = qc.data, qx.data, qy.data
    shape = [1000, 1000]
    t = QTensor(rng.standard_normal((1000, 1000)).astype(np.float32))
    mask = QTensor(c[0])
    cases = [
        ("where in place", lambda: tensor.where(qc, qx, qy)),
        ("where expanded", lambda: kelto.where(nc, expand(nx, shape), expand(ny, shape))),
        ("where numpy", lambda: np.where(c, x, y)),
        ("masked_fill in place", lambda: tensor.masked_fill(t, mask, 0.5)),
        ("masked_fill expanded",
         lambda: kelto.where(expand(mask.data, shape), full(shape, 0.5, t.dtype, 0), t.data)),
    ]
    medians = interleaved_medians(cases)
    for name, seconds in medians.items():
        print(f"{name:<24}{seconds * 1e3:>10.3f} ms")
    print(f"where: expanded / in place {medians['where expanded'] / medians['where in place']:.1f}x, "
          f"in place / numpy {medians['where in place'] / medians['where numpy']:.2f}")
    print(f"masked_fill: expanded / in place "
          f"{medians['masked_fill expanded'] / medians['masked_fill in place']:.1f}x")


if __name__ == "__main__":
    main()
