"""The variational-circuit layers: batch size, VQC_wrapper, SDK variable arrays, VQCLayer
and QuantumVariableLayer."""
import textwrap
import warnings
from collections import OrderedDict

import numpy as np
import pytest

import verazara as vz
from zazezad._core import Tensor as CoreTensor
from zazezad.nn.parameter import Parameter
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor

NO_AUTOGRAD = "Circuits without variational parameters can not autograd."
RANK_MESSAGE = " input for hybridlayer should be 2 dim [batch , input]"


# ---- batch size

@pytest.mark.parametrize("shape,expected", [([5], 1), ([5, 3], 5), ([1, 3], 1), ([0, 3], 0), ([2, 3, 4], 2)])
def test_batch_size_of_arrays(shape, expected):
    assert hl._validate_kelto_batchsize(np.zeros(shape)) == expected


def test_batch_size_of_a_tensor_is_its_first_extent():
    assert hl._validate_kelto_batchsize(QTensor(np.zeros((4, 2), dtype=np.float32))) == 4
    assert hl._validate_kelto_batchsize(QTensor(np.zeros((4, 2), dtype=np.float32)).data) == 4


def test_batch_size_of_a_zero_dimensional_input_and_of_a_keyword_call():
    with pytest.raises(IndexError):
        hl._validate_kelto_batchsize(np.array(3.0))
    with pytest.raises(TypeError):
        hl._validate_kelto_batchsize(x=np.zeros([2, 3]))


# ---- VQC_wrapper

class RecordingWrapper(hl.VQC_wrapper):
    """Builds a token circuit (or None) and logs every build and run."""

    def __init__(self, built=("circuit",)):
        super().__init__()
        self.built = built
        self.log = []

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        self.log.append(("build", np.array(input), weights, machine, qlists, clists))
        return self.built

    def run(self, vqc, input, machine, qlists, clists):
        self.log.append(("run", vqc, np.array(input)))
        return [float(np.sum(input))]


def test_a_fresh_wrapper_and_its_base_hooks():
    wrapper = hl.VQC_wrapper()
    assert wrapper.vqc_circuit is None and wrapper.var is None
    assert wrapper.forward([1], [2], "m", "q", "c") is None
    assert wrapper.build_common_circuits([1], "q") is None
    assert wrapper.run(None, [1], "m", "q", "c") is None
    wrapper.vqc_circuit = "kept"
    assert wrapper.build_vqc_circuits([1], [2], "m", "q", "c") == "kept"


def test_forward_builds_once_and_runs_every_call():
    wrapper = RecordingWrapper()
    assert wrapper.forward(np.array([1.0]), "w1", "m", "q", "c") == [1.0]
    assert wrapper.forward(input=np.array([2.0]), weights="w2", machine="m", qlists="q", clists="c") == [2.0]
    assert [entry[0] for entry in wrapper.log] == ["build", "run", "run"]
    assert wrapper.log[0][2:] == ("w1", "m", "q", "c")
    assert wrapper.log[1][1] is wrapper.built and wrapper.log[2][1] is wrapper.built
    np.testing.assert_array_equal(wrapper.log[2][2], [2.0])


def test_a_build_that_returns_none_or_raises_is_tried_again():
    wrapper = RecordingWrapper(built=None)
    wrapper.forward([1.0], "w", "m", "q", "c")
    wrapper.forward([1.0], "w", "m", "q", "c")
    assert [entry[0] for entry in wrapper.log] == ["build", "run", "build", "run"]

    class FailingOnce(RecordingWrapper):
        def build_vqc_circuits(self, *args):
            if not self.log:
                self.log.append(("failed",))
                raise RuntimeError("no circuit")
            return super().build_vqc_circuits(*args)
    wrapper = FailingOnce()
    with pytest.raises(RuntimeError):
        wrapper.forward([1.0], "w", "m", "q", "c")
    assert wrapper.vqc_circuit is None
    wrapper.forward([1.0], "w", "m", "q", "c")
    assert wrapper.vqc_circuit == ("circuit",)


# ---- SDK variable arrays

