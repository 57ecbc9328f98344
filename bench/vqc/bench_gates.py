"""One rx and one cnot of the built-in simulator on ten wires, batch 64, complex64,
forward and forward plus backward, against a plain NumPy einsum of the same gate in
the same run. Prints both times and their ratio (engine / NumPy; above 1 means the
engine is slower); nothing is asserted.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_gates.py
"""
import time

import numpy as np

from zazezad.dtype import kcomplex64, kfloat32
from zazezad.qnn.vqc import SimMachine, cnot, rx
from zazezad.tensor import QTensor

WIRES = 10
BATCH = 64
THETA = 0.37
RX_WIRE = 4
CNOT_WIRES = (7, 2)


def best_of(fn, repeats=7, number=5):
    fn()
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        best = min(best, (time.perf_counter() - start) / number)
    return best


def rx_matrix(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -1j * s], [-1j * s, c]], np.complex64)


def rx_matrix_derivative(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return 0.5 * np.array([[-s, -1j * c], [-1j * c, -s]], np.complex64)


CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], np.complex64).reshape(2, 2, 2, 2)

LETTERS = "abcdefghijklmnopqrstuvwxyz"


def one_wire_subscripts(wire):
    state = "Z" + LETTERS[:WIRES]
    out = state.replace(LETTERS[wire], "A")
    return "A" + LETTERS[wire], state, out


def two_wire_subscripts(control, target):
    state = "Z" + LETTERS[:WIRES]
    out = state.replace(LETTERS[control], "A").replace(LETTERS[target], "B")
    return "AB" + LETTERS[control] + LETTERS[target], state, out


def numpy_rx(psi, upstream, backward):
    gate, state, out = one_wire_subscripts(RX_WIRE)
    u = rx_matrix(THETA)
    new = np.einsum("%s,%s->%s" % (gate, state, out), u, psi)
    if backward:
        # d/dpsi: the adjoint applied to the upstream; d/dtheta through dU/dtheta.
        np.einsum("%s,%s->%s" % (gate, out, state), u.conj().T.copy(), upstream)
        grad_u = np.einsum("%s,%s->%s" % (out, state, gate), upstream, psi.conj())
        np.real(np.sum(grad_u * rx_matrix_derivative(THETA).conj()))
    return new


def numpy_cnot(psi, upstream, backward):
    gate, state, out = two_wire_subscripts(*CNOT_WIRES)
    new = np.einsum("%s,%s->%s" % (gate, state, out), CNOT, psi)
    if backward:
        np.einsum("%s,%s->%s" % (gate, out, state), CNOT.conj().transpose(2, 3, 0, 1).copy(), upstream)
    return new


def main():
    rng = np.random.default_rng(0)
    shape = [BATCH] + [2] * WIRES
    psi = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)
    psi /= np.linalg.norm(psi.reshape(BATCH, -1), axis=1).reshape([BATCH] + [1] * WIRES)
    upstream = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)
    upstream_tensor = QTensor(upstream, dtype=kcomplex64)
    machine = SimMachine(WIRES)

    def engine(gate_name, backward):
        states = QTensor(psi, dtype=kcomplex64, requires_grad=backward)
        theta = QTensor([THETA], dtype=kfloat32, requires_grad=backward)

        def run():
            machine.set_states(states)
            if gate_name == "rx":
                rx(machine, RX_WIRE, theta)
            else:
                cnot(machine, list(CNOT_WIRES))
            if backward:
                machine.states.backward(upstream_tensor)
        return run

    cases = [
        ("rx", "forward", engine("rx", False), lambda: numpy_rx(psi, upstream, False)),
        ("rx", "forward+backward", engine("rx", True), lambda: numpy_rx(psi, upstream, True)),
        ("cnot", "forward", engine("cnot", False), lambda: numpy_cnot(psi, upstream, False)),
        ("cnot", "forward+backward", engine("cnot", True), lambda: numpy_cnot(psi, upstream, True)),
    ]
    print("%d wires, batch %d, complex64" % (WIRES, BATCH))
    print(f"{'gate':<6}{'pass':<18}{'engine (s)':>12}{'numpy (s)':>12}{'ratio':>8}")
    for gate_name, pass_name, engine_run, numpy_run in cases:
        te, tn = best_of(engine_run), best_of(numpy_run)
        print(f"{gate_name:<6}{pass_name:<18}{te:>12.3e}{tn:>12.3e}{te / tn:>8.2f}")


if __name__ == "__main__":
    main()
