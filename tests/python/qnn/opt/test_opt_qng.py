import gc

import numpy as np
import pytest
import scipy.linalg

import verazara as pm
from zazezad.dtype import kfloat32
from zazezad.qnn import opt as opt_module
from zazezad.qnn.opt import (QNG, apply_grad, block_diag, diag, get_metric_tensor, get_var_grad,
                             insert_pauli_for_mt, marginal_prob, pm_math_cov_matrix, valid_input,
                             verazara_config_wrapper)
from zazezad.tensor import QTensor


def constant_layer(prob):
    calls = []

    def layer(config, params, types, bits, wires):
        calls.append((config, params, types, bits, wires))
        return prob
    layer.calls = calls
    return layer


# ---- metric tensor

@pytest.mark.parametrize("prob, block", [
    ([0.5, 0.5], [[0.25]]),
    ([1.0, 0.0], [[0.0]]),
    ([0.6, 0.6], [[0.3]]),
    ([0.0, 1.0], [[0.0]]),
    ([0.75, 0.25], [[0.25 * (1 - 0.25)]]),
])
def test_one_gate_block(prob, block):
    mt = get_metric_tensor("cfg", np.array([0.1]), [["RX"]], [[0]], [constant_layer(prob)], [0])
    assert isinstance(mt, QTensor)
    np.testing.assert_allclose(mt.to_numpy(), block, atol=1e-15)


def test_two_layers_give_a_diagonal_matrix_in_gate_order():
    # Qubit q is the most significant bit first: the 8-entry vector is indexed [q0, q1, q2].
    p0 = np.zeros(8)
    p0[0b000], p0[0b010] = 0.5, 0.5           # q0 definite, q1 even, q2 definite
    p1 = np.zeros(8)
    p1[0b000], p1[0b001] = 0.9, 0.1           # q2: P(0) = 0.9
    layers = [constant_layer(p0), constant_layer(p1)]
    params = np.array([0.1, 0.2, 0.3])
    types, bits = [["RZ", "RY"], ["RX"]], [[0, 1], [2]]
    mt = get_metric_tensor("cfg", params, types, bits, layers, [0, 1, 2]).to_numpy()
    expected = np.diag([0.0, 0.25, 0.25 * (1 - 0.8 ** 2)])
    np.testing.assert_allclose(mt, expected, atol=1e-15)
    for l, layer in enumerate(layers):
        (config, seen_params, seen_types, seen_bits, wires), = layer.calls
        assert config == "cfg" and seen_params is params and wires == [0, 1, 2]
        assert seen_types is types[l] and seen_bits is bits[l]


@pytest.mark.parametrize("name", ["CZ", "rx", "H"])
def test_unknown_gate_names_raise_after_every_layer_ran(name):
    layers = [constant_layer([0.5, 0.5]), constant_layer([0.5, 0.5])]
    with pytest.raises(ValueError, match="^Only support RX RY RZ$"):
        get_metric_tensor(None, np.zeros(2), [["RX"], [name]], [[0], [0]], layers, [0])
    assert [len(layer.calls) for layer in layers] == [1, 1]


def test_metric_tensor_misuse():
    layer = constant_layer([0.5, 0.5])
    with pytest.raises(Exception):
        get_metric_tensor(None, np.zeros(1), [], [], [layer], [0])
    assert layer.calls == []
    with pytest.raises(IndexError):
        get_metric_tensor(None, np.zeros(2), [["RX", "RY"]], [[0]], [layer], [0])
    with pytest.raises(AttributeError):
        get_metric_tensor(None, [0.1], [["RX"]], [[0]], [layer], [0])


@pytest.mark.parametrize("on_gpu", [False, True])
def test_metric_tensor_converts_tensor_parameters_for_the_layers(on_gpu, request):
    gpu_or_host = request.getfixturevalue("gpu") if on_gpu else 0
    layer = constant_layer([0.5, 0.5])
    params = QTensor([0.1, 0.2], device=gpu_or_host)
    get_metric_tensor(None, params, [["RX"]], [[0]], [layer], [0])
    seen = layer.calls[0][1]
    assert isinstance(seen, np.ndarray) and seen.tolist() == pytest.approx([0.1, 0.2])


