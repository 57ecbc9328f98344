"""The small helper modules: layer utilities, measurement, simulator constants, qsvm input."""
import numpy as np
import pytest

from zazezad.qnn.measure import ProbsMeasure, QuantumMeasure, expval, generate_basis_states, unique_wires
from zazezad.qnn.qsvm.data_process import input_normalize
from zazezad.qnn.vqc import utils as vqc_utils
from zazezad.utils import utils as zu


def test_generate_basis_states_and_unique_wires():
    np.testing.assert_array_equal(generate_basis_states(2), [[0, 0], [0, 1], [1, 0], [1, 1]])
    assert generate_basis_states(3)[6].tolist() == [1, 1, 0]
    assert unique_wires([2, 0], [0, 1, 2, 3]) == [1, 3]


@pytest.mark.parametrize("args,expected", [((5, 2, 2, 0), 2), ((28, 5, 1, 0), 24), ((7, 3, 2, 1), 4)])
def test_get_conv_outsize(args, expected):
    assert zu.get_conv_outsize(*args) == expected


def test_pair_and_unwrap_padding():
    assert zu.pair(3) == (3, 3) and zu.pair([1, 2]) == (1, 2)
    with pytest.raises(ValueError):
        zu.pair((1, 2, 3))
    a = np.arange(2 * 5 * 6).reshape(2, 5, 6)
    assert zu.unwrap_padding(a, (1, 2)).shape == (2, 3, 2)
    assert zu.unwrap_padding(a, (0, 0)).shape == a.shape


@pytest.mark.parametrize("arr,shape", [(np.array(2.0), (1,)), (np.zeros(3), (3,)), (np.zeros((1, 4)), (4,)),
                                       (np.zeros((2, 4)), (2, 4))])
def test_validate_compatible_input(arr, shape):
    assert zu.validate_compatible_input(arr).shape == shape


def test_validate_compatible_input_refuses_3d():
    with pytest.raises(ValueError):
        zu.validate_compatible_input(np.zeros((1, 2, 3)))


@pytest.mark.parametrize("results,batched,shape", [([1.0], False, (1, 1)), ([1.0, 2.0], True, (2, 1)),
                                                   ([1.0, 2.0], False, (1, 2)), (1.0, True, (1, 1)),
                                                   ([[1, 2]], True, (1, 2))])
def test_validate_compatible_output(results, batched, shape):
    assert zu.validate_compatible_output(results, batched).shape == shape


def test_validate_compatible_grad():
    from zazezad.tensor import QTensor
    assert zu.validate_compatible_grad(QTensor(np.zeros(3))).shape == (1, 3)
    assert zu.validate_compatible_grad(QTensor(np.zeros((2, 3, 4))).data).shape == (2, 12)
    assert zu.validate_compatible_grad(np.zeros((2, 3))).shape == (2, 3)


def test_symbol_helpers():
    class C:
        param_symbols = ["a"]
        input_symbols = ["x0"]
    assert zu.get_circuit_symbols(C()) == (["a"], ["x0"])
    assert zu.bind_cirq_symbol(None, ["a"]) == {}
    assert zu.bind_cirq_symbol(np.array([[1, 2]]), ["a", "b"]) == {"a": 1, "b": 2}
    assert zu.merge_cirq_paramsolver({"a": 1}, {"b": 2}) == {"a": 1, "b": 2}


def test_vqc_constants():
    from zazezad import dtype
    assert vqc_utils.C_DTYPE is dtype.kcomplex64 and vqc_utils.Z_DTYPE is dtype.kcomplex128
    assert (vqc_utils.F_DTYPE, vqc_utils.D_DTYPE) == (6, 7)
    assert vqc_utils.INV_SQRT2 == 1 / np.sqrt(2)


def test_vqc_paulisum_parse():
    obs = {"wires": [0, 2, 3], "observables": ["X", "Y", "Z"], "coefficient": [1, .5, .4]}
    parsed = vqc_utils.vqc_paulisum_str_parse(obs, 4)
    assert parsed["coeff_ordered"] == [1, 0, 0.5, 0.4]
    assert vqc_utils.vqc_paulisum_str_parse(parsed, 4) is parsed
    assert vqc_utils.vqc_paulisum_str_parse({"wires": [1], "observables": ["I"], "coefficient": [2]}, 2)[
        "observables"] == ["i"]


@pytest.mark.parametrize("obs", [
    {"wires": [4], "observables": ["X"], "coefficient": [1]},
    {"wires": [0, 1], "observables": ["X"], "coefficient": [1, 2]},
    {"wires": [1, 1], "observables": ["X", "Z"], "coefficient": [1, 2]},
])
def test_vqc_paulisum_parse_errors(obs):
    with pytest.raises(ValueError):
        vqc_utils.vqc_paulisum_str_parse(obs, 4)


def test_morvex_paulisum_parse():
    parsed = vqc_utils.morvex_paulisum_str_parse({"X0": 0.23, "Z1": -1}, 3)
    assert parsed["observables"] == ["x", "z"] and parsed["coeff_ordered"] == [0.23, -1, 0]
    with pytest.raises(ValueError):
        vqc_utils.morvex_paulisum_str_parse({"X0 Z1": 1}, 3)


def test_input_normalize():
    rows, norms = input_normalize([[3, 4], [0, 0]])
    assert rows.tolist() == [[0.6, 0.8], [0, 0]] and norms.tolist() == [5, 0]