@pytest.mark.parametrize("layout", ["C", "F"])
def test_array_to_variables_and_back(layout):
    source = np.array(np.arange(6, dtype=np.float32).reshape(2, 3) + 0.5, order=layout)
    variables = hl._array2var(source)
    assert variables.shape == (2, 3)
    assert all(type(v) is vz.var for v in variables.flat)
    assert variables[1, 0].get_value().item() == 3.5  # flat position 3
    back = hl._var2array(variables)
    assert back.dtype == np.float64 and back.shape == (2, 3)
    np.testing.assert_array_equal(back, source)


def test_updatevar_matches_flat_positions_in_place():
    variables = hl._array2var(np.zeros((2, 3)))
    kept = list(variables.flat)
    hl.updatevar(variables, np.arange(6.0) + 10)
    assert list(variables.flat) == kept
    assert variables[1, 0].get_value().item() == 13.0
    with pytest.raises(IndexError):
        hl.updatevar(variables, np.array([7.0, 8.0]))
    assert [v.get_value().item() for v in variables.flat][:3] == [7.0, 8.0, 12.0]


# ---- VQCLayer

class AngleWrapper(hl.VQC_wrapper):
    """RY encodings, then one trainable RY per qubit and a CNOT; qubit 1's probabilities."""

    def __init__(self):
        super().__init__()
        self.builds = 0
        self.runs = []

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        self.builds += 1
        vqc = vz.VariationalQuantumCircuit()
        vqc << vz.RY(qlists[0], weights[0]) << vz.RY(qlists[1], weights[1]) << vz.CNOT(qlists[0], qlists[1])
        return vqc

    def run(self, vqc, input, machine, qlists, clists):
        self.runs.append(np.array(input))
        prog = vz.QProg()
        prog << vz.RY(qlists[0], input[0]) << vz.RX(qlists[1], input[1]) << vqc
        return machine.prob_run_list(prog, [qlists[1]])


def _vqc_layer(para_num=2, **kwargs):
    return hl.VQCLayer(AngleWrapper(), para_num, "cpu", 2, **kwargs)


@pytest.mark.parametrize("machine", ["GPU", "gpu", "Cpu", "tok-cloud-2d4e"])
def test_only_the_cpu_names_are_accepted_and_no_machine_is_made_first(monkeypatch, machine):
    made = []
    monkeypatch.setattr(hl.pm, "CPUQVM", lambda: made.append(1))
    with pytest.raises(ValueError) as err:
        hl.VQCLayer(AngleWrapper(), 2, machine, 2)
    assert str(err.value) == "Only support CPU QVM" and made == []


@pytest.mark.parametrize("machine", ["cpu", "CPU"])
def test_construction(machine):
    layer = hl.VQCLayer(AngleWrapper(), 2, machine, 2, 3, "finite_diff", 1, name="v")
    assert type(layer.m_machine) is vz.CPUQVM
    assert len(layer.m_qubits) == 2 and len(layer.m_cubits) == 3
    assert layer.m_para.shape == [2] and layer._non_param_cir is False
    assert (layer.name, layer.backend, layer.delta, layer._diff_method) == ("v", 0, 1.0, "finite_diff")
    assert layer.var_param is None and layer.para_num == 2 and layer.history_expectation == []
    with pytest.raises(ValueError) as err:
        hl.VQCLayer(AngleWrapper(), 2, machine, 2, diff_method="adjoint")
    assert str(err.value) == "diff method should be 'finite_diff' or 'parameter_shift'"


def test_forward_of_one_row_and_of_several_rows():
    layer = _vqc_layer()
    y = layer(QTensor(np.array([[0.3, 0.4]], dtype=np.float32)))
    assert y.shape == [1, 2] and layer.vqc_wrapper.runs[0].shape == (2,)
    rows = np.array([[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]], dtype=np.float32)
    y = layer(QTensor(rows))
    assert y.shape == [3, 2]
    np.testing.assert_array_equal(np.array(layer.vqc_wrapper.runs[1:]), rows)
    np.testing.assert_array_equal(layer.history_expectation, y.to_numpy())
    assert layer._jacobian is None and layer._x_jacobian is None
    assert layer.vqc_wrapper.builds == 1