@pytest.mark.parametrize("prob, axis, expected", [
    ([0.3, 0.7], 0, [0.3, 0.7]),
    ([0.3, 0.7], [5], [0.3, 0.7]),
    (np.arange(8.0), 0, [0 + 1 + 2 + 3, 4 + 5 + 6 + 7]),
    (np.arange(8.0), 2, [0 + 2 + 4 + 6, 1 + 3 + 5 + 7]),
    (np.arange(8.0), np.int64(1), [0 + 1 + 4 + 5, 2 + 3 + 6 + 7]),
    (np.arange(8.0), [2, 0], [0 + 2, 1 + 3, 4 + 6, 5 + 7]),
    (np.arange(8.0), [0, 2], [0 + 2, 1 + 3, 4 + 6, 5 + 7]),
    (np.arange(8.0).reshape(2, 4), [0, 1, 2], list(range(8))),
])
def test_marginal_prob(prob, axis, expected):
    assert marginal_prob(np.array(prob), axis).tolist() == expected


def test_cov_matrix_and_helpers():
    prob = np.zeros(4)
    prob[0b00], prob[0b11] = 0.5, 0.5
    np.testing.assert_allclose(pm_math_cov_matrix(prob, ["RX", "RZ"], [0, 1]), np.eye(2))
    assert diag([1, 2], k=1).tolist() == [[0, 1, 0], [0, 0, 2], [0, 0, 0]]
    assert diag(np.eye(2) * 3).tolist() == [3.0, 3.0]
    out = block_diag([np.array([1.0, 2.0]), np.array([[3.0, 4.0], [5.0, 6.0]])])
    assert out.tolist() == [[1, 2, 0, 0], [0, 0, 3, 4], [0, 0, 5, 6]]
    single = np.array([[1, 2]], dtype=np.int32)
    assert block_diag([single]).dtype == np.int32 and block_diag([single]) is not single
    with pytest.raises(ValueError):
        block_diag([np.zeros((1, 1, 1))])


def gate_lines(circuit):
    return [(op.name, [q.addr for q in op.qubits]) for op, _, _ in circuit.walk()]


def test_insert_pauli_for_mt():
    machine = pm.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(3)
    circuit = insert_pauli_for_mt(qubits, ["RX", "RY", "RZ"], [0, 1, 2])
    assert isinstance(circuit, pm.GateCircuit)
    assert gate_lines(circuit) == [("H", [0]), ("Z", [1]), ("S", [1]), ("H", [1])]
    assert gate_lines(insert_pauli_for_mt(qubits, ["RZ", "CZ"], [])) == []
    assert gate_lines(insert_pauli_for_mt(qubits, [], [])) == []
    assert insert_pauli_for_mt(qubits, ("RX",), [0]) is None
    assert insert_pauli_for_mt(qubits, "RX", [0]) is None


@pytest.mark.parametrize("axis_gate, before, expected_variance", [
    # The RX basis change measures X, the RY one measures Y.
    ("RX", [], 1.0),
    ("RX", [("H",)], 0.0),
    ("RY", [], 1.0),
    ("RY", [("H",), ("S",)], 0.0),
    ("RZ", [], 0.0),
    ("RZ", [("H",)], 1.0),
])
def test_basis_change_measures_the_generator(axis_gate, before, expected_variance):
    config = verazara_config_wrapper(1)
    q = config._qubits

    def layer(cfg, params, types, bits, wires):
        prog = pm.QProg()
        for (name,) in before:
            prog.insert(getattr(pm, name)(q[0]))
        prog.insert(insert_pauli_for_mt(cfg._qubits, types, bits))
        return cfg._machine.prob_run_list(prog, [q[w] for w in reversed(wires)])

    mt = get_metric_tensor(config, np.zeros(1), [[axis_gate]], [[0]], [layer], [0]).to_numpy()
    assert mt[0, 0] == pytest.approx(0.25 * expected_variance, abs=1e-12)


@pytest.mark.parametrize("reversed_wires, expected", [(True, [0.0, 0.25]), (False, [0.25, 0.0])])
def test_basis_order_of_the_layer_read_out(reversed_wires, expected):
    config = verazara_config_wrapper(2)
    q = config._qubits

    def layer(cfg, params, types, bits, wires):
        prog = pm.QProg()
        prog.insert(pm.RY(q[0], np.pi / 2))
        prog.insert(insert_pauli_for_mt(cfg._qubits, types, bits))
        order = reversed(wires) if reversed_wires else wires
        return cfg._machine.prob_run_list(prog, [q[w] for w in order])

    mt = get_metric_tensor(config, np.zeros(2), [["RX", "RX"]], [[0, 1]], [layer], [0, 1]).to_numpy()
    np.testing.assert_allclose(mt, np.diag(expected), atol=1e-12)


