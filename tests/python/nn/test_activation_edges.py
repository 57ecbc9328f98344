"""Activations at the ends of their range on the host and on a GPU: softplus where
exp(x) or exp(-x) overflows, softmax, log_softmax and the cross-entropy over lines
that are all -inf, and gradients of a -0 upstream gradient."""
import math

import numpy as np
import pytest

from zazezad import nn
from zazezad.tensor import QTensor, tensor as T

inf, nan = math.inf, math.nan
FLOATS = [np.float32, np.float64]


def softplus_with_gradient(x, device):
    """nn.Softplus of the array x on ``device`` and the gradient of its sum."""
    xq = QTensor(x, device=device, requires_grad=True)
    y = nn.Softplus()(xq)
    T.sums(y).backward()
    return y.to_numpy(), xq.grad.to_numpy()


@pytest.mark.parametrize("dtype, x", [
    (np.float32, [89.0, 100.0, 1e30, 3e38]),
    (np.float64, [710.0, 1000.0, 1e300, 1.7e308]),
], ids=["float32", "float64"])
def test_softplus_past_the_overflow_of_exp_is_the_input(device, dtype, x):
    x = np.array(x, dtype)
    y, grad = softplus_with_gradient(x, device)
    np.testing.assert_array_equal(y, x)
    np.testing.assert_array_equal(grad, np.ones_like(x))


@pytest.mark.parametrize("dtype, x", [(np.float32, -100.0), (np.float64, -740.0)], ids=["float32", "float64"])
def test_softplus_gradient_past_the_overflow_of_exp_minus_x_keeps_its_tiny_value(device, dtype, x):
    # exp(-x) is infinite here; the gradient sigmoid(x) is exp(x) to rounding, a subnormal.
    _, grad = softplus_with_gradient(np.array([x], dtype), device)
    want = dtype(math.exp(x))
    assert want > 0
    assert abs(float(grad[0]) - float(want)) <= float(np.spacing(want))


def c_library_softplus(v):
    return v + math.log1p(math.exp(-v)) if v > 0 else math.log1p(math.exp(v))


@pytest.mark.parametrize("dtype", FLOATS)
def test_softplus_below_the_overflow_points_is_the_function_to_one_ulp(device, dtype):
    x = np.concatenate([np.linspace(-80, 80, 81), [-1e-3, -0.0, 1e-3, 0.3]]).astype(dtype)
    y, grad = softplus_with_gradient(x, device)
    for v, got, got_grad in zip(x.tolist(), y.tolist(), grad.tolist()):
        for value, want in ((got, c_library_softplus(v)), (got_grad, 1 / (1 + math.exp(-v)))):
            rounded = dtype(want)
            assert abs(value - float(rounded)) <= float(np.spacing(rounded)), (v, value, want)


@pytest.mark.parametrize("dtype", FLOATS)
def test_softplus_and_its_gradient_give_the_hosts_bytes_on_a_gpu(gpu, dtype):
    x = np.array([inf, -inf, nan, 0.0, -0.0, 1e-40, -5.5, 3.25, 88.5, 88.8, 709.9, -745.1, 1e10, -1e10], dtype)
    host, device = softplus_with_gradient(x, 0), softplus_with_gradient(x, gpu)
    for on_host, on_gpu in zip(host, device):
        assert on_gpu.tobytes() == on_host.tobytes()


def softmax_reference(line):
    top = max(line)
    e = [math.exp(v - top) for v in line]
    return [v / sum(e) for v in e]


@pytest.mark.parametrize("dtype", FLOATS)
@pytest.mark.parametrize("axis", [0, -1])
def test_softmax_function_and_layer_both_give_nan_for_an_all_minus_infinity_line(device, dtype, axis):
    lines = np.array([[-inf, -inf, -inf], [0.5, -inf, 2.0], [1.0, 2.0, 3.0]], dtype)
    x = np.ascontiguousarray(lines.T if axis == 0 else lines)  # the lines run along `axis`
    for softmax in (lambda q: T.softmax(q, axis=axis), nn.Softmax(axis)):
        got = softmax(QTensor(x, device=device)).to_numpy()
        got_lines = got.T if axis == 0 else got
        assert np.isnan(got_lines[0]).all()
        for got_line, line in zip(got_lines[1:], lines[1:].tolist()):
            np.testing.assert_allclose(got_line, softmax_reference(line), rtol=4 * np.finfo(dtype).eps, atol=0)