def test_two_forwards_keep_the_variable_array_and_write_the_new_weights():
    layer = _vqc_layer()
    x = QTensor(np.array([[0.3, 0.4], [0.1, 0.2]], dtype=np.float32))
    layer(x)
    variables = layer.var_param
    layer.m_para._copy_c_data_from(QTensor(np.array([1.25, -0.5], dtype=np.float32)))
    y = layer(x)
    assert layer.var_param is variables
    np.testing.assert_array_equal(hl._var2array(variables), [1.25, -0.5])
    assert layer.vqc_wrapper.builds == 1 and len(layer.vqc_wrapper.runs) == 4
    # The kept circuit reads the new weights.
    fresh = _vqc_layer()
    fresh.m_para._copy_c_data_from(QTensor(np.array([1.25, -0.5], dtype=np.float32)))
    np.testing.assert_allclose(y.to_numpy(), fresh(x).to_numpy(), atol=1e-7)


@pytest.mark.parametrize("make,message", [
    (lambda: QTensor(np.ones((2, 2), dtype=np.float64)),
     "input and HybridLayer's parameters should have same dtype,input is kfloat64, parameter is kfloat32"),
    (lambda: QTensor(np.ones(2, dtype=np.float32)), RANK_MESSAGE),
    (lambda: QTensor(np.ones((1, 2, 2), dtype=np.float32)), RANK_MESSAGE),
])
def test_forward_refuses_before_any_circuit(make, message):
    layer = _vqc_layer()
    with pytest.raises(ValueError) as err:
        layer(make())
    assert str(err.value) == message and layer.vqc_wrapper.runs == []


class NoRows(QTensor):
    """An input of [0, 2] (the engine makes no tensor with a zero extent): a one-row
    tensor that reports no rows."""
    ndim, shape = 2, [0, 2]


def test_an_input_without_rows_is_refused():
    layer = _vqc_layer()
    with pytest.raises(ValueError) as err:
        layer(NoRows(np.zeros((1, 2), np.float32)))
    assert str(err.value) == "input for quantum circuits should have at least one row"


@pytest.mark.parametrize("x_grad,w_grad,names,flag", [
    (True, True, ["input grad  of quantum", "w grad quantum"], True),
    (False, True, ["w grad quantum"], True),
    (True, False, ["input grad  of quantum"], True),
    (False, False, [], False),
])
def test_nodes_follow_the_requires_grad_flags(x_grad, w_grad, names, flag):
    layer = _vqc_layer()
    layer.m_para.requires_grad = w_grad
    y = layer(QTensor(np.ones((2, 2), dtype=np.float32), requires_grad=x_grad))
    assert [n.name for n in y.nodes] == names and y.requires_grad is flag


def test_a_layer_without_parameters_runs_on_an_empty_variable_array():
    layer = _vqc_layer(para_num=0)
    assert layer._non_param_cir is True and "m_para" not in layer.__dict__
    seen = []
    layer.vqc_wrapper.build_vqc_circuits = lambda input, weights, *rest: seen.append(weights) or vz.QProg()
    with pytest.warns(UserWarning, match=NO_AUTOGRAD):
        y = layer(QTensor(np.ones((2, 2), dtype=np.float64), requires_grad=True))
    assert seen[0].shape == (0,)
    assert [n.name for n in y.nodes] == ["input grad  of quantum"] and y.requires_grad


DOC_EXAMPLE = textwrap.dedent(hl.VQCLayer.__doc__.split("Example::")[1])


def _run_example(x, weights):
    """The documented example's layer with the given weights: (outputs, layer)."""
    namespace = {}
    exec(DOC_EXAMPLE.split("layer = VQCLayer")[0], namespace)
    layer = hl.VQCLayer(namespace["QVC_demo"](), 24, "cpu", 4, dtype=7)
    layer.m_para._copy_c_data_from(QTensor(weights))
    return layer(QTensor(x, requires_grad=True)), layer


def test_the_documented_example_runs():
    exec(DOC_EXAMPLE, {})


def test_documented_wrapper_gradients_equal_central_differences():
    rng = np.random.default_rng(7)
    x = rng.uniform(0, np.pi, (2, 4))
    weights = rng.uniform(0, 2 * np.pi, 24)
    g = np.array([[1.0, -2.0, 0.5, 3.0], [0.25, 1.5, -1.0, 2.0]])
    y, layer = _run_example(x, weights)
    xq = y.nodes[0].tensor
    y.backward(QTensor(g))

    def loss(x_, w_):
        return float(np.sum(g * _run_example(x_, w_)[0].to_numpy()))
    h = 1e-4
    w_fd = [(loss(x, weights + h * e) - loss(x, weights - h * e)) / (2 * h) for e in np.eye(24)]
    x_fd = [(loss(x + h * e.reshape(2, 4), weights) - loss(x - h * e.reshape(2, 4), weights)) / (2 * h)
            for e in np.eye(8)]
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), w_fd, atol=1e-6)
    np.testing.assert_allclose(xq.grad.to_numpy().reshape(-1), x_fd, atol=1e-6)
    np.testing.assert_array_equal(hl._var2array(layer.var_param), weights)
    assert layer._jacobian.shape == (2, 4, 24) and layer._x_jacobian.shape == (2, 4, 4)


