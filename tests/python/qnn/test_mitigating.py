import importlib
from types import SimpleNamespace

import bson
import numpy as np
import pytest
import verazara as pm

from zazezad.qnn import mitigating
from zazezad.qnn import pm_op_wrapper as pw
from zazezad.qnn.mitigating import _divmod, _parse_tape_to_run_qcir, _polyfit, global_fold, poly_extrapolate, \
    zne_with_poly_extrapolate
from zazezad.qnn.pm_op_wrapper import CNOT, EXP, H, ProbsMeasure, QuantumMeasure, QuantumTape, RX, RY, RZ, S, T, \
    qnode
from zazezad.utils.utils import default_noise_config


def machine(n=2, noisy=False):
    m = pm.NoiseQVM() if noisy else pm.CPUQVM()
    m.init_qvm()
    return m, m.qAlloc_many(n)


def mixed_circuit(x, qlists, m):
    prog = pm.QProg()
    for gate in (H()(qlists, 0), S()(qlists, 1), T()(qlists, 0), CNOT()(qlists, [0, 1]), RX()(qlists, 0, x),
                 RY()(qlists, 1, 2 * x), RZ()(qlists, 0, -x)):
        prog.insert(gate)
    return ProbsMeasure()([0, 1], prog, m, qlists)


def three_gates(x, qlists, m):
    prog = pm.QProg()
    prog.insert(RX()(qlists, 0, x)).insert(RY()(qlists, 0, x)).insert(RZ()(qlists, 0, x))
    return QuantumMeasure()([0], prog, m, qlists, 10)


def recorded(f, n=2, x=0.4):
    m, q = machine(n)
    node = qnode()(f)
    node(x, q, m)
    return node, m, q


# ---- folding

@pytest.mark.parametrize("a, expected", [((3, 2), (1, 1)), ((1.5, 2), (0, 1)), ((-0.5, 2), (-1, 1)),
                                         ((0, 2), (0, 0)), ((5, 2), (2, 1))])
def test_divmod(a, expected):
    assert _divmod(*a) == expected and all(type(v) is int for v in _divmod(*a))


@pytest.mark.parametrize("s, gates", [(1, 3), (2, 7), (3, 9), (4, 13), (5, 15), (6, 19), (2.5, 7), (3.7, 9)])
def test_fold_sizes(s, gates):
    node, _, _ = recorded(three_gates, 1)
    folded = global_fold(node, s)
    assert len(folded.operations) == gates
    assert [r["name"] for r in folded._queue.values()][-1] == "QuantumMeasure"


@pytest.mark.parametrize("s, whole", [(1.5, 1), (1.9, 1), (2.5, 2), (2.9, 2), (3.7, 3), (4.2, 4)])
def test_a_factor_that_is_not_whole_folds_like_its_whole_part(s, whole):
    node, _, _ = recorded(mixed_circuit)
    assert [r["name"] for r in global_fold(node, s)._queue.values()] == \
        [r["name"] for r in global_fold(node, whole)._queue.values()]


def test_fold_of_scale_four_in_order():
    node, _, _ = recorded(three_gates, 1)
    names = [r["name"] for r in global_fold(node, 4)._queue.values()]
    assert names == ["RX", "RY", "RZ", "RZ_H", "RY_H", "RX_H", "RX", "RY", "RZ", "RZ_H", "RY_H", "RY", "RZ",
                     "QuantumMeasure"]


def gate_circuit(n_gates):
    def f(x, qlists, m):
        prog = pm.QProg()
        for _ in range(n_gates):
            prog.insert(RX()(qlists, 0, x))
        return EXP()(m, "Z0", prog, qlists, [0])
    return f


@pytest.mark.parametrize("n_ops, folded", [(1, 0), (2, 1), (3, 2), (4, 2), (5, 2), (6, 3), (7, 4), (8, 4), (9, 4),
                                            (10, 5), (11, 6)])
