"""Quanvolution: construction, the per-image circuit function, the forward pass and the weight gradient."""
from collections import OrderedDict

import numpy as np
import pytest

import verazara as vz
from zazezad import _core
from zazezad.dtype import get_default_dtype
from zazezad.qnn.qcnn import qfilter
from zazezad.qnn.qcnn.qfilter import Quanvolution
from zazezad.tensor import QTensor
from qnn_doubles import op_rows, reachable_strings
from reference_statevector import ROTATIONS, StateVector, ry

CLOUD_MESSAGE = "\\\n".join([
    "HybridLayer supports verazara CPUQVM with machine_type_or_cloud_token == 'CPU' or 'cpu', ",
    " " * 32 + "supports verazara GPUQVM with machine_type_or_cloud_token == 'GPU' or 'gpu'. ",
    " " * 32 + "and Skyvell() with machine_type_or_cloud_token == api token,can not initialize Skyvell() ",
    " " * 32 + "with api token .",
    " " * 32 + "Please vertify api token ",
])


def images(shape, seed=0):
    return np.random.default_rng(seed).uniform(0, np.pi, shape)


# ---- construction

def test_defaults():
    layer = Quanvolution([4, 2])
    assert layer._strides == (1, 1) and layer.params_shape == [4, 2]
    assert layer.m_para.shape == [8] and layer.m_para.dtype == get_default_dtype()
    values = layer.m_para.to_numpy()
    assert values.min() >= 0 and values.max() < 2 * np.pi and np.ptp(values) > 0
    assert type(layer.m_machine) is vz.CPUQVM
    assert len(layer.m_qubits) == 4 and len(layer.m_cubits) == 4
    assert layer._attr == {"machine_type": "cpu", "qubits_num": 4}
    assert (layer._diff_method, layer.delta) == ("parameter_shift", 0.01)
    assert layer.history_expectation == [] and layer._jacobian is None and layer._x_jacobian is None
    for absent in ("strides", "diff_method", "attr"):
        assert not hasattr(layer, absent)


@pytest.mark.parametrize("params_shape, size", [((2, 3, 4), 24), ((), 1), ([5], 5)])
def test_weight_count_is_the_product(params_shape, size):
    layer = Quanvolution(params_shape)
    assert layer.m_para.shape == [size] and layer.params_shape == params_shape


@pytest.mark.parametrize("option, machine_class", [
    ("cpu", vz.CPUQVM), ("CPU", vz.CPUQVM), ("gpu", vz.GPUQVM), ("GPU", vz.GPUQVM)])
def test_simulators(option, machine_class):
    layer = Quanvolution([1, 2], machine_type_or_cloud_token=option)
    assert type(layer.m_machine) is machine_class
    assert layer._attr["machine_type"] == option


@pytest.mark.parametrize("option", ["Cpu", "cpu ", "", None, "not-a-registered-token"])
def test_unaccepted_cloud_options(option):
    with pytest.raises(ValueError) as caught:
        Quanvolution([1, 2], machine_type_or_cloud_token=option)
    assert str(caught.value) == CLOUD_MESSAGE
    assert isinstance(caught.value.__context__, RuntimeError)  # the cloud machine's refusal


@pytest.mark.parametrize("option, type_name", [(5, "int"), (b"cpu", "bytes"), (["cpu"], "list")])
def test_non_string_option_is_refused_before_any_weight(monkeypatch, option, type_name):
    made = []
    monkeypatch.setattr(qfilter, "Parameter", lambda **kw: made.append(kw))
    with pytest.raises(TypeError) as caught:
        Quanvolution([4, 2], machine_type_or_cloud_token=option)
    assert str(caught.value) == ("Argument 'machine_type_or_cloud_token' has incorrect type "
                                 "(expected str, got %s)" % type_name)
    assert made == []


def test_str_subclass_is_refused():
    class Text(str):
        pass
    with pytest.raises(TypeError, match="got Text"):
        Quanvolution([4, 2], machine_type_or_cloud_token=Text("cpu"))


def test_cloud_token_is_used_and_never_kept(cloud_token):
    layer = Quanvolution([1, 2], machine_type_or_cloud_token=cloud_token)
    assert type(layer.m_machine) is vz.Skyvell
    assert layer._attr["machine_type"] == "cloud"
    assert all(cloud_token not in text for text in reachable_strings(layer))


