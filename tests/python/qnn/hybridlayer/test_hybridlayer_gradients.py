"""Weight and input gradients of the circuit layers, their row workers and grad."""
import numpy as np
import pytest

import verazara
from zazezad._core import Tensor as CoreTensor
from zazezad.qnn import hybridlayer as hl
from zazezad.qnn.measure import ProbsMeasure
from zazezad.tensor import QTensor

HALF_PI = np.pi / 2


def _layer(func, para_num=4, machine_owned=True, **kwargs):
    if machine_owned:
        return hl.HybridLayer(func, para_num, "cpu", 1, **kwargs)
    return hl.HybridLayerV2(func, para_num, **kwargs)


def _recording(monkeypatch, name):
    calls = []
    real = getattr(hl, name)

    def wrapper(*args):
        calls.append(args)
        return real(*args)
    monkeypatch.setattr(hl, name, wrapper)
    return calls


def two_outputs(input, param, *rest):
    # Sinusoidal in every single value, where the parameter shift is exact.
    return [np.cos(param[0]) * np.sin(input[0]) + np.sin(param[1]) * np.cos(input[1]),
            np.sin(param[2]) + np.cos(param[3]) * np.sin(input[2]) * np.cos(input[3])]


@pytest.mark.parametrize("machine_owned", [True, False])
def test_weight_jacobian_of_three_rows_two_outputs_four_weights(monkeypatch, machine_owned):
    worker = "_fun_of_calc_w_grad" if machine_owned else "_fun_of_calc_w_grad_v2"
    calls = _recording(monkeypatch, worker)
    layer = _layer(two_outputs, machine_owned=machine_owned)
    x = QTensor(np.arange(12, dtype=np.float32).reshape(3, 4) / 10)
    layer(x)
    w = layer.m_para.to_numpy().astype(np.float64)
    g = np.array([[1.0, 2.0], [-1.0, 0.5], [0.25, 3.0]], dtype=np.float32)
    out = layer._grad(CoreTensor(g), layer.m_prog_func, x.data, w, "parameter_shift", 0.01,
                      *(([layer.m_qubits, layer.m_cubits, layer.m_machine]) if machine_owned else []),
                      layer.history_expectation, "ignored")
    b_idx = [(a[6], a[5]) if machine_owned else (a[3], a[2]) for a in calls]
    assert b_idx == [(b, k) for b in range(3) for k in range(4)]
    xs = x.to_numpy().astype(np.float64)
    expected_j = np.zeros((3, 2, 4))
    expected_j[:, 0, 0] = -np.sin(w[0]) * np.sin(xs[:, 0])
    expected_j[:, 0, 1] = np.cos(w[1]) * np.cos(xs[:, 1])
    expected_j[:, 1, 2] = np.cos(w[2])
    expected_j[:, 1, 3] = -np.sin(w[3]) * np.sin(xs[:, 2]) * np.cos(xs[:, 3])
    assert layer._jacobian.shape == (3, 2, 4)
    np.testing.assert_allclose(layer._jacobian, expected_j, atol=1e-6)
    assert out.dtype == 7 and out.shape == [4] and out.device == 0
    np.testing.assert_allclose(np.asarray(out), np.einsum("ij,ijk->k", g, expected_j), atol=1e-5)


@pytest.mark.parametrize("machine_owned", [True, False])
def test_input_jacobian_in_row_feature_order(monkeypatch, machine_owned):
    worker = "_fun_of_calc_x_grad" if machine_owned else "_fun_of_calc_x_grad_v2"
    calls = _recording(monkeypatch, worker)
    layer = _layer(two_outputs, machine_owned=machine_owned)
    x = QTensor(np.arange(12, dtype=np.float32).reshape(3, 4) / 10, requires_grad=True)
    y = layer(x)
    y.backward(QTensor(np.ones((3, 2), dtype=np.float32)))
    assert [(a[6], a[5]) if machine_owned else (a[3], a[2]) for a in calls] == \
        [(b, k) for b in range(3) for k in range(4)]
    w = layer.m_para.to_numpy().astype(np.float64)
    xs = x.to_numpy().astype(np.float64)
    expected = np.stack([np.cos(w[0]) * np.cos(xs[:, 0]), -np.sin(w[1]) * np.sin(xs[:, 1]),
                         np.cos(w[3]) * np.cos(xs[:, 2]) * np.cos(xs[:, 3]),
                         -np.cos(w[3]) * np.sin(xs[:, 2]) * np.sin(xs[:, 3])], axis=1)
    assert layer._x_jacobian.shape == (3, 2, 4)
    np.testing.assert_allclose(x.grad.to_numpy(), expected, rtol=1e-4, atol=1e-5)