def test_partial_fold_rounds_halves_to_even(n_ops, folded):
    node, _, _ = recorded(gate_circuit(n_ops), 1)
    names = [r["name"] for r in global_fold(node, 2).operations.values()]
    assert names.count("RX_H") == folded and len(names) == n_ops + 2 * folded


def test_fold_keys_and_record_sharing():
    node, _, _ = recorded(three_gates, 1)
    first, second = global_fold(node, 3), global_fold(node, 3)
    recorded_keys = list(node.operations)
    keys = list(first._queue)
    assert keys[:3] == recorded_keys
    assert all(first._queue[k] is node.operations[k] for k in recorded_keys)
    fresh = keys[3:]
    assert all(isinstance(k, bson.ObjectId) for k in fresh)
    assert not set(fresh) & set(list(second._queue)[3:]) and not set(fresh) & set(recorded_keys)
    copy = first._queue[fresh[3]]
    assert copy == node.operations[recorded_keys[0]] and copy is not node.operations[recorded_keys[0]]
    copy["p"] = 99.0
    assert node.operations[recorded_keys[0]]["p"] == 0.4
    assert copy["idxs"] is node.operations[recorded_keys[0]]["idxs"]


def test_only_the_three_measurement_names_are_carried():
    node, _, _ = recorded(three_gates, 1)
    queue = node.tape._queue.copy()
    queue["extra"] = {"name": "QuantumMeasure2", "idxs": [0]}
    tape = QuantumTape()
    tape._queue = queue
    names = [r["name"] for r in global_fold(SimpleNamespace(tape=tape, operations=node.operations), 1)._queue.values()]
    assert names == ["RX", "RY", "RZ", "QuantumMeasure"]


@pytest.mark.parametrize("s", [1, 2, 3, 4, 5, 6])
def test_folded_circuits_keep_the_ideal_value(s):
    node, m, q = recorded(mixed_circuit)
    expected = node(0.4, q, m)
    got = _parse_tape_to_run_qcir(global_fold(node, s), q, m)
    np.testing.assert_allclose(got, expected, atol=1e-12)


# ---- replay

def test_replay_runs_every_measurement_and_returns_the_last():
    m, q = machine(2)
    tape = QuantumTape()
    tape._queue[1] = {"name": "H", "idxs": [0]}
    tape._queue[2] = {"name": "ProbsMeasure", "idxs": [0, 1]}
    tape._queue[3] = {"name": "RX", "idxs": [1], "p": np.pi}
    tape._queue[4] = {"name": "get_expectation", "idxs": [0, 1], "pauli_str": "Z1"}
    before = m.run_count
    assert _parse_tape_to_run_qcir(tape, q, m) == pytest.approx(-1.0)
    assert m.run_count - before == 2


def test_replay_records_nothing_into_an_active_tape():
    m, q = machine(1)
    node, _, _ = recorded(three_gates, 1)
    with QuantumTape() as outer:
        _parse_tape_to_run_qcir(global_fold(node, 2), q, m)
    assert len(outer._queue) == 0


def test_replay_without_measurement_is_refused_before_running():
    m, q = machine(1)
    tape = QuantumTape()
    tape._queue[1] = {"name": "H", "idxs": [0]}
    before = m.run_count
    with pytest.raises(ValueError, match="holds no measurement"):
        _parse_tape_to_run_qcir(tape, q, m)
    with pytest.raises(ValueError, match="holds no measurement"):
        _parse_tape_to_run_qcir(QuantumTape(), q, m)
    assert m.run_count == before


def test_replay_leaves_the_tape_unchanged():
    node, m, q = recorded(mixed_circuit)
    folded = global_fold(node, 2)
    snapshot = [(k, dict(r)) for k, r in folded._queue.items()]
    _parse_tape_to_run_qcir(folded, q, m)
    assert [(k, dict(r)) for k, r in folded._queue.items()] == snapshot