def test_layers_own_distinct_machines():
    a, b = Quanvolution([1, 2]), Quanvolution([1, 2])
    assert a.m_machine is not b.m_machine
    assert {id(q) for q in a.m_qubits}.isdisjoint(id(q) for q in b.m_qubits)


# ---- the per-image circuit function

class FakeExpval:
    """Stands in for ``expval``: 10 x (first pixel of the window) + k, for the Pauli Z of qubit k."""

    def __init__(self):
        self.calls = 0

    def __call__(self, machine, prog, pauli, qubits):
        self.calls += 1
        (term, coeff), = pauli.items()
        assert coeff == 1 and term[0] == "Z"
        return 10 * op_rows(prog)[0][2][0] + int(term[1:])


@pytest.mark.parametrize("h, w, strides, shape", [
    (25, 25, (3, 3), (4, 8, 8)),
    (28, 28, (2, 2), (4, 14, 14)),
    (26, 26, (3, 3), (4, 9, 9)),
    (5, 5, (1, 1), (4, 4, 4)),
    (1, 5, (1, 1), (4, 0, 4)),
    (6, 1, (2, 1), (4, 3, 0)),
    (7, 5, (2, 3), (4, 3, 2)),
])
def test_window_grid(monkeypatch, h, w, strides, shape):
    fake = FakeExpval()
    monkeypatch.setattr(qfilter, "expval", fake)
    layer = Quanvolution([1, 2], strides=strides)
    out = layer.m_prog_func(images((1, h, w)), np.zeros((1, 2)), layer.m_qubits, None, layer.m_machine, strides)
    assert out.shape == shape and out.dtype == np.float64
    assert fake.calls == 4 * shape[1] * shape[2]


@pytest.mark.parametrize("strides, error, message", [
    ((2, -1), ValueError, r"^strides must hold positive steps, got \[2, -1\]$"),
    ((1.5, 1), TypeError, "^strides must hold ints, got float$"),
])
def test_a_negative_or_fractional_stride_is_refused_before_any_circuit(monkeypatch, strides, error, message):
    fake = FakeExpval()
    monkeypatch.setattr(qfilter, "expval", fake)
    layer = Quanvolution([1, 2], strides=strides)
    with pytest.raises(error, match=message):
        layer(QTensor(np.zeros((1, 1, 3, 3), np.float32)))
    assert fake.calls == 0


def test_output_is_window_major(monkeypatch):
    monkeypatch.setattr(qfilter, "expval", FakeExpval())
    layer = Quanvolution([1, 2], strides=(2, 2))
    image = np.arange(16.0).reshape(1, 4, 4)
    out = layer.m_prog_func(image, np.zeros((1, 2)), layer.m_qubits, "unused", layer.m_machine, (2, 2))
    for a, corner in enumerate([0.0, 2.0, 8.0, 10.0]):
        np.testing.assert_array_equal(out[a], [[10 * corner, 10 * corner + 1], [10 * corner + 2, 10 * corner + 3]])


def test_every_window_builds_its_template_with_seed_12(monkeypatch):
    built = []
    real = qfilter.RandomTemplate

    def recording(weights, num_qubits, **keywords):
        built.append((weights, num_qubits, keywords))
        return real(weights, num_qubits, **keywords)

    monkeypatch.setattr(qfilter, "RandomTemplate", recording)
    layer = Quanvolution([2, 2])
    param = np.ones((2, 2))
    layer.m_prog_func(images((1, 3, 3)), param, layer.m_qubits, None, layer.m_machine, (1, 1))
    layer.m_prog_func(images((1, 2, 2)), param, layer.m_qubits, None, layer.m_machine, (1, 1))
    assert len(built) == 5
    assert all(w is param and n == 4 and kw == {"seed": 12} for w, n, kw in built)


def test_window_circuit_matches_numpy_model():
    layer = Quanvolution([3, 4])
    param = np.random.default_rng(5).uniform(0, 2 * np.pi, (3, 4))
    image = images((1, 3, 3), seed=6)
    out = layer.m_prog_func(image, param, layer.m_qubits, None, layer.m_machine, (1, 1))
    template_rows = op_rows(vz.QProg() << qfilter.RandomTemplate(param, 4, seed=12).create_circuit(layer.m_qubits))
    values = []
    for hi in range(2):
        for wi in range(2):
            sv = StateVector(4)
            for k, (r, c) in enumerate([(0, 0), (0, 1), (1, 0), (1, 1)]):
                sv.one(ry(image[0, hi + r, wi + c]), k)
            for name, targets, angles, _ in template_rows:
                if name == "CNOT":
                    sv.cnot(*targets)
                else:
                    sv.one(ROTATIONS[name.lower()](angles[0]), targets[0])
            values += [sv.expectation("Z%d" % k) for k in range(4)]
    np.testing.assert_allclose(out, np.reshape(values, (4, 2, 2)), atol=1e-10)