class ScriptedWrapper(hl.VQC_wrapper):
    """Output: the sum of the variables' values plus twice the first feature; optionally
    fails when the first variable leaves ``fail_unless``."""

    def __init__(self, fail_unless=None):
        super().__init__()
        self.fail_unless = fail_unless
        self.runs = 0

    def run(self, vqc, input, machine, qlists, clists):
        self.runs += 1
        values = hl._var2array(self.weights)
        if self.fail_unless is not None and values[0] != self.fail_unless:
            raise RuntimeError("shifted run fails")
        return [float(np.sum(values)) + 2 * float(input[0])]

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        self.weights = weights
        return "vqc"


def test_finite_differences_take_the_calls_own_outputs_as_reference():
    layer = hl.VQCLayer(ScriptedWrapper(), 2, "cpu", 1, diff_method="finite_diff", delta=0.5, dtype=7)
    x = QTensor(np.array([[0.0, 1.0], [2.0, 3.0]]), requires_grad=True)
    y = layer(x)
    runs = layer.vqc_wrapper.runs
    # The attribute reports the outputs; the backward keeps its own copy of them.
    layer.history_expectation = layer.history_expectation + np.array([[0.25], [0.0]])
    y.backward(QTensor(np.ones((2, 1))))
    # One run per weight and row and one per feature and row; the reference is not run again.
    assert layer.vqc_wrapper.runs - runs == 2 * 2 + 2 * 2
    np.testing.assert_allclose(layer._jacobian[:, 0, :], [[1.0, 1.0], [1.0, 1.0]])
    np.testing.assert_allclose(layer._x_jacobian[:, 0, :], [[2.0, 0.0], [2.0, 0.0]])


def test_a_failing_shifted_run_leaves_every_variable_at_its_weight():
    layer = hl.VQCLayer(ScriptedWrapper(), 2, "cpu", 1, dtype=7)
    x = QTensor(np.array([[0.0, 1.0], [2.0, 3.0]]))
    y = layer(x)
    weights = layer.m_para.to_numpy()
    layer.vqc_wrapper.fail_unless = weights[0]
    with pytest.raises(RuntimeError, match="shifted run fails"):
        y.backward(QTensor(np.ones((2, 1))))
    np.testing.assert_array_equal(hl._var2array(layer.var_param), weights)


@pytest.mark.parametrize("method", ["_fun_of_w_grad", "_fun_of_calc_x_grad"])
def test_estimators_refuse_another_method_name_before_any_run(method):
    layer = hl.VQCLayer(ScriptedWrapper(), 2, "cpu", 1, dtype=7)
    layer(QTensor(np.array([[0.0, 1.0], [2.0, 3.0]])))
    runs = layer.vqc_wrapper.runs
    with pytest.raises(ValueError, match="diff method should be"):
        getattr(layer, method)(layer.vqc_wrapper, layer.m_qubits, layer.m_cubits, layer.m_machine,
                               np.array([0.0, 1.0]), 0, 0, layer.var_param, layer.history_expectation, 0.01,
                               "Parameter_Shift")
    assert layer.vqc_wrapper.runs == runs


@pytest.mark.parametrize("method,message", [
    ("_grad", "grad for quantum circuits should not more than two dim"),
    ("_grad_x", "grad for quantum circuits should not more than 2 dim"),
])
def test_a_three_dimensional_upstream_gradient_changes_nothing(method, message):
    layer = _vqc_layer()
    x = QTensor(np.ones((2, 2), dtype=np.float32))
    layer(x)
    runs = len(layer.vqc_wrapper.runs)
    with pytest.raises(ValueError) as err:
        getattr(layer, method)(CoreTensor(np.zeros((2, 2, 1))), layer.vqc_wrapper, x.data, layer.var_param,
                               "parameter_shift", 0.01, layer.m_qubits, layer.m_cubits, layer.m_machine,
                               layer.history_expectation, None)
    assert str(err.value) == message and len(layer.vqc_wrapper.runs) == runs
    assert layer._jacobian is None and layer._x_jacobian is None