# ---- fit

@pytest.mark.parametrize("x, y, order, coeff", [
    ([1, 2, 3], [0.9, 0.8, 0.7], 1, [-0.1, 1.0]), ([1, 2, 3], [1, 4, 9], 2, [1, 0, 0]), ([1, 2, 3], [1, 2, 6], 0, [3])])
def test_polyfit(x, y, order, coeff):
    np.testing.assert_allclose(_polyfit(x, y, order), coeff, atol=1e-12)


def test_poly_extrapolate_values():
    s = [1, 2, 3, 4, 5, 6]
    assert poly_extrapolate(s, [0.9 ** k for k in s], 2) == pytest.approx(0.9963135, abs=1e-7)
    np.testing.assert_allclose(poly_extrapolate([1, 2, 3], [[1, 0], [2, 1], [3, 2]], 1), [0, -1], atol=1e-12)
    assert poly_extrapolate([1, 1, 1], [1.0, 1.0, 1.0], 2) == pytest.approx(1 / 3)  # minimum-norm, no error


# ---- entry and module

def noisy_machine():
    m, q = machine(1, noisy=True)
    default_noise_config(m, q)
    return m, q


def rotations(x, qlists, m):
    prog = pm.QProg()
    prog.insert(RY()(qlists, 0, x)).insert(RX()(qlists, 0, x)).insert(RZ()(qlists, 0, x))
    return EXP()(m, "Z0", prog, qlists, [0])


def test_zero_noise_extrapolation_end_to_end():
    ideal, iq = machine(1)
    node = qnode()(rotations)
    assert node(0.3, iq, ideal) == pytest.approx(0.912668, abs=1e-6)
    noisy, nq = noisy_machine()
    assert qnode()(rotations)(0.3, nq, noisy) == pytest.approx(0.858996, abs=1e-6)
    corrected = zne_with_poly_extrapolate(node, [1, 2, 3, 4, 5, 6], nq, noisy, 2)
    assert corrected == pytest.approx(0.90942, abs=1e-4)
    assert zne_with_poly_extrapolate(node, [1, 2, 3, 4, 5, 6], nq, noisy, order=2) == corrected


def test_the_fit_takes_the_factors_given_and_the_folds_their_whole_parts():
    noisy, nq = noisy_machine()
    node = qnode()(rotations)
    node(0.3, nq, noisy)
    given = [1.5, 2.5, 3.5]
    folded = [_parse_tape_to_run_qcir(global_fold(node, s), nq, noisy) for s in (1, 2, 3)]
    corrected = zne_with_poly_extrapolate(node, given, nq, noisy, 2)
    assert corrected == pytest.approx(poly_extrapolate(given, folded, 2), abs=1e-12)
    assert abs(corrected - zne_with_poly_extrapolate(node, [1, 2, 3], nq, noisy, 2)) > 1e-3


def test_docstring_example_runs_and_bits_are_returned(capsys):
    example = mitigating.zne_with_poly_extrapolate.__doc__.split("Example::")[1]
    code = "\n".join(line[8:] for line in example.splitlines())
    exec(compile(code, "<docstring>", "exec"), {})
    assert "corrected" in capsys.readouterr().out
    noisy, nq = noisy_machine()

    def shots(x, qlists, m):
        prog = pm.QProg()
        prog.insert(RX()(qlists, 0, x))
        return QuantumMeasure()([0], prog, m, qlists, 4)

    node = qnode()(shots)
    node(0.3, nq, noisy)
    for _ in range(300):  # every shot run returns its classical bits
        _parse_tape_to_run_qcir(global_fold(node, 1), nq, noisy)
    assert noisy.allocated_cbit_count() == 0