def test_zero_stride_fails_before_any_circuit(monkeypatch):
    fake = FakeExpval()
    monkeypatch.setattr(qfilter, "expval", fake)
    layer = Quanvolution([1, 2])
    with pytest.raises(ValueError, match=r"^strides must hold positive steps, got \[0, 1\]$"):
        layer.m_prog_func(images((1, 4, 4)), np.zeros((1, 2)), layer.m_qubits, None, layer.m_machine, (0, 1))
    assert fake.calls == 0


# ---- forward pass

def test_forward_shapes_attributes_and_history():
    layer = Quanvolution([4, 2], strides=(3, 3))
    x = QTensor(images((3, 1, 25, 25)))
    y = layer(x)
    assert y.shape == [3, 4, 8, 8]
    assert layer._attr["input_shape"] == [3, 1, 25, 25] and layer._attr["output_shape"] == [3, 4, 8, 8]
    assert isinstance(layer.history_expectation, np.ndarray)
    np.testing.assert_array_equal(layer.history_expectation, y.to_numpy())
    assert layer.history_expectation.dtype == y.to_numpy().dtype


@pytest.mark.parametrize("shape", [[1, 25, 25], [3, 2, 25, 25], [2, 1, 3, 3, 1]])
def test_wrong_input_shape(shape):
    layer = Quanvolution([1, 2])
    layer._jacobian = layer._x_jacobian = "stale"
    layer.history_expectation = ["stale"]
    with pytest.raises(ValueError) as caught:
        layer(QTensor(np.zeros(shape)))
    assert str(caught.value) == " input for Quanvolution should be 3 dim [batch ,1, h ,w]"
    assert layer._jacobian is None and layer._x_jacobian is None and layer.history_expectation == []


def test_weight_node():
    layer = Quanvolution([1, 2])
    y = layer(QTensor(images((1, 1, 3, 3))))
    (node,) = y.nodes
    assert node.name == "w grad Quanvolution" and node.tensor is layer.m_para
    assert node.df.__qualname__ == "Quanvolution.forward.<locals>.<lambda>"
    with pytest.raises(TypeError):
        node.df(g=None)
    assert y.requires_grad


@pytest.mark.parametrize("weights_grad, input_grad, expected", [(False, True, True), (False, False, False)])
def test_no_node_without_weight_gradient(weights_grad, input_grad, expected):
    layer = Quanvolution([1, 2])
    layer.m_para.requires_grad = weights_grad
    y = layer(QTensor(images((1, 1, 3, 3)), requires_grad=input_grad))
    assert y.nodes == [] and y.requires_grad == expected


def test_one_sample_equals_its_place_in_a_batch():
    layer = Quanvolution([2, 2], strides=(2, 1))
    batch = images((3, 1, 4, 5), seed=2)
    together = layer(QTensor(batch)).to_numpy()
    alone = layer(QTensor(batch[1:2])).to_numpy()
    assert alone.shape == (1, 4, 2, 4)
    np.testing.assert_allclose(alone[0], together[1], atol=1e-12)


def test_integer_input_gives_integer_output():
    layer = Quanvolution([1, 2])
    y = layer(QTensor(np.ones((2, 1, 3, 3), dtype=np.int64)))
    assert y.to_numpy().dtype == np.int64


def test_gpu_input_gives_its_result_on_that_gpu(gpu):
    layer = Quanvolution([2, 2])
    x = images((2, 1, 3, 4), seed=3)
    host = layer(QTensor(x)).to_numpy()
    y = layer(QTensor(x, device=gpu))
    assert y.device == gpu
    np.testing.assert_allclose(y.copy().toCPU().to_numpy(), host, atol=1e-6)
    y.backward()
    assert layer.m_para.grad.shape == [4] and layer.m_para.grad.device == 0


# ---- weight gradient

