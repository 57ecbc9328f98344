"""The one-pass reduced density matrices (``_core.kelto.reduced_density_matrices``
behind ``VQC_DensityMatrixFromQstate`` and what reads it) against NumPy, against the
permute and product sequence an export records, gradients against central
differences, and the same bytes on 1 and 4 threads and on the host and GPUs."""
import os
import sys

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128
from zazezad.qnn.vqc import readout
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, _op, tensor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "core"))
from thread_probe import assert_same_on_one_and_four_threads  # noqa: E402
from reference_statevector import central_difference, random_states  # noqa: E402

kelto = _core.kelto
DEVICES = [0, 1000, 1001]
TOLERANCE = {kcomplex64: 2e-6, kcomplex128: 1e-13}


def numpy_density_matrices(v, n, indices):
    """rho of the kept wires (ascending, the lowest most significant) of v [batch, 2^n]."""
    kept = sorted(set(indices))
    traced = [w for w in range(n) if w not in kept]
    a = np.transpose(v.reshape([v.shape[0]] + [2] * n), [0] + [w + 1 for w in kept + traced])
    a = a.reshape(v.shape[0], 2 ** len(kept), -1)
    return a @ np.conj(np.transpose(a, (0, 2, 1)))


# (wires of the state, batch, kept wires)
CASES = [
    (1, 1, [0]),
    (2, 3, [1]),
    (3, 4, [2, 0]),
    (4, 1, [3, 1, 0]),
    (5, 2, [4]),
    (5, 3, []),
    (6, 2, [0, 1, 2, 3, 4, 5]),
    (8, 2, [7, 2, 5]),
    (12, 2, [3, 7]),
]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, batch, indices", CASES)
def test_values_and_gradients_equal_numpy_and_the_recorded_sequence(n, batch, indices, dtype, device, monkeypatch):
    v = random_states(batch, n)
    results = []
    for recorded_sequence in (False, True):
        if recorded_sequence:
            monkeypatch.setattr(_op, "recording", lambda: True)
        state = QTensor(v.reshape([batch] + [2] * n), dtype=dtype, device=device, requires_grad=True)
        rho = readout.VQC_DensityMatrixFromQstate(state, indices)
        weights = QTensor(np.arange(rho.numel()).reshape(rho.shape) * (0.5 - 0.25j), dtype=dtype, device=device)
        tensor.sums(tensor.real(rho * weights)).backward()
        assert rho.dtype == dtype and rho.device == device
        results.append((rho.to_numpy(), state.grad.to_numpy()))
    (value, grad), (expected_value, expected_grad) = results
    reference = numpy_density_matrices(v, n, indices)
    assert value.shape == expected_value.shape == reference.shape
    np.testing.assert_allclose(value, reference, atol=TOLERANCE[dtype])
    np.testing.assert_allclose(value, expected_value, atol=TOLERANCE[dtype])
    np.testing.assert_allclose(grad, expected_grad, atol=TOLERANCE[dtype] * rho.numel())


@pytest.mark.parametrize("device", [1000, 1001])
@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, batch, indices", CASES)
def test_gpu_values_and_gradients_are_the_host_bytes(n, batch, indices, dtype, device):
    v = random_states(batch, n)
    results = []
    for on in (0, device):
        state = QTensor(v.reshape([batch] + [2] * n), dtype=dtype, device=on, requires_grad=True)
        rho = readout.VQC_DensityMatrixFromQstate(state, indices)
        weights = QTensor(np.arange(rho.numel()).reshape(rho.shape) * (0.5 - 0.25j), dtype=dtype, device=on)
        tensor.sums(tensor.real(rho * weights)).backward()
        results.append((rho.to_numpy().tobytes(), state.grad.to_numpy().tobytes()))
    assert results[1] == results[0]


def test_machine_read_outs_follow_the_density_matrices(monkeypatch):
    v = random_states(3, 5, seed=4)
    values = []
    for recorded_sequence in (False, True):
        if recorded_sequence:
            monkeypatch.setattr(_op, "recording", lambda: True)
        qm = SimMachine(5, dtype=kcomplex128)
        qm.set_states(QTensor(v.reshape([3] + [2] * 5), dtype=kcomplex128))
        values.append([readout.VQC_DensityMatrix(qm, [4, 1]).to_numpy(),
                       readout.VQC_Purity(qm.states, [0, 2], 5).to_numpy(),
                       readout.VQC_VN_Entropy(qm, [1, 3], base=2).to_numpy(),
                       readout.VQC_Mutal_Info(qm, [0], [2, 4]).to_numpy()])
    for got, expected in zip(*values):
        np.testing.assert_allclose(got, expected, atol=1e-12)