# ---- valid_input

def test_valid_input():
    arr = np.array([1.0, 2.0])
    assert valid_input(arr) is arr
    host = QTensor([1.0, 2.0])
    out = valid_input(host)
    assert isinstance(out, np.ndarray) and out.tolist() == [1.0, 2.0]
    out[0] = 9.0
    assert host.to_numpy().tolist() == [1.0, 2.0]
    with pytest.raises(AttributeError):
        valid_input([1.0, 2.0])


def test_valid_input_copies_a_gpu_tensor_to_the_host(gpu):
    device = QTensor([3.0, 4.0], device=gpu)
    assert valid_input(device).tolist() == [3.0, 4.0] and device.device == gpu


# ---- parameter-shift gradient

class Circuit:
    def __init__(self, fn):
        self.fn = fn
        self.calls = []

    def __call__(self, x, params, qubits, cbits, machine):
        self.calls.append((x, params.copy(), qubits, cbits, machine))
        return self.fn(params)


class Config:
    _qubits, _cubits, _machine = "qubits", "cbits", "machine"


@pytest.mark.parametrize("fn, expected", [
    (lambda w: float(np.sin(w[0]) * np.cos(w[1])), lambda w: [np.cos(w[0]) * np.cos(w[1]),
                                                             -np.sin(w[0]) * np.sin(w[1])]),
    (lambda w: [float(np.sin(w[0])), float(np.sin(w[1]))], lambda w: [np.cos(w[0]), np.cos(w[1])]),
    (lambda w: np.array([np.sin(w[0]), np.sin(w[0] + w[1])]),
     lambda w: [np.cos(w[0]) + np.cos(w[0] + w[1]), np.cos(w[0] + w[1])]),
    (lambda w: np.array(np.sin(w[1])), lambda w: [0.0, np.cos(w[1])]),
    (lambda w: np.float64(np.sin(w[1])), lambda w: [0.0, np.cos(w[1])]),
    (lambda w: 3, lambda w: [0.0, 0.0]),
])
def test_parameter_shift_gradient(fn, expected):
    w = np.array([0.3, -0.8])
    circuit = Circuit(fn)
    grad = get_var_grad(circuit, Config(), w, "x")
    np.testing.assert_allclose(grad, expected(w), atol=1e-12)
    assert w.tolist() == [0.3, -0.8] and len(circuit.calls) == 5
    shifts = [c[1] - w for c in circuit.calls]
    h = np.pi / 2
    np.testing.assert_allclose(shifts, [[0, 0], [h, 0], [-h, 0], [0, h], [0, -h]], atol=1e-15)
    assert all(c[0] == "x" and c[2:] == ("qubits", "cbits", "machine") for c in circuit.calls)


def test_gradient_of_a_tensor_parameter_is_a_tensor_and_float32_shifts_stay_float32():
    circuit = Circuit(lambda w: float(np.sin(w[0])))
    params = QTensor([0.5], dtype=kfloat32)
    grad = get_var_grad(circuit, Config(), params, None)
    assert isinstance(grad, QTensor) and grad.to_numpy().tolist() == pytest.approx([np.cos(0.5)], abs=1e-6)
    assert all(c[1].dtype == np.float32 for c in circuit.calls)
    assert circuit.calls[1][1][0] == np.float32(np.float32(0.5) + np.pi / 2)


@pytest.mark.parametrize("output", [(1.0, 2.0), QTensor([1.0]), np.float32(1.0), None])
def test_unsupported_output_fails_after_one_evaluation(output):
    circuit = Circuit(lambda w: output)
    with pytest.raises(UnboundLocalError, match="num_grad"):
        get_var_grad(circuit, Config(), np.array([0.1, 0.2]), None)
    assert len(circuit.calls) == 1


@pytest.mark.parametrize("params", [np.zeros((1, 2)), np.zeros((2, 2)), QTensor(np.zeros((1, 3)))])
def test_multi_dimensional_parameters_are_refused_before_any_evaluation(params):
    circuit = Circuit(lambda w: 0.0)
    with pytest.raises(ValueError, match="^parameters should be one dim.$"):
        get_var_grad(circuit, Config(), params, None)
    assert circuit.calls == []


# ---- the update