@pytest.mark.parametrize("method,message", [
    ("_grad", "grad for quantum circuits should not more than two dim"),
    ("_grad_x", "grad for quantum circuits should not more than 2 dim"),
])
def test_a_three_dimensional_upstream_gradient_is_refused_before_any_circuit(method, message):
    runs = []
    layer = _layer(lambda *a: runs.append(1) or [0.0, 0.0])
    x = QTensor(np.ones((3, 4), dtype=np.float32))
    layer(x)
    runs.clear()
    with pytest.raises(ValueError) as err:
        getattr(layer, method)(CoreTensor(np.zeros((3, 2, 1))), layer.m_prog_func, x.data, layer.m_para.to_numpy(),
                               "parameter_shift", 0.01, layer.m_qubits, layer.m_cubits, layer.m_machine,
                               layer.history_expectation, None)
    assert str(err.value) == message and runs == []


def cosine(input, param, *rest):
    return [np.cos(param[0]), np.cos(input[0])]


WORKERS = [
    ("w", lambda f, x, idx, b, p, h, d, m: hl._fun_of_calc_w_grad(f, "q", "c", "m", x, idx, b, p, h, d, m)),
    ("w_v2", lambda f, x, idx, b, p, h, d, m: hl._fun_of_calc_w_grad_v2(f, x, idx, b, p, h, d, m)),
    ("x", lambda f, x, idx, b, p, h, d, m: hl._fun_of_calc_x_grad(f, "q", "c", "m", x, idx, b, p, h, d, m)),
    ("x_v2", lambda f, x, idx, b, p, h, d, m: hl._fun_of_calc_x_grad_v2(f, x, idx, b, p, h, d, m)),
]


@pytest.mark.parametrize("kind,worker", WORKERS, ids=[w[0] for w in WORKERS])
def test_worker_rules_on_a_cosine(kind, worker):
    runs = []

    def f(row, weights, *rest):
        assert rest in ((), ("q", "c", "m"))
        runs.append((np.array(row), np.array(weights)))
        return cosine(row, weights)
    x, w = np.array([0.7]), np.array([1.1])
    column = 0 if kind.startswith("w") else 1
    value = w[0] if kind.startswith("w") else x[0]
    shift = worker(f, x, 0, 1, w, None, 0.01, "parameter_shift")
    np.testing.assert_allclose(shift[column], -np.sin(value), atol=1e-12)
    shifted = [r[0 if kind.startswith("x") else 1][0] for r in runs]
    np.testing.assert_allclose(shifted, [value + HALF_PI, value - HALF_PI])
    history = np.array([[9.0, 9.0], [0.3, 0.4]])
    fd = worker(f, x, 0, 1, w, history, 0.01, "finite_diff")
    np.testing.assert_allclose(fd[column], (np.cos(value + 0.01) - history[1, column]) / 0.01)
    assert len(runs) == 3
    assert x.tolist() == [0.7] and w.tolist() == [1.1]


@pytest.mark.parametrize("kind,worker", WORKERS, ids=[w[0] for w in WORKERS])
def test_worker_refuses_an_unknown_method_before_running(kind, worker):
    with pytest.raises(ValueError, match="^diff method should be 'finite_diff' or 'parameter_shift'$"):
        worker(lambda *a: pytest.fail("no run"), np.array([0.1]), 0, 0, np.array([0.2]), None, 0.01, "Finite")