def test_input_gradient_of_a_flat_input_and_a_gpu_gradient(gpu):
    layer = _vqc_layer()
    layer(QTensor(np.array([[0.3, 0.4]], dtype=np.float32)))
    g = QTensor(np.array([[1.0, -1.0]], dtype=np.float32)).toGPU(gpu)
    out = layer._grad_x(g, layer.vqc_wrapper, QTensor(np.array([0.3, 0.4], dtype=np.float32)).data,
                        layer.var_param, "parameter_shift", 0.01, layer.m_qubits, layer.m_cubits,
                        layer.m_machine, layer.history_expectation, "ignored")
    assert out.shape == [1, 2] and out.dtype == 7 and out.device == 0
    assert layer._x_jacobian.shape == (1, 2, 2)


# ---- QuantumVariableLayer

def ry_circuit(circuits, select_para_keys, params, machine, qubits, cubits):
    """Qubit 0's probabilities after one RY per listed candidate entry."""
    prog = vz.QProg()
    for key in circuits:
        for angle in params[key]:
            prog << vz.RY(qubits[0], angle)
    return machine.prob_run_list(prog, [qubits[0]]), 1


def _candidates(*names, n=2, dtype=np.float64):
    return OrderedDict((name, Parameter((n,), dtype=7 if dtype == np.float64 else 6)) for name in names)


def test_variable_layer_construction():
    para = _candidates("a", "b")
    layer = hl.QuantumVariableLayer(para, 2)
    assert layer.m_para is para and layer.m_prog_func is None
    assert type(layer.m_machine) is vz.CPUQVM and len(layer.m_qubits) == 10 and len(layer.m_cubits) == 10
    assert layer.delta == np.pi / 2 and layer._diff_method == "parameter_shift"
    assert layer.n_single_qubit_params == 2 and layer._non_param_cir is False
    assert [id(p) for p in layer.parameters()] == [id(para["a"]), id(para["b"])]


def test_selection_follows_the_candidates_order_and_names_the_nodes():
    para = _candidates("a", "b", "c")
    layer = hl.QuantumVariableLayer(para, 2)
    selection = layer._set_select_para_dict({"c": 1, "a": 1, "zz": 1})
    assert list(selection) == ["a", "c"] and selection["a"] is para["a"]
    y = layer(QTensor(np.zeros((2, 3))), {"c": 1, "a": 1}, ["a", "c"], ry_circuit)
    assert [n.name for n in y.nodes] == ["a grad quantum", "c grad quantum"]
    assert [n.tensor for n in y.nodes] == [para["a"], para["c"]]
    assert [n.df.__defaults__ for n in y.nodes] == [("a", 0), ("c", 1)]
    y = layer(QTensor(np.zeros((2, 3))), {}, ["a"], ry_circuit)
    assert y.nodes == [] and y.requires_grad is True


def test_forward_runs_the_circuit_once_per_row_without_row_values():
    layer = hl.QuantumVariableLayer(_candidates("a"), 2)
    calls = []

    def circuit(circuits, keys, params, machine, qubits, cubits):
        calls.append((circuits, keys, params, machine, qubits, cubits))
        return [1.0, 2.0], 7
    keys = {"a": 1}
    y = layer(QTensor(np.arange(6.0).reshape(3, 2)), keys, "circuits", circuit)
    assert y.shape == [3, 2] and y.dtype == 7 and layer.m_prog_func is circuit
    assert len(calls) == 3 and all(c[:2] == ("circuits", keys) and c[3] is layer.m_machine for c in calls)
    y = layer(QTensor(np.arange(2.0).reshape(1, 2)), keys, "circuits", circuit)
    assert y.shape == [1, 2]