verazara = pytest.importorskip("verazara")


@pytest.fixture
def machine():
    m = verazara.CPUQVM()
    m.init_qvm()
    return m


def test_expval_and_probabilities(machine):
    q = machine.qAlloc_many(2)
    prog = verazara.QProg() << verazara.X(q[1]) << verazara.H(q[0])
    assert expval(machine, prog, {"Z1": 2, "": 0.5, "X0": -1}, q) == pytest.approx(-2 + 0.5 - 1)
    assert ProbsMeasure([1], prog, machine, q) == pytest.approx([0, 1])
    assert ProbsMeasure([0, 1], prog, machine, q) == pytest.approx([0, 0, 0.5, 0.5])
    freq = QuantumMeasure([1, 0], prog, machine, q, shots=200)
    assert len(freq) == 4 and sum(freq) == pytest.approx(1) and freq[1] + freq[3] == pytest.approx(1)


def test_tape_records_gates_and_measurements_and_replays(machine):
    import zazezad.qnn.pm_op_wrapper as pm_wrap
    from zazezad.qnn.pm_op_wrapper import (_gate_impls, PM_1BIT_NONVQC_GATES, PM_2BIT_NONVQC_GATES,
                                           PM_1BIT_VQC_GATES, PM_MEASURE, QuantumTape, QueuingManager)

    @pm_wrap.qnode()
    def circuit(x, qlists, m):
        prog = verazara.QProg()
        prog << pm_wrap.H()(qlists, 0) << pm_wrap.RY()(qlists, 1, x) << pm_wrap.CNOT()(qlists, [0, 1])
        with QueuingManager.stop_recording():
            prog << pm_wrap.X()(qlists, 1) << pm_wrap.X()(qlists, 1)
        return pm_wrap.EXP()(m, "Z1", prog, qlists, [0, 1])

    q = machine.qAlloc_many(2)
    value = circuit(0.3, q, machine)
    ops = list(circuit.operations.values())
    assert [r["name"] for r in ops] == ["H", "RY", "CNOT"]
    assert ops[1] == {"name": "RY", "idxs": [1], "p": 0.3}
    assert [r["name"] for r in circuit.tape._queue.values()][-1] == "get_expectation"
    assert isinstance(circuit.operations.copy(), dict)

    replay = verazara.QProg()
    for r in ops:
        if r["name"] in PM_1BIT_VQC_GATES:
            replay << _gate_impls[r["name"]](q, r["idxs"][0], r["p"])
        else:
            assert r["name"] in PM_1BIT_NONVQC_GATES or r["name"] in PM_2BIT_NONVQC_GATES
            replay << _gate_impls[r["name"]](q, r["idxs"])
    assert expval(machine, replay, {"Z1": 1}, q) == pytest.approx(value)
    # A gate followed by its "_H" inverse is the identity.
    undo = (verazara.QProg() << _gate_impls["RY"](q, 1, 0.3) << _gate_impls["RY_H"](q, 1, 0.3)
            << _gate_impls["H"](q, [0]) << _gate_impls["S"](q, [0]) << _gate_impls["S_H"](q, [0]))
    assert expval(machine, undo, {"Z1": 1, "X0": 1}, q) == pytest.approx(2.0)
    assert "get_expectation" in PM_MEASURE

    with QuantumTape() as tape:
        counts = pm_wrap.QuantumMeasure()([1], verazara.QProg() << verazara.X(q[1]), machine, q, 20)
        probs = pm_wrap.ProbsMeasure()([0], verazara.QProg(), machine, q)
    assert counts == [0, 20] and probs == pytest.approx([1, 0])
    assert [r["name"] for r in tape._queue.values()] == ["QuantumMeasure", "ProbsMeasure"]


@pytest.fixture
def noisy_machine():
    m = verazara.NoiseQVM()
    m.init_qvm()
    return m


@pytest.mark.parametrize("gate, operands, noisy", [
    ("CNOT", (0, 1), True),
    ("CNOT", (1, 0), True),   # both orders of a listed pair
    ("CNOT", (0, 2), False),  # q2 is not listed
    ("X", (0,), True),
    ("RY", (1,), True),
    ("X", (2,), False),
])
def test_default_noise_config_covers_listed_qubits_and_their_pairs(noisy_machine, gate, operands, noisy):
    q = noisy_machine.qAlloc_many(3)
    zu.default_noise_config(noisy_machine, q[:2])
    args = [q[i] for i in operands] + ([0.0] if gate == "RY" else [])
    probs = noisy_machine.prob_run_list(verazara.QProg() << getattr(verazara, gate)(*args), q)
    assert (max(probs) < 1 - 1e-9) == noisy


@pytest.mark.parametrize("positions, shots, error", [
    ([0, 1], 5, None),
    ([0, 5], 5, IndexError),   # a position outside the qubit list
    ([0], -1, ValueError),     # the machine refuses the shot count
])
def test_measured_runs_give_their_classical_bits_back(machine, positions, shots, error):
    q = machine.qAlloc_many(2)
    prog = verazara.QProg() << verazara.X(q[1])
    before = machine.allocated_cbit_count()
    if error is None:
        assert QuantumMeasure(positions, prog, machine, q, shots=shots) == [0, 0, 1, 0]
    else:
        with pytest.raises(error):
            QuantumMeasure(positions, prog, machine, q, shots=shots)
    assert machine.allocated_cbit_count() == before