def test_apply_grad():
    args = np.array([1.0, 2.0])
    out = apply_grad(np.array([0.5, -1.0]), args, 0.1, np.eye(2))
    assert out.tolist() == pytest.approx([0.95, 2.1]) and out is not args and args.tolist() == [1.0, 2.0]
    out = apply_grad(QTensor([0.5, -1.0]), QTensor([1.0, 2.0]), 0.1, QTensor(np.diag([0.25, 0.5])))
    assert isinstance(out, np.ndarray) and out.tolist() == pytest.approx([0.8, 2.2])
    # Four extents [a, b, a, b] act as an (a*b) x (a*b) matrix.
    mt = (2 * np.eye(4)).reshape(2, 2, 2, 2)
    out = apply_grad(np.ones((2, 2)), np.zeros((2, 2)), 1.0, mt)
    assert out.shape == (2, 2) and out.tolist() == [[-0.5, -0.5], [-0.5, -0.5]]
    same = apply_grad(np.array([3.0]), np.array([1.0]), 0, np.eye(1))
    assert same.tolist() == [1.0]
    with pytest.raises(scipy.linalg.LinAlgError):
        apply_grad(np.array([1.0, 1.0]), np.zeros(2), 0.1, np.diag([0.25, 0.0]))
    with pytest.raises(ValueError):
        apply_grad(np.array([1.0, 1.0]), np.zeros(2), 0.1, np.eye(3))


# ---- QNG with the SDK stand-in

def rotation_layer_setup(gates):
    """One layer of RX/RY gates on distinct qubits acting on |0...0>."""
    n = len(gates)
    config = verazara_config_wrapper(n)

    def circuit(x, params, qubits, cbits, machine):
        prog = pm.QProg()
        for i, name in enumerate(gates):
            prog.insert(getattr(pm, name)(qubits[i], float(params[i])))
        text = " ".join("Z%d" % i for i in range(n))
        return machine.get_expectation(prog, pm.PauliOperator(text), qubits)

    def layer(cfg, params, types, bits, wires):
        prog = pm.QProg()
        prog.insert(insert_pauli_for_mt(cfg._qubits, types, bits))
        return cfg._machine.prob_run_list(prog, [cfg._qubits[w] for w in reversed(wires)])

    opt = QNG(config, circuit, 0.1, [list(gates)], [list(range(n))], [layer], list(range(n)))
    return opt, config


def test_single_layer_metric_is_a_quarter_identity():
    opt, config = rotation_layer_setup(["RX", "RY", "RX"])
    args = np.array([0.3, 0.5, -0.2])
    mt = get_metric_tensor(config, args, opt._target_gate_type_lists, opt._target_gate_bits_lists,
                           opt._qcir_lists, opt._wires).to_numpy()
    np.testing.assert_allclose(mt, 0.25 * np.eye(3), atol=1e-12)
    grad = get_var_grad(opt._circuit, config, args, None)
    np.testing.assert_allclose(opt.step(None, args), args - 4 * 0.1 * grad, atol=1e-12)
    assert args.tolist() == [0.3, 0.5, -0.2]


def test_rz_on_zero_state_makes_the_step_fail_with_the_solver_error():
    opt, config = rotation_layer_setup(["RX"])
    opt._target_gate_type_lists = [["RZ"]]
    with pytest.raises(scipy.linalg.LinAlgError):
        opt.step(None, np.array([0.3]))


def test_step_order_and_tensor_parameters():
    order = []

    def circuit(x, params, qubits, cbits, machine):
        order.append(("circuit", x))
        return float(np.sin(params[0]))

    def layer(config, params, types, bits, wires):
        order.append(("layer",))
        return [0.5, 0.5]

    opt = QNG(Config(), circuit, 0.0, [["RX"]], [[0]], [layer], [0])
    assert opt.stepsize == 0.0 and opt._wires == [0] and opt._config.__class__ is Config
    param = QTensor([0.7])
    out = opt.step("x", param)
    assert isinstance(out, np.ndarray) and out.tolist() == pytest.approx([0.7])
    assert param.to_numpy().tolist() == pytest.approx([0.7])
    assert order == [("circuit", "x")] * 3 + [("layer",)]


