"""The simulator's one-pass gate application (``_core.kelto.apply_gate`` behind
``apply_unitary_bmm``): values against the permute/reshape/matmul sequence computed
with NumPy, gradients against central differences, the same bytes on 1 and 4 threads."""
import os
import sys

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat64
from zazezad.qnn.vqc.gatecircuit import apply_unitary_bmm
from zazezad.tensor import QTensor, tensor

from reference_statevector import MSB_FIRST, apply

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "core"))
from thread_probe import assert_same_on_one_and_four_threads  # noqa: E402

kelto = _core.kelto
DEVICES = [0, 1000, 1001]
TOLERANCE = {kcomplex64: 2e-6, kcomplex128: 1e-13}


def sequence_reference(state, mat, wires):
    """The sequence in NumPy (listed wires to the front, [batch, d, rest] @, back) on states
    [batch, 2, ..., 2] whose axis w + 1 is wire w."""
    flat = state.reshape(len(state), -1)
    return apply(flat, mat, wires, state.ndim - 1, order=MSB_FIRST).reshape(state.shape)


def complex_normal(rng, shape):
    return rng.standard_normal(shape) + 1j * rng.standard_normal(shape)


# (wires of the state, gate wires, batch, one matrix per sample)
CASES = [
    (1, [0], 1, False),
    (3, [0], 4, False),
    (3, [2], 4, True),
    (4, [1], 1, True),
    (4, [3, 0], 3, False),
    (4, [0, 3], 3, True),
    (5, [2, 4, 0], 2, False),
    (5, [4, 1, 3], 1, True),
    (4, [3, 2, 1, 0], 2, True),
    (6, [5, 4], 5, False),
    # long enough for several tiles per sample: the last wire's contiguous
    # loop and a middle wire's short tiles handed out several at a time
    (14, [13], 2, True),
    (14, [7], 2, True),
    (14, [9, 13], 2, True),
    # the last four wires: runs of 2, 4 and 8 amplitudes, a partner on the
    # last wire far up or near, and pairs of the last wires
    (12, [9], 3, True),
    (12, [10], 2, False),
    (12, [8], 2, True),
    (12, [11, 0], 2, True),
    (12, [0, 11], 2, False),
    (12, [11, 5], 2, False),
    (12, [11, 8], 2, True),
    (12, [10, 11], 2, True),
    (12, [9, 10], 2, False),
    (12, [8, 9], 2, True),
    (12, [7, 8], 2, False),
    (12, [10, 3], 2, True),
]


def inputs(n, wires, batch, per_sample, seed=0):
    rng = np.random.default_rng(seed)
    d = 2 ** len(wires)
    return complex_normal(rng, [batch] + [2] * n), complex_normal(rng, [batch, d, d] if per_sample else [d, d])


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, wires, batch, per_sample", CASES)
def test_values_equal_the_sequence(n, wires, batch, per_sample, dtype, device):
    state, mat = inputs(n, wires, batch, per_sample)
    out = apply_unitary_bmm(QTensor(state, dtype=dtype, device=device), QTensor(mat, dtype=dtype, device=device),
                            wires)
    assert out.shape == [batch] + [2] * n and out.dtype == dtype and out.device == device
    np.testing.assert_allclose(out.toCPU().to_numpy(), sequence_reference(state, mat, wires),
                               atol=TOLERANCE[dtype] * 10, rtol=TOLERANCE[dtype])