@pytest.mark.parametrize("items,first_only", [(2, True), (1, False), (3, False)])
def test_pair_results_count_through_their_first_item_only_where_a_layer_owns_a_machine(items, first_only):
    def f(row, weights, *rest):
        return tuple(np.sin(weights[0]) * (i + 1) for i in range(items))
    w = np.array([0.5])
    owned = hl._fun_of_calc_w_grad(f, 0, 0, 0, np.array([0.0]), 0, 0, w, None, 0.1, "parameter_shift")
    whole = hl._fun_of_calc_w_grad_v2(f, np.array([0.0]), 0, 0, w, None, 0.1, "parameter_shift")
    every = np.cos(0.5) * np.arange(1, items + 1)
    np.testing.assert_allclose(owned, every[0] if first_only else every)
    np.testing.assert_allclose(whole, every)


def test_weights_on_a_gpu_are_shifted_on_host_copies(gpu):
    p = QTensor(np.array([0.2, 0.4]), device=gpu)
    out = hl._fun_of_calc_w_grad_v2(lambda x, w: [np.cos(w[1])], np.array([0.0]), 1, 0, p, None, 0.01,
                                    "parameter_shift")
    np.testing.assert_allclose(out, [-np.sin(0.4)], atol=1e-12)
    assert p.device == gpu and p.to_numpy().tolist() == [0.2, 0.4]


def test_one_value_per_run_fills_every_output_column():
    layer = _layer(lambda x, w, *r: float(np.sin(w[0])), para_num=1)
    x = QTensor(np.ones((2, 1), dtype=np.float32))
    layer(x)
    w = layer.m_para.to_numpy()
    out = layer._grad(CoreTensor(np.ones((2, 3))), layer.m_prog_func, x.data, w, "parameter_shift", 0.01,
                      layer.m_qubits, layer.m_cubits, layer.m_machine, layer.history_expectation, None)
    np.testing.assert_allclose(layer._jacobian, np.full((2, 3, 1), np.cos(w[0])), atol=1e-6)
    # Six single-precision terms of up to 1 each: their rounding is absolute, so a start
    # angle near pi/2 (cos near 0) must not turn it into a large relative error.
    np.testing.assert_allclose(np.asarray(out), [6 * np.cos(w[0])], rtol=1e-5, atol=1e-5)


def test_finite_differences_read_the_calls_own_forward_outputs():
    runs = []
    layer = _layer(lambda *a: runs.append(1) or cosine(*a), para_num=1, diff_method="finite_diff", delta=0.05)
    x = QTensor(np.array([[0.3]], dtype=np.float32), requires_grad=True)
    y = layer(x)
    # The attribute reports the outputs; the backward keeps its own copy of them.
    layer.history_expectation = layer.history_expectation + 1.0
    runs.clear()
    y.backward(QTensor(np.array([[1.0, 1.0]], dtype=np.float32)))
    # One shifted run for the weight and one for the feature: the reference is not run again.
    assert len(runs) == 2
    w = np.float32(layer.m_para.to_numpy()[0])
    expected_w = (np.cos(np.float32(w + np.float32(0.05))) - np.float32(np.cos(w))) / 0.05
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), [expected_w], rtol=1e-4, atol=1e-4)


@pytest.mark.parametrize("backend", [0, "gpu"])
def test_gradients_follow_the_upstream_device_only_for_a_gpu_layer(backend, gpu):
    layer = _layer(cosine, para_num=1)
    x = QTensor(np.array([[0.3]], dtype=np.float32))
    layer(x)
    layer.backend = gpu if backend == "gpu" else 0
    g = CoreTensor(np.ones((1, 2))).GPU(gpu + 1)
    args = (layer.m_prog_func, x.data, layer.m_para.to_numpy(), "parameter_shift", 0.01,
            layer.m_qubits, layer.m_cubits, layer.m_machine, layer.history_expectation, None)
    expected = gpu + 1 if backend == "gpu" else 0
    assert layer._grad(g, *args).device == expected and layer._grad_x(g, *args).device == expected


def docstring_circuit(input, param, qubits, cubits, m_machine):
    prog = verazara.QProg()
    for i in range(4):
        prog << verazara.H(qubits[i]) << verazara.RZ(qubits[i], input[i])
    for i in range(3):
        prog << verazara.CNOT(qubits[i], qubits[i + 1]) << verazara.RZ(qubits[i + 1], param[i])
        prog << verazara.CNOT(qubits[i], qubits[i + 1])
    return ProbsMeasure([0, 2], prog, m_machine, qubits)


