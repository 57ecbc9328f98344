"""QGANLayer: construction, forward records and nodes, parameter-shift and finite-difference gradients."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kfloat32, kfloat64
from zazezad.qnn.qgan.gan_toolkit import QGANLayer, qgenrator_cir
from zazezad.tensor import QTensor
from zazezad.utils import initializer
from qgan_doubles import RecordingCircuit
from qgan_reference import central_jacobian, generator_probabilities

GRID2 = np.array([0.0, 1.0, 2.0, 3.0], dtype=object)


def wavy(x, param, num_of_qubits, rep):
    """One qubit whose probabilities depend on the input row and on two weights."""
    c = np.cos(0.7 * np.sum(np.asarray(x, dtype=np.float64)) + param[0] + 2.0 * param[1]) ** 2
    return {"0": c, "1": 1.0 - c}


@pytest.mark.parametrize("para_num, num_qubits, rep", [(12, 3, 3), (10, 3, 2), (1, 3, 0), (6, 3, 1)])
def test_construction(para_num, num_qubits, rep):
    layer = QGANLayer(qgenrator_cir, para_num, GRID2, num_qubits)
    assert layer._rep == rep
    assert layer.m_para.shape == [para_num]
    assert layer._diff_method == "parameter_shift" and layer.delta == 0.01
    assert layer.history_expectation == [] and layer.w_jacobian is None and layer.x_jacobian is None
    assert layer._g_samples is None and layer._non_param_cir is False
    assert layer._num_qubits == num_qubits and layer._data_grid is GRID2
    assert layer.parameters() == [layer.m_para]


def test_weights_are_seeded_normals_of_std_one_tenth():
    initializer.set_random_seed(11)
    first = QGANLayer(qgenrator_cir, 10000, GRID2, 2).m_para.to_numpy()
    initializer.set_random_seed(11)
    second = QGANLayer(qgenrator_cir, 10000, GRID2, 2).m_para.to_numpy()
    assert np.array_equal(first, second)
    assert abs(np.std(first) - 0.1) < 0.005 and abs(np.mean(first)) < 0.005


@pytest.mark.parametrize("kwargs, error, message", [
    ({"diff_method": "finite_diff"}, None, None),
    ({"diff_method": "central"}, ValueError, "^diff method should be 'finite_diff' or 'parameter_shift'$"),
    ({"diff_method": None}, ValueError, "^diff method should be 'finite_diff' or 'parameter_shift'$"),
    ({"diff_method": 1}, TypeError, r"^Argument 'diff_method' has incorrect type \(expected str, got int\)$"),
    ({"delta": "0.5"}, TypeError, "^must be real number, not str$"),
])
def test_diff_method_and_delta_arguments(kwargs, error, message):
    if error is None:
        assert QGANLayer(qgenrator_cir, 4, GRID2, 2, **kwargs)._diff_method == "finite_diff"
    else:
        with pytest.raises(error, match=message):
            QGANLayer(qgenrator_cir, 4, GRID2, 2, **kwargs)


def test_integer_delta_is_stored_as_a_float():
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2, "finite_diff", 1)
    assert type(layer.delta) is float and layer.delta == 1.0


def test_zero_qubits_divide_by_zero():
    with pytest.raises(ZeroDivisionError):
        QGANLayer(qgenrator_cir, 4, GRID2, 0)


def test_a_layer_without_weights(capsys):
    circuit = RecordingCircuit(answer=lambda x, param, n, rep: {"00": 0.5, "11": 0.5})
    layer = QGANLayer(circuit, 0, GRID2, 2)
    assert layer._non_param_cir is True and layer.parameters() == []
    assert "m_para" not in layer.__dict__ and not hasattr(layer, "m_para")
    capsys.readouterr()
    for requires_grad in (False, True):
        x = QTensor([[1.0]], requires_grad=requires_grad)
        out, _ = layer(x)
        assert capsys.readouterr().out == "Circuits without variational parameters can not autograd.\n"
        assert out.requires_grad is requires_grad
        assert [n.name for n in out.nodes] == (["input grad  of quantum"] if requires_grad else [])
    angles = circuit.calls[-1][1]
    assert angles.dtype == np.float64 and angles.shape == (0,)


def test_one_row_makes_one_call_with_the_row():
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 4, GRID2, 2)
    out, samples = layer(QTensor(np.array([[0.5, -1.0, 2.0]])))
    assert len(circuit.calls) == 1
    row, param, n, rep = circuit.calls[0]
    assert row.shape == (3,) and np.allclose(row, [0.5, -1.0, 2.0])
    assert np.array_equal(param, layer.m_para.to_numpy()) and (n, rep) == (2, 1)
    assert out.shape == [1, 4] and layer.history_expectation.shape == (1, 4)
    assert np.allclose(out.to_numpy()[0], generator_probabilities(param, 2, 1), atol=1e-6)
    assert samples == [[0.0], [1.0], [2.0], [3.0]] and samples is layer._g_samples


def test_several_rows_run_in_order():
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 4, GRID2, 2)
    x = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    out, samples = layer(QTensor(x))
    assert [c[0].tolist() for c in circuit.calls] == x.tolist()
    assert out.shape == [3, 4] and layer.history_expectation.shape == (3, 4)
    assert np.array_equal(out.to_numpy(), layer.history_expectation)
    assert samples is layer._g_samples


@pytest.mark.parametrize("shape", [[4], [1, 1, 2]])
def test_inputs_not_of_two_dims_are_refused_after_clearing_the_records(shape):
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    layer(QTensor([[1.0]]))
    layer.w_jacobian = layer.x_jacobian = "old"
    with pytest.raises(ValueError, match=r"^ input for hybridlayer should be 2 dim \[batch , input\]$"):
        layer(QTensor(np.ones(shape)))
    assert layer.w_jacobian is None and layer.x_jacobian is None and layer.history_expectation == []


@pytest.mark.parametrize("x_grad, w_grad, names, requires_grad", [
    (False, True, ["w grad quantum"], True),
    (True, True, ["input grad  of quantum", "w grad quantum"], True),
    (True, False, ["input grad  of quantum"], True),
    (False, False, [], False),
])
def test_nodes_follow_what_requires_grad(x_grad, w_grad, names, requires_grad):
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    layer.m_para.requires_grad = w_grad
    x = QTensor([[1.0]], requires_grad=x_grad)
    out, _ = layer(x)
    assert [n.name for n in out.nodes] == names
    assert bool(out.requires_grad) is requires_grad
    tensors = [n.tensor for n in out.nodes]
    assert tensors == ([x] if x_grad else []) + ([layer.m_para] if w_grad else [])


@pytest.mark.parametrize("dtype, code", [(np.float32, kfloat32), (np.float64, kfloat64)])
def test_output_dtype_follows_the_input(dtype, code):
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    assert layer(QTensor(np.ones((2, 1), dtype=dtype)))[0].dtype == code


@pytest.mark.usefixtures("default_float64")
@pytest.mark.parametrize("n, rep, batch", [(2, 1, 1), (3, 1, 1), (2, 2, 3)])
def test_parameter_shift_equals_central_differences_of_the_model(n, rep, batch):
    layer = QGANLayer(qgenrator_cir, n * (rep + 1), np.arange(2 ** n), n)
    weights = layer.m_para.to_numpy()
    out, _ = layer(QTensor(np.ones((batch, 1))))
    g = np.random.default_rng(5).normal(size=(batch, 2 ** n))
    out.backward(g)
    expected = g.sum(axis=0) @ central_jacobian(weights, n, rep)
    assert layer.m_para.grad.dtype == kfloat64
    assert np.max(np.abs(layer.m_para.grad.to_numpy() - expected)) < 1e-6
    assert layer.w_jacobian.shape == (batch, 2 ** n, n * (rep + 1)) and layer.w_jacobian.dtype == np.float64


def test_shapes_of_one_sample_with_two_qubits_and_three_weights():
    layer = QGANLayer(wavy_two_qubits, 3, GRID2, 2)
    xdata = _core.Tensor(np.array([[0.2, 0.4]]))
    param = np.array([0.1, 0.2, 0.3])
    history = np.array([[0.25] * 4])
    g = np.ones((1, 4))
    w = layer._grad(g, wavy_two_qubits, xdata, param, "parameter_shift", 0.01, history, None)
    assert isinstance(w, _core.Tensor) and w.shape == [3] and w.dtype == kfloat64 and w.device == 0
    assert layer.w_jacobian.shape == (1, 4, 3)
    gx = layer._grad_x(g, wavy_two_qubits, xdata, param, "parameter_shift", 0.01, history, None)
    assert gx.shape == [1, 2] and gx.dtype == kfloat64 and layer.x_jacobian.shape == (1, 4, 2)


def wavy_two_qubits(x, param, num_of_qubits, rep):
    """Weight 2 is ignored."""
    a = np.cos(np.sum(np.asarray(x, dtype=np.float64)) + param[0]) ** 2
    b = np.cos(param[1]) ** 2
    return {"00": a * b, "01": a * (1 - b), "10": (1 - a) * b, "11": (1 - a) * (1 - b)}


def test_an_ignored_weight_gives_a_zero_column():
    layer = QGANLayer(wavy_two_qubits, 3, GRID2, 2)
    out, _ = layer(QTensor([[0.3]]))
    out.backward(np.ones((1, 4)))
    assert np.all(layer.w_jacobian[:, :, 2] == 0)
    assert np.any(layer.w_jacobian[:, :, 0] != 0)


@pytest.mark.parametrize("method", ["finite_diff", "parameter_shift"])
def test_jacobian_rows_use_each_samples_input_and_history_row(method):
    layer = QGANLayer(wavy, 2, np.array([0.0, 1.0]), 1, method, 0.01)
    xdata = _core.Tensor(np.array([[0.1], [0.9], [-0.4]]))
    param = np.array([0.3, -0.2])
    # History rows that are not the outputs: the finite difference must read row b.
    history = np.array([[0.1, 0.9], [0.5, 0.5], [0.3, 0.7]])
    g = np.array([[1.0, 0.0], [0.0, 1.0], [2.0, -1.0]])
    w = np.array(layer._grad(g, wavy, xdata, param, method, 0.01, history, "ignored"))

    def probs(x, p):
        return np.array([wavy(x, p, 1, 0)["0"], wavy(x, p, 1, 0)["1"]])

    expected = np.zeros((3, 2, 2))
    for b, x in enumerate([[0.1], [0.9], [-0.4]]):
        for k in range(2):
            if method == "finite_diff":
                shifted = param.copy()
                shifted[k] += 0.01
                expected[b, :, k] = (probs(x, shifted) - history[b]) / 0.01
            else:
                plus, minus = param.copy(), param.copy()
                plus[k] += np.pi / 2
                minus[k] -= np.pi / 2
                expected[b, :, k] = (probs(x, plus) - probs(x, minus)) / 2
    assert np.allclose(layer.w_jacobian, expected, atol=1e-12)
    assert np.allclose(w, np.einsum("ij,ijk->k", g, expected), atol=1e-12)
    gx = np.array(layer._grad_x(g, wavy, xdata, param, method, 0.01, history, None))
    assert gx.shape == (3, 1)


@pytest.mark.parametrize("method, runs_per_column", [("parameter_shift", 2), ("finite_diff", 1)])
def test_run_counts_and_shift_order(method, runs_per_column):
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 4, GRID2, 2, method)
    param = np.array([0.1, 0.2, 0.3, 0.4], dtype=np.float32)
    xdata = _core.Tensor(np.array([[1.0], [2.0]]))
    history = np.full((2, 4), 0.25)
    layer._grad(np.ones((2, 4)), circuit, xdata, param, method, 0.01, history, None)
    assert len(circuit.calls) == 2 * 4 * runs_per_column
    first = circuit.calls[0][1]
    shifted = param.copy()
    shifted[0] += np.pi / 2 if method == "parameter_shift" else 0.01
    assert first.dtype == np.float32 and first[0] == shifted[0] and np.array_equal(first[1:], param[1:])
    if method == "parameter_shift":
        shifted = param.copy()
        shifted[0] -= np.pi / 2
        assert np.array_equal(circuit.calls[1][1], shifted)
    assert [c[0][0] for c in circuit.calls] == [1.0] * (4 * runs_per_column) + [2.0] * (4 * runs_per_column)
    assert np.array_equal(param, np.array([0.1, 0.2, 0.3, 0.4], dtype=np.float32))


def test_two_forwards_then_the_first_backward_reads_its_own_outputs():
    layer = QGANLayer(wavy, 2, np.array([0.0, 1.0]), 1, "finite_diff", 0.01)
    first, _ = layer(QTensor([[0.2]]))
    first_param = layer.m_para.to_numpy()
    first_history = layer.history_expectation.copy()
    layer.m_para.data = _core.Tensor(np.array([0.8, -0.5], dtype=np.float32))
    layer(QTensor([[1.5]]))
    first.backward(np.array([[1.0, 0.0]]))
    shifted = [first_param.copy(), first_param.copy()]
    shifted[0][0] += np.float32(0.01)
    shifted[1][1] += np.float32(0.01)
    expected = [(wavy([0.2], s, 1, 0)["0"] - first_history[0, 0]) / 0.01 for s in shifted]
    assert np.allclose(layer.m_para.grad.to_numpy(), expected, rtol=1e-5)


def test_a_failing_circuit_leaves_the_jacobians_as_they_were():
    circuit = RecordingCircuit(fail_at=2)
    layer = QGANLayer(circuit, 4, GRID2, 2)
    layer.w_jacobian = layer.x_jacobian = "kept"
    xdata = _core.Tensor(np.array([[1.0]]))
    for grad in (layer._grad, layer._grad_x):
        circuit.calls.clear()
        with pytest.raises(RuntimeError, match="circuit failed"):
            grad(np.ones((1, 4)), circuit, xdata, np.zeros(4), "parameter_shift", 0.01, np.zeros((1, 4)), None)
    assert layer.w_jacobian == "kept" and layer.x_jacobian == "kept"


@pytest.mark.parametrize("grad_name, message", [
    ("_grad", "^grad for quantum circuits should not more than two dim$"),
    ("_grad_x", "^grad for quantum circuits should not more than 2 dim$"),
])
def test_gradients_of_three_dims_are_refused_before_any_run(grad_name, message):
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 4, GRID2, 2)
    with pytest.raises(ValueError, match=message):
        getattr(layer, grad_name)(np.ones((1, 4, 1)), circuit, _core.Tensor(np.ones((1, 1))), np.zeros(4),
                                  "parameter_shift", 0.01, np.zeros((1, 4)), None)
    assert circuit.calls == []


@pytest.mark.parametrize("g", [np.ones(4), np.ones((3, 4)), np.ones((2, 3))])
def test_upstream_gradients_of_the_wrong_shape_fail_in_numpy(g):
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    with pytest.raises(ValueError):
        layer._grad(g, qgenrator_cir, _core.Tensor(np.ones((2, 1))), np.zeros(4), "parameter_shift", 0.01,
                    np.zeros((2, 4)), None)


def test_one_dimensional_input_is_one_sample():
    layer = QGANLayer(wavy, 2, np.array([0.0, 1.0]), 1)
    gx = layer._grad_x(np.ones((1, 2)), wavy, _core.Tensor(np.array([0.1, 0.2, 0.3])), np.array([0.1, 0.2]),
                       "parameter_shift", 0.01, np.zeros((1, 2)), None)
    assert gx.shape == [1, 3]


def test_integer_inputs_keep_their_type_when_shifted():
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 2, GRID2, 2)
    layer._fun_calc_x_grad(circuit, np.array([1, 2]), 0, 0, np.zeros(2), np.zeros((1, 4)), 0.01, "finite_diff")
    assert circuit.calls[0][0].tolist() == [1, 2]


@pytest.mark.parametrize("worker, variable", [("_fun_calc_w_grad", "out_delta"), ("_fun_calc_x_grad", "dydx")])
def test_unknown_rule_in_a_worker_runs_nothing(worker, variable):
    circuit = RecordingCircuit()
    layer = QGANLayer(circuit, 2, GRID2, 2)
    with pytest.raises(UnboundLocalError, match=variable):
        getattr(layer, worker)(circuit, np.zeros(1), 0, 0, np.zeros(2), np.zeros((1, 4)), 0.01, "central")
    assert circuit.calls == []


def test_input_gradient_of_the_default_circuit_is_zero():
    layer = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    x = QTensor([[0.5, 1.5]], requires_grad=True)
    out, _ = layer(x)
    out.backward(np.ones((1, 4)))
    assert x.grad.shape == [1, 2] and np.all(x.grad.to_numpy() == 0)
    assert layer.x_jacobian.shape == (1, 4, 2)


def test_input_and_weights_on_a_gpu(gpu):
    initializer.set_random_seed(4)
    host = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    initializer.set_random_seed(4)
    device = QGANLayer(qgenrator_cir, 4, GRID2, 2)
    device.m_para.data = device.m_para.GPU(gpu).data
    g = np.array([[0.3, -1.0, 2.0, 0.5]])
    for layer, dev in ((host, 0), (device, gpu)):
        out, _ = layer(QTensor([[1.0]], device=dev))
        out.backward(g)
    assert device.m_para.grad.device == gpu and device.m_para.grad.dtype == host.m_para.grad.dtype
    assert np.allclose(device.m_para.grad.to_numpy(), host.m_para.grad.to_numpy())
    assert np.array_equal(device.history_expectation, host.history_expectation)
