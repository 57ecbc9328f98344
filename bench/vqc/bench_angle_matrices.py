"""Parameterised gate matrices built from GPU angles: the RX matrices of a batch of 32
float32 angles, and an 8-wire, batch-32 layered ansatz (RX embedding, two layers of RY
and RZ per wire and a CNOT ring, expval Z on every wire) forward + backward, both on
GPU 1000 and, for comparison, on the host. Prints milliseconds per call; nothing is
asserted. Needs an emulated (or real) GPU:

  ZAZEZAD_EMULATED_GPUS=2 PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_angle_matrices.py
"""
import os
import sys

import numpy as np

from zazezad.dtype import kfloat32
from zazezad.qnn.vqc.gate_matrices import rx_matrix
from zazezad.tensor import QTensor, tensor

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from interleaved_timing import interleaved_medians  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_simulator import angles, package_circuit  # noqa: E402

GPU = 1000
BATCH = 32
WIRES = 8


def rx_case(device):
    theta = QTensor(np.random.default_rng(0).uniform(-3, 3, (BATCH, 1)), dtype=kfloat32, device=device)
    return lambda: rx_matrix(theta)


def ansatz_case(device):
    x_np, w_np = angles(WIRES, BATCH)
    x = QTensor(x_np, device=device)
    w = QTensor(w_np, device=device, requires_grad=True)

    def forward_backward():
        w.grad = None
        tensor.sums(package_circuit(x, w, WIRES, device)).backward()
    return forward_backward


def main():
    cases = [("rx matrices, batch 32, gpu", rx_case(GPU)), ("rx matrices, batch 32, host", rx_case(0)),
             ("ansatz 8 wires x 32 f+b, gpu", ansatz_case(GPU)), ("ansatz 8 wires x 32 f+b, host", ansatz_case(0))]
    for _, f in cases:
        f()
    times = interleaved_medians(cases, rounds=9, number=5)
    for name, _ in cases:
        print(f"{name:<32}{times[name] * 1e3:>10.3f} ms")


if __name__ == "__main__":
    main()
