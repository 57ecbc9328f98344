"""The simulator's read-outs of a 12-wire, batch-32 complex64 machine on the host and
on a GPU (an emulated one unless the build is for CUDA): the probabilities of all
wires and of two wires, the expectation of Z on every wire and the reduced density
matrix of two wires, forward and forward plus backward. Prints the times per device
and the GPU / host ratio (above 1: the GPU is slower); nothing is asserted.

Run from the repository root:
    ZAZEZAD_EMULATED_GPUS=1 PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_readouts.py [gpu device code]
"""
import sys
from functools import partial

import numpy as np

from zazezad import _core
from zazezad.dtype import kcomplex64
from zazezad.qnn.vqc import PauliZ, SimMachine, VQC_DensityMatrixFromQstate, expval, probs
from zazezad.tensor import QTensor, tensor
from bench_gates import best_of as best_of_many

best_of = partial(best_of_many, repeats=5, number=5)

WIRES = 12
BATCH = 32


def random_states(device):
    rng = np.random.default_rng(0)
    v = rng.standard_normal((BATCH, 2 ** WIRES)) + 1j * rng.standard_normal((BATCH, 2 ** WIRES))
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    return QTensor(v.reshape([BATCH] + [2] * WIRES), dtype=kcomplex64, device=device, requires_grad=True)


def read_outs():
    """name -> read-out of the state, whose sum of real parts is the loss."""
    qm = SimMachine(WIRES, dtype=kcomplex64)
    observables = [PauliZ(dtype=kcomplex64) for _ in range(WIRES)]

    def expval_every_wire(states):
        qm.set_states(states)
        return expval(qm, list(range(WIRES)), observables)
    return [
        ("probs, all wires", lambda s: probs(s, WIRES, None)),
        ("probs, wires [3, 9]", lambda s: probs(s, WIRES, [3, 9])),
        ("expval Z, every wire", expval_every_wire),
        ("rho of wires [2, 7]", lambda s: tensor.real(VQC_DensityMatrixFromQstate(s, [2, 7]))),
    ]


def timings(device):
    states = random_states(device)
    rows = []
    for name, read in read_outs():
        def backward(read=read):
            states.grad = None
            tensor.sums(read(states)).backward()
        rows.append((name, best_of(lambda read=read: read(states)), best_of(backward)))
    return rows


def main():
    gpu = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    host = timings(0)
    try:
        has_gpu = _core.kelto.GetGPUDeviceCount() > gpu - 1000
    except RuntimeError:
        has_gpu = False
    print("%d wires, batch %d, complex64; times in seconds" % (WIRES, BATCH))
    if not has_gpu:
        print(f"{'read-out':<24}{'host fwd':>11}{'host f+b':>11}  (no GPU %d: set ZAZEZAD_EMULATED_GPUS)" % gpu)
        for name, fwd, both in host:
            print(f"{name:<24}{fwd:>11.3e}{both:>11.3e}")
        return
    device = timings(gpu)
    print(f"{'read-out':<24}{'host fwd':>11}{'gpu fwd':>11}{'ratio':>7}{'host f+b':>11}{'gpu f+b':>11}{'ratio':>7}")
    for (name, fwd, both), (_, gpu_fwd, gpu_both) in zip(host, device):
        print(f"{name:<24}{fwd:>11.3e}{gpu_fwd:>11.3e}{gpu_fwd / fwd:>7.2f}{both:>11.3e}{gpu_both:>11.3e}"
              f"{gpu_both / both:>7.2f}")


if __name__ == "__main__":
    main()