@pytest.mark.parametrize("gpu", [1000, 1001])
@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, wires, batch, per_sample", CASES)
def test_host_and_gpu_give_the_same_bytes(n, wires, batch, per_sample, dtype, gpu):
    """The product (plain and adjoint) and the matrix gradient, bit for bit."""
    state, mat = inputs(n, wires, batch, per_sample, seed=5)
    for adjoint in (False, True):
        host = kelto.apply_gate(QTensor(state, dtype=dtype).data, QTensor(mat, dtype=dtype).data, wires, adjoint)
        device = kelto.apply_gate(QTensor(state, dtype=dtype, device=gpu).data,
                                  QTensor(mat, dtype=dtype, device=gpu).data, wires, adjoint)
        assert QTensor(host).to_numpy().tobytes() == QTensor(device).toCPU().to_numpy().tobytes()
    host = kelto.apply_gate_matrix_grad(QTensor(mat_grad_seed(state), dtype=dtype).data, QTensor(state, dtype=dtype).data,
                                        wires, per_sample)
    device = kelto.apply_gate_matrix_grad(QTensor(mat_grad_seed(state), dtype=dtype, device=gpu).data,
                                          QTensor(state, dtype=dtype, device=gpu).data, wires, per_sample)
    assert QTensor(host).to_numpy().tobytes() == QTensor(device).toCPU().to_numpy().tobytes()


def mat_grad_seed(state):
    """An incoming gradient of the state's shape, other than the state."""
    return complex_normal(np.random.default_rng(11), state.shape)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("n, wires, batch, per_sample", CASES)
def test_adjoint_applies_the_conjugate_transpose(n, wires, batch, per_sample, device):
    state, mat = inputs(n, wires, batch, per_sample, seed=3)
    out = kelto.apply_gate(QTensor(state, dtype=kcomplex128, device=device).data,
                           QTensor(mat, dtype=kcomplex128, device=device).data, wires, True)
    expected = sequence_reference(state, np.conj(np.swapaxes(mat, -1, -2)), wires)
    np.testing.assert_allclose(QTensor(out).toCPU().to_numpy(), expected, atol=1e-12)


def weighted_loss(out, weights_re, weights_im):
    """A real loss whose gradient differs for every amplitude's real and imaginary part."""
    return tensor.sums(tensor.real(out) * weights_re + tensor.imag(out) * weights_im)


def numeric_gradient(f, x, h=1e-6):
    """dL/dRe x + i dL/dIm x by central differences."""
    grad = np.zeros_like(x)
    for idx in np.ndindex(x.shape):
        for unit in (1, 1j):
            step = np.zeros_like(x)
            step[idx] = h * unit
            grad[idx] += unit * (f(x + step) - f(x - step)) / (2 * h)
    return grad


GRADIENT_CASES = [(3, [1], 2, False), (3, [2, 0], 2, True), (4, [0, 3, 2], 1, False), (2, [1, 0], 3, False)]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("n, wires, batch, per_sample", GRADIENT_CASES)
def test_gradients_match_central_differences(n, wires, batch, per_sample, device):
    state, mat = inputs(n, wires, batch, per_sample, seed=5)
    rng = np.random.default_rng(9)
    w_re, w_im = rng.standard_normal(state.shape), rng.standard_normal(state.shape)

    def loss_of(s, m):
        out = sequence_reference(s, m, wires)
        return float(np.sum(out.real * w_re + out.imag * w_im))

    qs = QTensor(state, dtype=kcomplex128, device=device, requires_grad=True)
    qm = QTensor(mat, dtype=kcomplex128, device=device, requires_grad=True)
    loss = weighted_loss(apply_unitary_bmm(qs, qm, wires), QTensor(w_re, device=device, dtype=kfloat64),
                         QTensor(w_im, device=device, dtype=kfloat64))
    loss.backward()
    np.testing.assert_allclose(qs.grad.toCPU().to_numpy(), numeric_gradient(lambda s: loss_of(s, mat), state),
                               atol=1e-6)
    np.testing.assert_allclose(qm.grad.toCPU().to_numpy(), numeric_gradient(lambda m: loss_of(state, m), mat),
                               atol=1e-6)


@pytest.mark.parametrize("device", DEVICES)
def test_gradient_equals_the_sequence_gradient(device):
    """The one-pass rule and the sequence's own rules give the same gradients."""
    from zazezad.qnn.vqc import _gate_application
    state, mat = inputs(5, [3, 1], 4, True, seed=11)
    grads = []
    for sequence in (False, True):
        qs = QTensor(state, dtype=kcomplex64, device=device, requires_grad=True)
        qm = QTensor(mat, dtype=kcomplex64, device=device, requires_grad=True)
        apply = _gate_application._apply_by_permutes if sequence else apply_unitary_bmm
        out = apply(qs, qm, [3, 1])
        tensor.sums(tensor.real(out) * tensor.imag(out)).backward()
        grads.append((qs.grad.toCPU().to_numpy(), qm.grad.toCPU().to_numpy()))
    for fused, reference in zip(*grads):
        np.testing.assert_allclose(fused, reference, atol=1e-4, rtol=1e-5)


