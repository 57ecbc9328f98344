"""A trainable circuit ending in a read-out on the built-in simulator: ten wires,
batch 64, three layers of ry on every wire (one trainable angle each) each followed
by a cnot chain, then the sum of <Z> over all wires, complex64.

The forward pass, and the forward plus backward pass, are timed against a plain NumPy
state-vector forward of the same circuit and, when PyTorch is installed, against the
same circuit in PyTorch complex tensors with autograd, all in the same run (values
checked equal first). Prints the times and their ratios (ours / baseline; above 1
means ours is slower); nothing is asserted.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_circuit_readout.py
"""
from functools import partial

import numpy as np

from zazezad.nn import Module, ModuleList
from zazezad.qnn.vqc import CNOT, RY, MeasureAll, PauliZ, SimMachine
from zazezad.tensor import QTensor, tensor
from bench_gates import best_of as best_of_many

best_of = partial(best_of_many, repeats=5, number=3)

WIRES = 10
BATCH = 64
LAYERS = 3
CHAIN = [(w, w + 1) for w in range(WIRES - 1)]


class Circuit(Module):
    def __init__(self, angles):
        super().__init__()
        self.machine = SimMachine(WIRES)
        self.layers = ModuleList([
            ModuleList([RY(has_params=True, trainable=True, init_params=QTensor([[angles[layer, w]]]), wires=w)
                        for w in range(WIRES)]) for layer in range(LAYERS)])
        self.chain = ModuleList([CNOT(wires=list(pair)) for pair in CHAIN])
        self.measure = MeasureAll(PauliZ)

    def forward(self):
        self.machine.reset_states(BATCH)
        for layer in self.layers:
            for gate in layer:
                gate(q_machine=self.machine)
            for gate in self.chain:
                gate(q_machine=self.machine)
        return tensor.sums(self.measure(q_machine=self.machine))


def numpy_forward(angles):
    psi = np.zeros([BATCH] + [2] * WIRES, np.complex64)
    psi[(slice(None),) + (0,) * WIRES] = 1
    for layer in range(LAYERS):
        for w in range(WIRES):
            c, s = np.cos(angles[layer, w] / 2), np.sin(angles[layer, w] / 2)
            ry = np.array([[c, -s], [s, c]], np.complex64)
            psi = np.moveaxis(np.tensordot(ry, psi, axes=([1], [w + 1])), 0, w + 1)
        for control, target in CHAIN:
            psi = psi.copy()
            on = [slice(None)] * (WIRES + 1)
            on[control + 1] = 1
            # Axis numbers above the control's shift down by one in the selected block.
            psi[tuple(on)] = np.flip(psi[tuple(on)], axis=target if target > control else target + 1)
    p = np.abs(psi) ** 2
    total = 0.0
    for w in range(WIRES):
        marginal = p.sum(axis=tuple(a for a in range(1, WIRES + 1) if a != w + 1))
        total += np.sum(marginal[:, 0] - marginal[:, 1])
    return float(total)


def torch_circuit(torch, angles, backward):
    theta = torch.tensor(angles, dtype=torch.float32, requires_grad=backward)

    def run():
        psi = torch.zeros([BATCH] + [2] * WIRES, dtype=torch.complex64)
        psi[(slice(None),) + (0,) * WIRES] = 1
        for layer in range(LAYERS):
            for w in range(WIRES):
                c, s = torch.cos(theta[layer, w] / 2), torch.sin(theta[layer, w] / 2)
                ry = torch.stack([torch.stack([c, -s]), torch.stack([s, c])]).to(torch.complex64)
                psi = torch.movedim(torch.tensordot(ry, psi, dims=([1], [w + 1])), 0, w + 1)
            for control, target in CHAIN:
                flipped = torch.flip(psi, dims=[target + 1])
                keep = torch.zeros([2], dtype=torch.complex64)
                keep[0] = 1
                mask = keep.reshape([1] * (control + 1) + [2] + [1] * (WIRES - control - 1))
                psi = psi * mask + flipped * (1 - mask)
        p = psi.abs() ** 2
        total = 0
        for w in range(WIRES):
            marginal = p.sum(dim=tuple(a for a in range(1, WIRES + 1) if a != w + 1))
            total = total + (marginal[:, 0] - marginal[:, 1]).sum()
        if backward:
            theta.grad = None
            total.backward()
        return float(total)
    return run


def main():
    angles = np.random.default_rng(0).uniform(0, 2 * np.pi, (LAYERS, WIRES)).astype(np.float32)
    model = Circuit(angles)
    reference = numpy_forward(angles)
    ours = model.forward().item()
    assert abs(ours - reference) < 1e-3 * BATCH, (ours, reference)

    def forward_and_backward():
        for p in model.parameters():
            p.grad = None
        model.forward().backward()

    rows = [("forward", best_of(model.forward)), ("forward+backward", best_of(forward_and_backward))]
    numpy_time = best_of(lambda: numpy_forward(angles))
    print("%d wires, batch %d, %d layers of ry and a cnot chain, sum of <Z>, complex64" % (WIRES, BATCH, LAYERS))
    print(f"{'pass':<18}{'ours (s)':>12}{'numpy fwd (s)':>15}{'ratio':>8}")
    for name, t in rows:
        print(f"{name:<18}{t:>12.3e}{numpy_time:>15.3e}{t / numpy_time:>8.2f}")
    try:
        import torch
    except ImportError:
        print("PyTorch is not installed: the PyTorch rows are skipped")
        return
    assert abs(torch_circuit(torch, angles, False)() - reference) < 1e-3 * BATCH
    print(f"{'pass':<18}{'ours (s)':>12}{'torch (s)':>15}{'ratio':>8}  torch threads")
    for threads in (1, torch.get_num_threads()):
        previous = torch.get_num_threads()
        torch.set_num_threads(threads)
        for (name, t), backward in zip(rows, (False, True)):
            tt = best_of(torch_circuit(torch, angles, backward))
            print(f"{name:<18}{t:>12.3e}{tt:>15.3e}{t / tt:>8.2f}  {threads}")
        torch.set_num_threads(previous)


if __name__ == "__main__":
    main()