def rotated_circuit(input, param, qubits, cubits, m_machine):
    """The same circuit read out after a basis change, so that its gradients do not vanish."""
    prog = verazara.QProg()
    for i in range(4):
        prog << verazara.RY(qubits[i], input[i])
    for i in range(3):
        prog << verazara.CNOT(qubits[i], qubits[i + 1]) << verazara.RY(qubits[i + 1], param[i])
    return ProbsMeasure([0, 2], prog, m_machine, qubits)


@pytest.mark.parametrize("func", [docstring_circuit, rotated_circuit])
def test_docstring_example_matches_central_differences(func, default_float64):
    layer = hl.HybridLayer(func, 3, "cpu", 4, 1)
    data = np.array([[0.1, 0.2, 0.3, 0.4], [0.5, 0.6, 0.7, 0.8], [0.9, 1.0, 1.1, 1.2]])
    x = QTensor(data, requires_grad=True)
    y = layer(x)
    upstream = np.ones(y.shape) * 1000
    y.backward(QTensor(upstream))
    w = layer.m_para.to_numpy()

    def loss(xv, wv):
        rows = [func(r, wv, layer.m_qubits, layer.m_cubits, layer.m_machine) for r in xv]
        return float(np.sum(np.array(rows) * upstream))
    h = 1e-5
    num_w = [(loss(data, w + h * e) - loss(data, w - h * e)) / (2 * h) for e in np.eye(3)]
    num_x = np.zeros_like(data)
    for i, j in np.ndindex(*data.shape):
        e = np.zeros_like(data)
        e[i, j] = h
        num_x[i, j] = (loss(data + e, w) - loss(data - e, w)) / (2 * h)
    np.testing.assert_allclose(layer.m_para.grad.to_numpy(), num_w, atol=1e-6 * 1000)
    np.testing.assert_allclose(x.grad.to_numpy(), num_x, atol=1e-6 * 1000)


# ---- grad

def cos_sin(p):
    flat = np.asarray(p).reshape(-1)
    return [np.cos(flat[0]), np.sin(flat[1])]


def _gpu_or_host(request, place):
    return request.getfixturevalue("gpu") if place == "gpu" else 0


@pytest.mark.parametrize("form", ["list", "array", "qtensor-host", "qtensor-gpu"])
def test_grad_of_cos_and_sin(form, request):
    p = [0.3, 1.2]
    if form == "list":
        params = p
    elif form == "array":
        params = np.array(p)
    else:
        params = QTensor(np.array(p), device=_gpu_or_host(request, form.split("-")[1]))
    out = hl.grad(cos_sin, params)
    expected = [[-np.sin(0.3), 0.0], [0.0, np.cos(1.2)]]
    if form == "array":
        assert isinstance(out, np.ndarray) and out.dtype == np.float64
        np.testing.assert_allclose(out, expected, atol=1e-12)
        return
    assert isinstance(out, QTensor)
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6)
    if form != "list":
        assert out.device == params.device and out.dtype == params.dtype
    else:
        assert out.device == 0


def test_grad_refuses_integers_before_any_call():
    with pytest.raises(ValueError, match=r"^Only supports float32 or float64.$"):
        hl.grad(lambda p: pytest.fail("no call"), [1, 2])


def test_grad_of_a_matrix_of_float32_parameters():
    seen = []

    def f(p, scale, offset):
        seen.append((p.shape, p.dtype))
        return [scale * float(np.sum(np.sin(p))) + offset]
    params = np.arange(6, dtype=np.float32).reshape(2, 3) / 10
    out = hl.grad(f, params, 2.0, 5.0)
    assert out.shape == (6, 1) and out.dtype == np.float32
    assert set(seen) == {((2, 3), np.dtype(np.float32))} and len(seen) == 12
    np.testing.assert_allclose(out[:, 0], 2 * np.cos(params.reshape(-1)), rtol=1e-5)
    assert params.tolist() == (np.arange(6, dtype=np.float32).reshape(2, 3) / 10).tolist()
