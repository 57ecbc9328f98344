"""``probs`` over every wire of one flat complex64 state (batch 1), on the host (20, 22
and 24 wires) and on a GPU (14 to 22 wires): the peak rise of the resident size during
the read-out in a fresh process against the size of its result, on one and on four
threads, and the read-out's time against NumPy's ``re * re + im * im`` of the same state
(both make the result; interleaved rounds, medians). The read-out keeps a fixed tile of
bins per thread and reads the state in place, so the rise stays near the result
whatever the team size. Then 24 listed wires, in a scrambled order, of a 26-wire state
(512 MiB) on the host and on a GPU: the rise against the result, and the values of
both devices compared.

    ZAZEZAD_EMULATED_GPUS=1 PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_probs_memory.py

Last, the same peak rise for a reduced density matrix, read a chunk of traced
patterns at a time.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.dirname(HERE))
import zazezad.qnn.vqc as V  # noqa: E402
from zazezad.tensor import QTensor  # noqa: E402
from interleaved_timing import interleaved_medians  # noqa: E402
from peak_rise import peak_rise_mib  # noqa: E402

SETUP = """
import numpy as np
from zazezad.tensor import QTensor
import zazezad.qnn.vqc as V
wires = %(wires)d
state = QTensor(np.full([1, 2**wires], 2.0**(-wires / 2), np.complex64))
if %(device)d:
    state = state.toGPU(%(device)d)
"""


def state_of(wires, device):
    rng = np.random.default_rng(1)
    v = (rng.standard_normal(2**wires) + 1j * rng.standard_normal(2**wires)).astype(np.complex64)
    t = QTensor(v.reshape(1, -1))
    return v, (t.toGPU(device) if device else t)


def main():
    print("load average %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    print("%-6s %6s %11s %13s %13s %12s %12s %12s %9s" % (
        "device", "wires", "result MiB", "rise 1T MiB", "rise 4T MiB", "rise/result", "probs ms", "numpy ms",
        "/numpy"))
    for device, sizes in ((0, (20, 22, 24)), (1000, (14, 16, 18, 20, 22))):
        for wires in sizes:
            result_mib = 2**wires * 4 / 2**20
            rises = [peak_rise_mib(SETUP % {"wires": wires, "device": device}, "V.probs(state, wires, None)", threads)
                     for threads in (1, 4)]
            v, state = state_of(wires, device)
            got = V.probs(state, wires, None).to_numpy()
            want = v.real * v.real + v.imag * v.imag
            assert got.tobytes() == want.tobytes()
            times = interleaved_medians([("probs", lambda: V.probs(state, wires, None)),
                                         ("numpy", lambda: v.real * v.real + v.imag * v.imag)], rounds=5, number=2)
            worst = max(r for r in rises if r is not None) if any(r is not None for r in rises) else float("nan")
            print("%-6d %6d %11.0f %13.1f %13.1f %12.2f %12.2f %12.2f %9.2f" % (
                device, wires, result_mib, rises[0] or float("nan"), rises[1] or float("nan"), worst / result_mib,
                times["probs"] * 1e3, times["numpy"] * 1e3, times["probs"] / times["numpy"]))


LISTED_SETUP = """
import numpy as np
from zazezad.tensor import QTensor
import zazezad.qnn.vqc as V
state = QTensor(np.full([1, 2**26], 2.0**-13, np.complex64))
if %(device)d:
    state = state.toGPU(%(device)d)
wires = %(wires)r
"""
# 24 of 26 wires, the first listed the last wire: every bit of the result moves.
LISTED_WIRES = [25, 3] + list(range(4, 25)) + [0]


def listed_rows():
    """24 listed wires of a 26-wire state: no table of outcomes on the host beside the
    state and the result, on either device."""
    result_mib = 2**len(LISTED_WIRES) * 4 / 2**20
    values = []
    for device in (0, 1000):
        rises = [peak_rise_mib(LISTED_SETUP % {"device": device, "wires": LISTED_WIRES},
                               "V.probs(state, 26, wires)", threads) for threads in (1, 4)]
        print("24 of 26 wires, %-6s state 512 MiB, result %.0f MiB: rise 1T %.1f MiB, 4T %.1f MiB" % (
            "host" if device == 0 else "GPU", result_mib, *(float("nan") if r is None else r for r in rises)))
    rng = np.random.default_rng(2)
    v = (rng.standard_normal(2**20) + 1j * rng.standard_normal(2**20)).astype(np.complex64).reshape(1, -1)
    wires = [19, 3] + list(range(4, 19)) + [0]
    for device in (0, 1000):
        state = QTensor(v)
        values.append(V.probs(state.toGPU(device) if device else state, 20, wires).to_numpy())
    print("18 of 20 wires, the same order: GPU values equal the host's: %s" % (values[0].tobytes() == values[1].tobytes()))


DENSITY_SETUP = """
from zazezad.qnn.vqc import SimMachine
import zazezad.qnn.vqc as V
qm = SimMachine(18)
qm.reset_states(4)
state = qm.states
"""


def density_rows():
    """The density matrix of wires 0 and 5 of an 18-wire state of batch 4 (8 MiB): a
    chunk of traced patterns at a time, the state read in place."""
    rises = [peak_rise_mib(DENSITY_SETUP, "V.VQC_DensityMatrixFromQstate(state, [0, 5])", threads)
             for threads in (1, 4)]
    print("density matrix of 2 of 18 wires, batch 4: rise 1T %.1f MiB, 4T %.1f MiB (state 8 MiB)" % tuple(
        float("nan") if r is None else r for r in rises))


if __name__ == "__main__":
    density_rows()
    listed_rows()
    main()