def test_variable_gradient_counts_runs_and_keeps_the_weights():
    para = _candidates("a", "b", n=3)
    layer = hl.QuantumVariableLayer(para, 3)
    calls = []

    def circuit(circuits, keys, params, *rest):
        calls.append(OrderedDict((k, v.copy()) for k, v in params.items()))
        return ry_circuit(circuits, keys, params, *rest)
    y = layer(QTensor(np.zeros((2, 1))), {"a": 1, "b": 1}, ["a", "b"], circuit)
    calls.clear()
    before = {k: v.to_numpy().copy() for k, v in para.items()}
    y.backward(QTensor(np.array([[1.0, 0.0], [0.0, 1.0]])))
    assert len(calls) == 2 * 3 * 2 * 2  # per candidate: 2 shifts x 3 entries x 2 rows
    for params in calls:
        moved = [(k, i) for k in params for i in range(3) if params[k][i] != before[k][i]]
        assert len(moved) == 1
        k, i = moved[0]
        assert abs(abs(params[k][i] - before[k][i]) - np.pi / 2) < 1e-12
    assert {k: v.to_numpy().tolist() for k, v in para.items()} == {k: v.tolist() for k, v in before.items()}
    assert para["a"].grad.shape == [3] and para["b"].grad.shape == [3]
    assert layer._jacobian.shape == (2, 2, 3)


@pytest.mark.parametrize("delta", [np.pi / 2, 0.3])
def test_variable_gradient_of_an_ry_circuit_is_exact_for_any_shift(delta):
    para = _candidates("a", n=2)
    layer = hl.QuantumVariableLayer(para, 2)
    layer.delta = delta
    y = layer(QTensor(np.zeros((1, 1))), {"a": 1}, ["a"], ry_circuit)
    y.backward(QTensor(np.array([[1.0, 0.0]])))
    theta = float(np.sum(para["a"].to_numpy()))
    # P(0) = cos^2(theta / 2) for the summed angle.
    np.testing.assert_allclose(para["a"].grad.to_numpy(), [-np.sin(theta) / 2] * 2, atol=1e-12)
    assert layer._jacobian.shape == (1, 2, 2)


def test_variable_gradient_refuses_a_three_dimensional_upstream_gradient():
    layer = hl.QuantumVariableLayer(_candidates("a"), 2)
    y = layer(QTensor(np.zeros((2, 1))), {"a": 1}, ["a"], ry_circuit)
    with pytest.raises(ValueError) as err:
        y.nodes[0].df(CoreTensor(np.zeros((2, 2, 1))))
    assert str(err.value) == "grad for quantum circuits should not more than two dim"
    assert layer._jacobian is None


def test_variable_layer_refuses_another_rank_after_resetting():
    layer = hl.QuantumVariableLayer(_candidates("a"), 2)
    layer.history_expectation = "old"
    with pytest.raises(ValueError) as err:
        layer(QTensor(np.zeros(3)), {"a": 1}, ["a"], ry_circuit)
    assert str(err.value) == RANK_MESSAGE
    assert layer.history_expectation == [] and layer.m_prog_func is ry_circuit


def test_float32_weights_take_the_float64_gradient_and_adam_steps():
    from zazezad.optim.adam import Adam
    para = _candidates("a", n=2, dtype=np.float32)
    layer = hl.QuantumVariableLayer(para, 2)
    before = para["a"].to_numpy().copy()
    y = layer(QTensor(np.zeros((1, 1), dtype=np.float32)), {"a": 1}, ["a"], ry_circuit)
    grad = y.nodes[0].df(CoreTensor(np.array([[1.0, 0.0]], dtype=np.float32)))
    assert grad.dtype == 7
    optimizer = Adam(layer.parameters(), lr=0.1)
    optimizer.zero_grad()
    y.backward(QTensor(np.array([[1.0, 0.0]], dtype=np.float32)))
    optimizer.step()
    assert para["a"].dtype == 6 and not np.array_equal(para["a"].to_numpy(), before)


@pytest.mark.parametrize("method", ["_grad", "_grad_x"])
def test_vqc_gradients_stay_on_the_host_whatever_the_backend(gpu, method):
    layer = _vqc_layer()
    x = QTensor(np.ones((2, 2), dtype=np.float32))
    layer(x)
    layer.backend = gpu
    out = getattr(layer, method)(QTensor(np.ones((2, 2), dtype=np.float32)).toGPU(gpu).data, layer.vqc_wrapper,
                                 x.data, layer.var_param, "parameter_shift", 0.01, layer.m_qubits,
                                 layer.m_cubits, layer.m_machine, layer.history_expectation, None)
    assert out.device == 0 and out.dtype == 7