class ScriptedCircuit:
    """A circuit function whose outputs are sum_k a[j, k] sin(theta_k + c[j, k] + image sum): known derivatives."""

    def __init__(self, outputs, weights, seed=0):
        rng = np.random.default_rng(seed)
        self.a = rng.normal(size=(outputs, weights))
        self.c = rng.normal(size=(outputs, weights))
        self.calls = []

    def __call__(self, inputs, param, qubits, cubits, machine, strides):
        self.calls.append((inputs, np.array(param)))
        theta = np.asarray(param, dtype=np.float64).reshape(-1)
        out = (self.a * np.sin(theta + self.c + inputs.sum())).sum(axis=1)
        return out.reshape(4, 1, -1)

    def jacobian(self, inputs, param):
        return self.a * np.cos(np.asarray(param, dtype=np.float64).reshape(-1) + self.c + inputs.sum())


def scripted_layer(params_shape, outputs=8, seed=0):
    layer = Quanvolution(params_shape)
    layer.m_prog_func = ScriptedCircuit(outputs, int(np.prod(params_shape)), seed)
    return layer


def test_gradient_calls_in_sample_weight_plus_minus_order(default_float64):
    layer = scripted_layer([2, 3])
    x = images((2, 1, 2, 3))
    y = layer(QTensor(x))
    forward_param = layer.m_prog_func.calls[0][1]
    layer.m_prog_func.calls.clear()
    y.backward()
    calls = layer.m_prog_func.calls
    assert len(calls) == 2 * 2 * 6
    for i, (inputs, param) in enumerate(calls):
        b, k, sign = i // 12, (i % 12) // 2, 1 if i % 2 == 0 else -1
        assert inputs.shape == (1, 2, 3) and param.shape == (2, 3)
        np.testing.assert_array_equal(inputs, x[b])
        expected = forward_param.copy()
        expected.reshape(-1)[k] += sign * np.pi / 2
        np.testing.assert_array_equal(param, expected)


def test_shift_rule_gives_the_cosine(default_float64):
    layer = scripted_layer([3, 2], seed=4)
    x = images((2, 1, 2, 3), seed=1)
    y = layer(QTensor(x))
    y.backward()
    param = layer.m_para.to_numpy()
    assert layer._jacobian.shape == (2, 8, 6)
    for b in range(2):
        np.testing.assert_allclose(layer._jacobian[b], layer.m_prog_func.jacobian(x[b], param), atol=1e-12)
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(),
                               sum(layer.m_prog_func.jacobian(x[b], param).sum(axis=0) for b in range(2)), atol=1e-12)


def run_grad(layer, x, g):
    layer(QTensor(x))
    return layer._grad(g, layer.m_prog_func, QTensor(x).data, layer.m_para.to_numpy().reshape(
        layer.params_shape), layer._diff_method, layer.delta, layer.m_qubits, layer.m_cubits, layer.m_machine,
        layer.history_expectation, layer._jacobian, layer._strides)


def test_upstream_gradient_shapes_agree(default_float64):
    layer = scripted_layer([2, 2], outputs=12)
    x = images((2, 1, 2, 4))
    g = np.random.default_rng(7).normal(size=(2, 4, 1, 3))
    four_d = np.array(run_grad(layer, x, QTensor(g)))
    assert layer._jacobian.shape == (2, 12, 4)
    two_d = np.array(run_grad(layer, x, QTensor(g.reshape(2, 12))))
    np.testing.assert_allclose(four_d, two_d, atol=0)
    zeros = np.array(run_grad(layer, x, QTensor(np.zeros((2, 12)))))
    np.testing.assert_array_equal(zeros, np.zeros(4))
    assert layer._jacobian is not None and np.abs(layer._jacobian).max() > 0


def test_next_forward_clears_the_jacobian(default_float64):
    layer = scripted_layer([1, 2])
    layer(QTensor(images((1, 1, 2, 3)))).backward()
    assert layer._jacobian is not None
    layer(QTensor(images((1, 1, 2, 3))))
    assert layer._jacobian is None


def test_gradient_uses_the_forward_input_and_weights(default_float64):
    layer = scripted_layer([1, 2])
    x1, x2 = images((1, 1, 2, 3), seed=1), images((1, 1, 2, 3), seed=2)
    first = layer(QTensor(x1))
    param = layer.m_para.to_numpy()
    layer(QTensor(x2))
    first.backward()
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(),
                               layer.m_prog_func.jacobian(x1[0], param).sum(axis=0), atol=1e-12)