def log_softmax_reference(line):
    top = max(line)
    lse = top + math.log(sum(math.exp(v - top) for v in line))
    return [v - lse for v in line]


LINES = [[-inf, -inf, -inf], [0.5, -inf, 2.0], [1.0, 2.0, 3.0]]


@pytest.mark.parametrize("dtype", FLOATS)
@pytest.mark.parametrize("axis", [0, -1])
def test_log_softmax_of_an_all_minus_infinity_line_is_nan_with_a_nan_gradient(device, dtype, axis):
    lines = np.array(LINES, dtype)
    x = QTensor(np.ascontiguousarray(lines.T if axis == 0 else lines), device=device, requires_grad=True)
    y = T.log_softmax(x, axis)
    T.sums(y).backward()
    got, grad = y.to_numpy(), x.grad.to_numpy()
    got, grad = (got.T, grad.T) if axis == 0 else (got, grad)
    assert np.isnan(got[0]).all() and np.isnan(grad[0]).all()
    # Lines with some finite entries keep their distribution; -inf entries stay -inf with gradient 1.
    for got_line, grad_line, line in zip(got[1:], grad[1:], LINES[1:]):
        np.testing.assert_allclose(got_line, log_softmax_reference(line), rtol=4 * np.finfo(dtype).eps, atol=0)
        want = [1 - len(line) * math.exp(v) for v in log_softmax_reference(line)]
        np.testing.assert_allclose(grad_line, want, rtol=0, atol=8 * np.finfo(dtype).eps)


@pytest.mark.parametrize("dtype", FLOATS)
def test_cross_entropy_of_an_all_minus_infinity_row_is_nan_with_a_nan_gradient(device, dtype):
    rows = QTensor(np.array(LINES, dtype), device=device, requires_grad=True)
    labels = QTensor(np.array([1, 0, 2]), device=device)
    loss = nn.CrossEntropyLoss()(labels, rows)
    loss.backward()
    assert np.isnan(loss.to_numpy()).all()
    assert np.isnan(rows.grad.to_numpy()[0]).all()
    # Without that row the loss and its gradient are finite.
    finite = QTensor(np.array(LINES[1:], dtype), device=device, requires_grad=True)
    loss = nn.CrossEntropyLoss()(QTensor(np.array([0, 2]), device=device), finite)
    loss.backward()
    want = -(log_softmax_reference(LINES[1])[0] + log_softmax_reference(LINES[2])[2]) / 2
    np.testing.assert_allclose(loss.to_numpy().reshape(-1), [want], rtol=8 * np.finfo(dtype).eps)
    assert np.isfinite(finite.grad.to_numpy()).all()


@pytest.mark.parametrize("make", [nn.ReLu, nn.LeakyReLu, lambda: nn.ELU(0.7), nn.Softplus, nn.Softsign,
                                  nn.HardSigmoid, nn.Sigmoid],
                         ids=["relu", "leaky_relu", "elu", "softplus", "softsign", "hard_sigmoid", "sigmoid"])
def test_a_minus_zero_upstream_gradient_stays_minus_zero(device, make):
    # The gradient is written, not added into zeros, where it passes g on: -0 g is -0.
    xq = QTensor(np.array([[1.0, 0.5]], np.float32), device=device, requires_grad=True)
    T.sums(make()(xq) * QTensor(np.array([[-0.0, -0.0]], np.float32), device=device)).backward()
    grad = xq.grad.to_numpy()
    assert (grad == 0).all() and np.signbit(grad).all(), grad