@pytest.mark.parametrize("state_shape, matrix_shape, wires, message", [
    ([2, 2, 2], [2, 2], [2], "distinct wires in 0 ~ 1"),
    ([2, 2, 2], [4, 4], [1, 1], "distinct wires"),
    ([2, 2, 3], [2, 2], [0], "shape [batch, 2, ..., 2]"),
    ([2, 2, 2], [4, 4], [0], "a matrix of shape [2, 2] or [2, 2, 2]"),
    ([3, 2, 2], [2, 2, 2], [0], "a matrix of shape [2, 2] or [3, 2, 2]"),
])
def test_engine_refuses_what_it_cannot_apply(state_shape, matrix_shape, wires, message):
    state = QTensor(np.ones(state_shape), dtype=kcomplex64)
    mat = QTensor(np.ones(matrix_shape), dtype=kcomplex64)
    with pytest.raises(RuntimeError) as err:
        kelto.apply_gate(state.data, mat.data, wires, False)
    assert message in str(err.value)


def test_engine_refuses_mixed_dtypes_and_devices():
    state = QTensor(np.ones([1, 2]), dtype=kcomplex64)
    with pytest.raises(RuntimeError, match="dtype"):
        kelto.apply_gate(state.data, QTensor(np.eye(2), dtype=kcomplex128).data, [0], False)
    with pytest.raises(RuntimeError, match="device"):
        kelto.apply_gate(state.data, QTensor(np.eye(2), dtype=kcomplex64, device=1000).data, [0], False)


_THREADS_PROBE = """
import hashlib, json, numpy as np
from zazezad import _core
from zazezad.dtype import kfloat32
from zazezad.tensor import QTensor
digest = lambda t: hashlib.sha256(QTensor(t).to_numpy().tobytes()).hexdigest()
rng = np.random.default_rng(2)
# 16 wires x batch 4: enough amplitudes for the engine's team to take the pass.
n, batch, out = 16, 4, {}
state = QTensor(rng.standard_normal([batch] + [2] * n) + 1j * rng.standard_normal([batch] + [2] * n), dtype=8)
grad = QTensor(rng.standard_normal([batch] + [2] * n) + 1j * rng.standard_normal([batch] + [2] * n), dtype=8)
for wires in ([0], [8], [15], [13], [6, 2], [14, 9], [15, 0], [13, 14], [12, 5], [1, 12, 5]):
    d = 2 ** len(wires)
    for shape in ([d, d], [batch, d, d]):
        mat = QTensor(rng.standard_normal(shape) + 1j * rng.standard_normal(shape), dtype=8)
        key = str(wires) + str(len(shape))
        applied = _core.kelto.apply_gate(state.data, mat.data, wires, False)
        matrix_grad = _core.kelto.apply_gate_matrix_grad(grad.data, state.data, wires, len(shape) == 3)
        out[key] = [digest(applied), digest(matrix_grad)]
probs = QTensor(rng.uniform(0, 1, [batch, 2 ** n]), dtype=kfloat32)
wires = list(range(n))
eig = QTensor(np.tile([1.0, -1.0], (n, 1)), dtype=kfloat32)
rows = QTensor(rng.standard_normal([batch, n]), dtype=kfloat32)
out["expval"] = [digest(_core.kelto.wire_expectations(probs.data, eig.data, wires)),
                 digest(_core.kelto.wire_expectations_grad(rows.data, eig.data, wires, 2 ** n))]
print(json.dumps(out))
"""


def test_same_bytes_on_one_and_four_threads():
    assert_same_on_one_and_four_threads(_THREADS_PROBE)