def one_qubit_qng():
    config = verazara_config_wrapper(1)
    seen = []

    def circuit(x, params, qubits, cbits, machine):
        prog = pm.QProg()
        prog.insert(pm.RX(qubits[0], float(params[0])))
        prog.insert(pm.RY(qubits[0], float(params[1])))
        return machine.get_expectation(prog, pm.PauliOperator("Z0"), qubits)

    def layer0(cfg, params, types, bits, wires):
        prog = pm.QProg()
        prog.insert(insert_pauli_for_mt(cfg._qubits, types, bits))
        return cfg._machine.prob_run_list(prog, [cfg._qubits[w] for w in reversed(wires)])

    def layer1(cfg, params, types, bits, wires):
        seen.append(params.copy())
        prog = pm.QProg()
        prog.insert(pm.RX(cfg._qubits[0], float(params[0])))
        prog.insert(insert_pauli_for_mt(cfg._qubits, types, bits))
        return cfg._machine.prob_run_list(prog, [cfg._qubits[w] for w in reversed(wires)])

    return QNG(config, circuit, 0.05, [["RX"], ["RY"]], [[0], [0]], [layer0, layer1], [0]), config


def test_qng_trains_and_plain_descent_lags_behind():
    opt, config = one_qubit_qng()
    params = np.array([0.4, 0.3])
    for _ in range(30):
        mt = get_metric_tensor(config, params, opt._target_gate_type_lists, opt._target_gate_bits_lists,
                               opt._qcir_lists, opt._wires).to_numpy()
        np.testing.assert_allclose(mt, np.diag([0.25, 0.25 * np.cos(params[0]) ** 2]), atol=1e-12)
        params = opt.step(None, params)
    cost = opt._circuit(None, params, config._qubits, config._cubits, config._machine)
    assert cost < -0.999

    plain = np.array([0.4, 0.3])
    for _ in range(30):
        grad = get_var_grad(opt._circuit, config, plain, None)
        plain = apply_grad(grad, plain, 0.05, np.eye(2))
    assert opt._circuit(None, plain, config._qubits, config._cubits, config._machine) > 0.2


# ---- the configuration wrapper

def test_wrapper_holds_one_machine_with_its_registers(monkeypatch):
    returned = {}
    real_q, real_c = pm.CPUQVM.qAlloc_many, pm.CPUQVM.cAlloc_many

    def q_many(self, n):
        returned["q"] = real_q(self, n)
        return returned["q"]

    def c_many(self, n):
        returned["c"] = real_c(self, n)
        return returned["c"]

    monkeypatch.setattr(pm.CPUQVM, "qAlloc_many", q_many)
    monkeypatch.setattr(pm.CPUQVM, "cAlloc_many", c_many)
    config = verazara_config_wrapper(3)
    assert isinstance(config._machine, pm.CPUQVM)
    assert config._qubits is returned["q"] and config._cubits is returned["c"]
    assert len(config._qubits) == 3 and len(config._cubits) == 3
    assert isinstance(config._qcir, pm.GateCircuit) and config._qcir.children() == []
    assert verazara_config_wrapper.__doc__ == (
        "A wrapper for verazara config,including QVM machine, allocated qubits, classic bits.")


def test_wrapper_finalizes_its_machine_once_it_is_no_longer_referenced():
    config = verazara_config_wrapper(1)
    machine = config._machine
    opt = QNG(config, None, 0.1, [], [], [], [])
    del config
    gc.collect()
    assert machine.finalized is False
    del opt
    gc.collect()
    assert machine.finalized is True


def test_failed_construction_propagates_the_sdk_error(monkeypatch):
    finalized, unraisable = [], []
    real_finalize = pm.CPUQVM.finalize
    monkeypatch.setattr(pm.CPUQVM, "finalize", lambda self: finalized.append(self) or real_finalize(self))
    monkeypatch.setattr("sys.unraisablehook", unraisable.append)
    with pytest.raises(ValueError):
        verazara_config_wrapper(-1)
    gc.collect()
    assert len(finalized) == 1 and unraisable == []
    # No machine was made: the finaliser fails, and the interpreter only reports it.
    with pytest.raises(TypeError):
        verazara_config_wrapper()
    gc.collect()
    assert len(finalized) == 1 and [type(u.exc_value) for u in unraisable] == [AttributeError]


def test_module_attributes_outside_all():
    for name in ("verazara_config_wrapper", "valid_input", "apply_grad", "get_var_grad", "pm_math_cov_matrix",
                 "marginal_prob", "diag", "block_diag", "helper_function_for_calibrate"):
        assert hasattr(opt_module, name) and name not in opt_module.__all__