def test_gradient_follows_the_device_of_g_on_a_gpu_layer(gpu, default_float64):
    layer = scripted_layer([1, 2])
    x = images((1, 1, 2, 3))
    host = run_grad(layer, x, QTensor(np.ones((1, 4, 1, 2)), device=gpu))
    assert host.device == 0
    layer.backend = gpu
    on_gpu = run_grad(layer, x, QTensor(np.ones((1, 4, 1, 2)), device=gpu))
    assert on_gpu.device == gpu
    np.testing.assert_allclose(np.array(on_gpu.CPU()), np.array(host))


def numeric_gradient(layer, x, g, eps=1e-6):
    base = layer.m_para.to_numpy()
    grad = np.zeros_like(base)
    for k in range(base.size):
        values = []
        for step in (eps, -eps):
            shifted = base.copy()
            shifted[k] += step
            layer.m_para._copy_c_data_from(QTensor(shifted))
            values.append(float((layer(QTensor(x)).to_numpy() * g).sum()))
        grad[k] = (values[0] - values[1]) / (2 * eps)
    layer.m_para._copy_c_data_from(QTensor(base))
    return grad


def test_gradient_with_the_real_template_matches_finite_differences(default_float64):
    layer = Quanvolution([2, 2], strides=(1, 2))
    x = images((2, 1, 3, 4), seed=8)
    g = np.random.default_rng(9).normal(size=(2, 4, 2, 2))
    y = layer(QTensor(x))
    y.backward(QTensor(g))
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), numeric_gradient(layer, x, g), atol=1e-6)


def test_float32_weights_receive_a_float32_gradient():
    layer = Quanvolution([1, 2])
    assert layer.m_para.to_numpy().dtype == np.float32
    y = layer(QTensor(images((1, 1, 2, 2)).astype(np.float32)))
    y.backward()
    assert layer.m_para.grad.dtype == layer.m_para.dtype and layer.m_para.grad.shape == [2]


# ---- conversions

def test_weight_conversion():
    layer = Quanvolution([1, 2])
    array = np.ones((2, 2, 2))
    native = _core.Tensor(np.arange(3.0))
    converted = layer._validate_kelto_weights(OrderedDict([("b", array), ("a", QTensor(np.ones(2))),
                                                           ("c", native)]))
    assert list(converted) == ["b", "a", "c"]
    assert converted["b"] is not array and np.array_equal(converted["b"], array)
    assert isinstance(converted["a"], np.ndarray) and np.array_equal(converted["c"], [0, 1, 2])
    np.testing.assert_array_equal(layer._validate_kelto_weights(array), array)
    assert layer._validate_kelto_weights(array) is not array
    np.testing.assert_array_equal(layer._validate_kelto_weights(layer.m_para), layer.m_para.to_numpy())


def test_weight_conversion_from_a_gpu(gpu):
    layer = Quanvolution([1, 2])
    weights = QTensor(np.arange(4.0).reshape(2, 2), device=gpu)
    converted = layer._validate_kelto_weights(weights)
    assert isinstance(converted, np.ndarray) and weights.device == gpu
    np.testing.assert_array_equal(converted, np.arange(4.0).reshape(2, 2))
    np.testing.assert_array_equal(layer._validate_kelto_weights(weights.data), np.arange(4.0).reshape(2, 2))


@pytest.mark.parametrize("value, shape", [
    (3.0, (1, 1)),
    (np.ones((1, 5)), (5,)),
    (np.ones(5), (5,)),
    (np.ones((2, 5)), (2, 5)),
    (np.ones((2, 1, 3, 3)), (2, 1, 3, 3)),
    (QTensor(np.ones((1, 4))), (4,)),
    (_core.Tensor(np.ones((3, 1, 2, 2))), (3, 1, 2, 2)),
])
def test_input_conversion(value, shape):
    assert Quanvolution([1, 2])._validate_kelto_input(value).shape == shape


def test_documented_example():
    import zazezad.tensor as tensor
    from zazezad.qnn.qcnn import Quanvolution as Exported
    qlayer = Exported([4, 2], (3, 3))
    x = tensor.arange(1, 25 * 25 * 3 + 1).reshape([3, 1, 25, 25])
    y = qlayer(x)
    assert y.shape == [3, 4, 8, 8]
    y.backward()
    assert qlayer.m_para.grad.shape == [8]
    assert np.isfinite(qlayer.m_para.grad.to_numpy()).all() and np.abs(qlayer.m_para.grad.to_numpy()).max() > 0
