"""The core's gate passes on every layout of targets and controls, on states
small enough to stay on the calling thread and large enough to be split, and
the two ways a program is lowered (in bulk for plain gates, op by op otherwise)."""

import inspect
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import verazara as vz
from reference_statevector import LSB_FIRST, embed

N = 5


def _generic_state_program(q):
    prep = vz.QProg()
    for k, qubit in enumerate(q):
        prep << vz.RY(qubit, 0.4 + 0.3 * k) << vz.RZ(qubit, 1.1 - 0.5 * k)
    for k in range(len(q) - 1):
        prep << vz.CNOT(q[k], q[k + 1])
    return prep


# (builder over the listed target qubits, target positions, control positions)
LAYOUTS = [
    (lambda t: vz.RX(t[0], 0.7), [0], []),
    (lambda t: vz.RX(t[0], 0.7), [4], [0]),
    (lambda t: vz.U3(t[0], 0.3, -1.2, 2.1), [2], [0, 1]),
    (lambda t: vz.U3(t[0], 0.3, -1.2, 2.1), [0], [3, 4]),
    (lambda t: vz.H(t[0]), [1], [0, 2, 4]),
    (lambda t: vz.X(t[0]), [3], [2, 4]),
    (lambda t: vz.RZ(t[0], 0.9), [0], [1]),       # diagonal, both entries change
    (lambda t: vz.RZ(t[0], 0.9), [4], []),
    (lambda t: vz.T(t[0]), [2], [0, 3]),          # diagonal, only the |1> entries change
    (lambda t: vz.S(t[0]).dagger(), [0], [1, 2, 3, 4]),
    (lambda t: vz.RXX(t[0], t[1], 0.6), [3, 1], [0]),
    (lambda t: vz.RXX(t[0], t[1], 0.6), [0, 4], [2, 3]),
    (lambda t: vz.SWAP(t[0], t[1]), [1, 2], [0]),
    (lambda t: vz.SWAP(t[0], t[1]), [4, 0], []),
    (lambda t: vz.CNOT(t[0], t[1]), [4, 0], [1]),
    (lambda t: vz.CZ(t[0], t[1]), [0, 1], [2]),
]


@pytest.mark.parametrize("build,targets,controls", LAYOUTS)
def test_gate_on_each_layout_matches_the_dense_product(machine, build, targets, controls):
    q = machine.qAlloc_many(N)
    prep = _generic_state_program(q)
    machine.prob_run_list(prep, q)
    before = machine.get_qstate()
    gate = build([q[t] for t in targets])
    if controls:
        gate = gate.control([q[c] for c in controls])
    machine.prob_run_list(vz.QProg() << prep << gate, q)
    # a two-qubit matrix's index is bit(first operand) + 2 * bit(second)
    want = embed(gate.matrix(), targets, controls, N, order=LSB_FIRST) @ before
    np.testing.assert_allclose(machine.get_qstate(), want, atol=1e-14)


def test_reflection_with_a_control_matches_the_dense_product(machine):
    q = machine.qAlloc_many(4)
    prep = _generic_state_program(q)
    machine.prob_run_list(prep, q)
    before = machine.get_qstate()
    target = np.array([0.1, -0.5, 0.7, 0.5])
    reflection = vz.amplitude_encode([q[3], q[0]], target / np.linalg.norm(target))
    machine.prob_run_list(vz.QProg() << prep << reflection.control(q[2]), q)
    (gate,) = reflection.flatten()
    want = embed(gate.matrix(), [3, 0], [2], 4, order=LSB_FIRST) @ before
    np.testing.assert_allclose(machine.get_qstate(), want, atol=1e-14)


_LARGE_RUN = textwrap.dedent("""
    import hashlib, numpy as np, verazara as vz
    m = vz.CPUQVM(); m.init_qvm(); q = m.qAlloc_many(17)
    prog = vz.QProg()
    for k in range(17):
        prog << vz.RY(q[k], 0.1 + 0.2 * k)
    prog << vz.U3(q[16], 0.3, 0.2, 0.1).control(q[0]) << vz.RZ(q[3], 0.4) << vz.T(q[9]).control([q[1], q[16]])
    prog << vz.RXX(q[0], q[16], 0.8) << vz.SWAP(q[2], q[15]).control(q[7]) << vz.H(q[0])
    m.prob_run_list(prog, [])
    print(hashlib.sha256(m.get_qstate().tobytes()).hexdigest())
""")