def test_noise_config_matches_a_bit_flip_density_matrix():
    m, q = machine(2, noisy=True)
    default_noise_config(m, q)
    prog = pm.QProg() << pm.X(q[0]) << pm.CNOT(q[0], q[1])
    rho = np.zeros((4, 4))
    rho[0, 0] = 1

    def flip(rho, qubit, p=0.01):
        x = np.kron(np.eye(2), np.array([[0, 1], [1, 0]])) if qubit == 0 else np.kron(np.array([[0, 1], [1, 0]]), np.eye(2))
        return (1 - p) * rho + p * x @ rho @ x

    x0 = np.kron(np.eye(2), np.array([[0, 1], [1, 0]]))
    rho = flip(x0 @ rho @ x0, 0)
    cnot = np.array([[1, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0]])
    rho = cnot @ rho @ cnot.T
    rho = flip(flip(rho, 0), 1)
    m.directly_run(prog)
    np.testing.assert_allclose(m.get_density_matrix(), rho, atol=1e-12)


def test_module_bindings_and_lazy_package_name():
    names = list(vars(mitigating))
    order = ["pm", "np", "bson", "OrderedDict", "_gate_impls", "PM_1BIT_NONVQC_GATES", "PM_2BIT_NONVQC_GATES",
             "PM_1BIT_VQC_GATES", "PM_MEASURE", "pm_wrap", "expval", "QuantumTape", "QueuingManager", "_divmod",
             "global_fold", "_parse_tape_to_run_qcir", "zne_with_poly_extrapolate", "poly_extrapolate", "_polyfit"]
    assert [n for n in names if n in order] == order
    assert mitigating.__doc__ is None and mitigating.pm_wrap is pw
    from zazezad.qnn import zne_with_poly_extrapolate as lazy
    assert lazy is zne_with_poly_extrapolate


def test_shadow_tomography_module_is_empty():
    module = importlib.import_module("zazezad.qnn.shadow_tomography")
    assert importlib.import_module("zazezad.qnn.shadow_tomography") is module
    assert [n for n in vars(module) if not n.startswith("__")] == [] and module.__doc__ is None


# ---- the tape module

def test_tape_module_records_per_call_and_resolves_inverses():
    m, q = machine(2)
    node = qnode()(mixed_circuit)
    node(0.1, q, m)
    first = node.tape
    node(0.2, q, m)
    assert node.tape is not first
    assert [r["name"] for r in node.operations.values()] == ["H", "S", "T", "CNOT", "RX", "RY", "RZ"]
    assert list(node.tape._queue.values())[-1]["name"] == "ProbsMeasure"
    assert "S_H" in pw.PM_1BIT_NONVQC_GATES and "CNOT_H" in pw.PM_2BIT_NONVQC_GATES and "RX_H" in pw.PM_1BIT_VQC_GATES
    assert set(pw.PM_MEASURE) == {"get_expectation", "QuantumMeasure", "ProbsMeasure"}
    for name in ("S", "T", "H"):
        prog = pm.QProg() << pw._gate_impls[name](q, [0]) << pw._gate_impls[name + "_H"](q, [0])
        assert m.prob_run_list(prog, [q[0]], -1) == pytest.approx([1, 0])
    prog = pm.QProg() << pw._gate_impls["RY"](q, 0, 0.7) << pw._gate_impls["RY_H"](q, 0, 0.7)
    assert m.prob_run_list(prog, [q[0]], -1) == pytest.approx([1, 0])
    with pw.QueuingManager.stop_recording():
        with QuantumTape() as tape:
            RX()(q, 0, 0.5)
    assert len(tape._queue) == 0


def test_tape_measurement_call_forms():
    m, q = machine(2)
    prog = pm.QProg() << pm.X(q[1])
    assert EXP()(m, "Z1", prog, q, [0, 1]) == pytest.approx(-1.0)
    assert QuantumMeasure()([1], prog, m, q, 8) == [0, 8]
    assert ProbsMeasure()([0, 1], prog, m, q) == pytest.approx([0, 0, 1, 0])