@pytest.mark.parametrize("n, indices", [(3, [2, 0]), (2, [1]), (3, [0, 1, 2])])
def test_gradients_against_central_differences(n, indices):
    batch, h = 2, 1e-6
    base = random_states(batch, n, seed=2).reshape([batch] + [2] * n)
    state = QTensor(base, dtype=kcomplex128, requires_grad=True)
    rho = readout.VQC_DensityMatrixFromQstate(state, indices)
    weights = np.random.default_rng(1).standard_normal(rho.shape) + 1j * np.random.default_rng(2).standard_normal(
        rho.shape)
    tensor.sums(tensor.real(rho * QTensor(weights, dtype=kcomplex128))).backward()
    grad = state.grad.to_numpy()

    def loss(array):
        out = readout.VQC_DensityMatrixFromQstate(QTensor(array, dtype=kcomplex128), indices).to_numpy()
        return float(np.sum(np.real(out * weights)))
    assert np.max(np.abs(grad - central_difference(loss, base, h))) < 1e-7


@pytest.mark.parametrize("shape, dtype, kept, message", [
    ([2, 6], kcomplex64, [0], "rows of 2^n amplitudes"),
    ([8], kcomplex64, [0], "states [batch, 2^n]"),
    ([2, 8], kcomplex64, [3], "ascending wires in 0 ~ 2"),
    ([2, 8], kcomplex64, [2, 0], "ascending wires in 0 ~ 2"),
    ([2, 8], None, [0], "complex64 or complex128 states"),
])
def test_engine_refuses_what_it_cannot_read(shape, dtype, kept, message):
    state = QTensor(np.ones(shape)) if dtype is None else QTensor(np.ones(shape), dtype=dtype)
    with pytest.raises(RuntimeError) as err:
        kelto.reduced_density_matrices(state.data, kept)
    assert message in str(err.value)


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("n, batch, kept", [
    (4, 3, [1, 2]),      # a state as the simulator keeps it, [batch, 2, ..., 2]
    (15, 2, [0, 14]),    # several chunks of traced patterns, and a part of one
    (15, 1, [3]),
])
def test_engine_reads_a_state_of_any_shape_as_the_rows_given(device, n, batch, kept):
    v = random_states(batch, n, seed=9)
    shaped = QTensor(v.reshape([batch] + [2] * n) if n < 8 else v.reshape(batch, 2, -1), dtype=kcomplex128,
                     device=device)
    flat = QTensor(v, dtype=kcomplex128, device=device)
    rho = QTensor(kelto.reduced_density_matrices(shaped.data, kept, batch))
    assert rho.to_numpy().tobytes() == QTensor(kelto.reduced_density_matrices(flat.data, kept)).to_numpy().tobytes()
    np.testing.assert_allclose(rho.to_numpy(), numpy_density_matrices(v, n, kept), rtol=1e-12, atol=1e-14)
    g = QTensor(np.arange(rho.numel()).reshape(rho.shape) % 3 - 1.0 + 0.5j, dtype=kcomplex128, device=device)
    grad = QTensor(kelto.reduced_density_matrices_grad(g.data, shaped.data, kept, batch))
    assert grad.shape == shaped.shape
    want = QTensor(kelto.reduced_density_matrices_grad(g.data, flat.data, kept)).to_numpy()
    assert grad.to_numpy().tobytes() == want.reshape(shaped.shape).tobytes()


@pytest.mark.parametrize("grad_device, state_device", [(0, 1000), (1000, 0), (1001, 1000)])
def test_engine_refuses_a_gradient_on_another_device(grad_device, state_device):
    state = QTensor(np.ones([2, 8]), dtype=kcomplex64, device=state_device).data
    out_grad = QTensor(np.ones([2, 2, 2]), dtype=kcomplex64, device=grad_device).data
    with pytest.raises(RuntimeError) as err:
        kelto.reduced_density_matrices_grad(out_grad, state, [1])
    assert "reduced_density_matrices_grad() needs the gradient on the state's device" in str(err.value)


_THREADS_PROBE = """
import json
import numpy as np
from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128
from zazezad.tensor import QTensor
rng = np.random.default_rng(3)
out = {}
for dtype in (kcomplex64, kcomplex128):
    # The last reads several chunks of traced patterns per row.
    for n, rows, kept in ((14, 24, [0, 2]), (14, 24, [5]), (14, 24, [1, 4, 9, 13]), (16, 3, [2, 15])):
        state = QTensor(rng.standard_normal((rows, 2 ** n)) + 1j * rng.standard_normal((rows, 2 ** n)), dtype=dtype)
        rho = QTensor(_core.kelto.reduced_density_matrices(state.data, kept))
        g = QTensor(rng.standard_normal(rho.shape) + 1j * rng.standard_normal(rho.shape), dtype=dtype)
        grad = QTensor(_core.kelto.reduced_density_matrices_grad(g.data, state.data, kept))
        out[str(dtype) + str(kept)] = [rho.to_numpy().tobytes().hex(), grad.to_numpy().tobytes().hex()]
print(json.dumps(out))
"""


def test_same_bytes_on_one_and_four_threads():
    assert_same_on_one_and_four_threads(_THREADS_PROBE)
