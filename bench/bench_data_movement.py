"""Times the engine's data movement on a batched 14-wire state ([16, 2, ..., 2],
complex64, 4 MiB): a permute that brings a wire next to the batch axis (the
first, a middle and the last wire), the package-level permute of the same
(QTensor, with its graph link), a reshape and a clone, against NumPy copying the
same tensor (a transposed copy, and a plain copy) in the same run. Ratio engine
time / NumPy time, medians of interleaved runs (above 1: the engine is slower).

Run: PYTHONPATH=. /usr/bin/python3 bench/bench_data_movement.py
"""

import numpy as np

from interleaved_timing import interleaved_medians

from zazezad import tensor
from zazezad._core import Tensor
from zazezad.tensor import QTensor

WIRES = 14
BATCH = 16


def wire_to_front(wire):
    """The axis order that moves `wire` (axis wire + 1) next to the batch axis."""
    rest = [a for a in range(1, WIRES + 1) if a != wire + 1]
    return [0, wire + 1] + rest


def main():
    rng = np.random.default_rng(0)
    shape = (BATCH,) + (2,) * WIRES
    state = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)
    native = Tensor(state)
    q = QTensor(state)
    pairs = []
    cases = []
    for label, wire in (("first", 0), ("middle", WIRES // 2), ("last", WIRES - 1)):
        order = wire_to_front(wire)
        engine, numpy = "permute %s wire" % label, "numpy transposed copy, %s wire" % label
        cases += [(engine, lambda o=order: native.permute(o)),
                  (numpy, lambda o=order: state.transpose(o).copy())]
        pairs.append((engine, numpy))
    middle = wire_to_front(WIRES // 2)
    cases += [
        ("package permute middle wire", lambda: tensor.permute(q, middle)),
        ("reshape", lambda: native.reshape([BATCH, 2, -1])),
        ("clone", lambda: native.clone()),
        ("numpy copy", lambda: state.copy()),
    ]
    pairs += [("package permute middle wire", "numpy transposed copy, middle wire"),
              ("reshape", "numpy copy"), ("clone", "numpy copy")]
    medians = interleaved_medians(cases, number=10)
    print("state [%d, 2 x %d] complex64, %.1f MiB" % (BATCH, WIRES, state.nbytes / 2**20))
    for name, seconds in medians.items():
        print(f"{name:<40}{seconds * 1e3:>10.3f} ms")
    for engine, numpy in pairs:
        print(f"{engine + ' / ' + numpy:<72}{medians[engine] / medians[numpy]:>8.2f}")


if __name__ == "__main__":
    main()