def _large_run_digest(threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", _LARGE_RUN], env=env, capture_output=True, text=True, check=True)
    return out.stdout.strip()


def test_large_state_gives_the_same_bytes_on_one_and_four_threads():
    assert _large_run_digest(1) == _large_run_digest(4)


def test_large_state_gate_matches_a_numpy_pass(machine):
    n, t, c = 17, 6, 16  # the control is the top bit
    q = machine.qAlloc_many(n)
    prep = vz.QProg()
    for k in range(n):
        prep << vz.RY(q[k], 0.2 + 0.1 * k) << vz.RZ(q[k], 0.3 * k)
    machine.prob_run_list(prep, [])
    state = machine.get_qstate()
    gate = vz.U3(q[t], 0.5, 1.5, -0.7).control(q[c])
    machine.prob_run_list(vz.QProg() << prep << gate, [])
    view = state.reshape(2, 1 << (c - t - 1), 2, 1 << t).copy()  # axes: control, middle, target, low
    view[1] = np.einsum("ij,mjl->mil", gate.matrix(), view[1])
    np.testing.assert_allclose(machine.get_qstate(), view.reshape(-1), atol=1e-14)


def test_bulk_and_op_by_op_lowering_give_the_same_state(machine):
    q = machine.qAlloc_many(3)
    angle = vz.var(0.45)
    inner = vz.GateCircuit() << vz.H(q[2]) << vz.CNOT(q[2], q[0])
    plain = vz.QProg() << vz.RY(q[0], 0.45) << inner << vz.RXX(q[1], q[2], 0.3).control(q[0])
    with_var = vz.QProg() << vz.RY(q[0], angle) << inner << vz.RXX(q[1], q[2], 0.3).control(q[0])
    assert plain._plain_gates() is not None and with_var._plain_gates() is None
    machine.prob_run_list(plain, q)
    bulk = machine.get_qstate()
    machine.prob_run_list(with_var, q)
    np.testing.assert_array_equal(machine.get_qstate(), bulk)


def test_control_set_on_a_held_snapshot_is_honoured(machine):
    q = machine.qAlloc_many(2)
    host = vz.QProg() << (vz.GateCircuit() << vz.X(q[1]))
    host.children()[0].set_control(q[0])
    assert machine.prob_run_list(host, q[1]) == [1.0, 0.0]


def test_freed_qubit_in_a_plain_program_is_refused(machine):
    q = machine.qAlloc_many(2)
    prog = vz.QProg() << vz.H(q[0]) << vz.CNOT(q[0], q[1])
    machine.qFree(q[1])
    with pytest.raises(ValueError, match="not a live qubit"):
        machine.get_expectation(prog, vz.PauliOperator("Z0"), [q[0]])


@pytest.mark.parametrize("fn,names", [
    (vz.H, ["q"]), (vz.T, ["q"]), (vz.RX, ["q", "theta"]), (vz.U1, ["q", "theta"]),
    (vz.U2, ["q", "phi", "lam"]), (vz.U3, ["q", "theta", "phi", "lam"]), (vz.CNOT, ["control", "target"]),
    (vz.CZ, ["a", "b"]), (vz.SWAP, ["a", "b"]), (vz.RXX, ["a", "b", "theta"]),
])
def test_gate_functions_keep_their_names_and_arguments(machine, fn, names):
    assert list(inspect.signature(fn).parameters) == names
    q = machine.qAlloc_many(2)
    values = {"q": q[0], "a": q[0], "control": q[0], "b": q[1], "target": q[1], "theta": 0.25, "phi": 0.5, "lam": 1.0}
    gate = fn(**{k: values[k] for k in names})
    assert gate.name == fn.__name__ and gate.params == tuple(values[k] for k in names if k in ("theta", "phi", "lam"))


@pytest.mark.parametrize("readout", [
    lambda m, prog, qs: m.prob_run_list(prog, qs),
    lambda m, prog, qs: m.get_expectation(prog, vz.PauliOperator("Z0"), qs),
    lambda m, prog, qs: (m.prob_run_list(prog, []), m.get_prob_list(qs)),
], ids=["prob_run_list", "get_expectation", "get_prob_list"])
def test_readout_qubits_must_be_live_and_distinct(machine, readout):
    q = machine.qAlloc_many(3)
    prog = vz.QProg() << vz.H(q[0])
    with pytest.raises(ValueError, match="listed twice"):
        readout(machine, prog, [q[1], q[0], q[1]])
    machine.qFree(q[2])
    with pytest.raises(ValueError, match="not a live qubit"):
        readout(machine, prog, [q[0], q[2]])
    # an untouched qubit reads as |0>
    assert machine.prob_run_list(prog, [q[1], q[0]]) == pytest.approx([0.5, 0, 0.5, 0])
