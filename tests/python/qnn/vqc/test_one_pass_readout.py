"""The one-pass expectation read-out (``_core.kelto.wire_expectations`` behind
``expval``) against the per-wire products it replaces and against NumPy, on the host
and on GPUs, where it gives the host's bytes."""
import os
import subprocess
import sys

import numpy as np
import pytest

import zazezad
from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat64
from zazezad.qnn.vqc import readout
from zazezad.qnn.vqc.gatecircuit import Hadamard, PauliX, PauliY, PauliZ, I
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, _op, tensor

kelto = _core.kelto
DEVICES = [0, 1000, 1001]
ROOT = os.path.dirname(os.path.dirname(zazezad.__file__))


def random_machine(n, batch, dtype, seed=0, requires_grad=False, device=0):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((batch, 2 ** n)) + 1j * rng.standard_normal((batch, 2 ** n))
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    qm = SimMachine(n, dtype=dtype)
    states = QTensor(v.reshape([batch] + [2] * n), dtype=dtype, requires_grad=requires_grad, device=device)
    qm.set_states(states)
    return qm, states


# (wires of the state, batch, measured wires, observable classes)
CASES = [
    (1, 1, [0], [PauliZ]),
    (3, 4, [2, 0, 1], [PauliZ, PauliZ, PauliZ]),
    (4, 2, [3, 1], [PauliX, PauliY]),
    (5, 3, [0, 4, 2], [Hadamard, I, PauliZ]),
    (7, 2, list(range(7)), [PauliZ] * 7),
]


def expval_and_gradient(n, batch, wires, observables, dtype, device):
    qm, states = random_machine(n, batch, dtype, requires_grad=True, device=device)
    out = readout.expval(qm, wires, [o(dtype=dtype) for o in observables])
    assert out.device == device
    weights = QTensor(np.arange(1, out.numel() + 1, dtype=np.float64).reshape(out.shape), dtype=out.dtype,
                      device=device)
    tensor.sums(out * weights).backward()
    return out.to_numpy(), states.grad.to_numpy()


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, batch, wires, observables", CASES)
def test_values_and_gradients_equal_the_per_wire_products(n, batch, wires, observables, dtype, device,
                                                          monkeypatch):
    results = []
    for per_wire_products in (False, True):
        if per_wire_products:
            monkeypatch.setattr(_op, "recording", lambda: True)
        results.append(expval_and_gradient(n, batch, wires, observables, dtype, device))
    (value, grad), (expected_value, expected_grad) = results
    tolerance = 1e-5 if dtype == kcomplex64 else 1e-12
    assert value.shape == (batch, len(wires))
    np.testing.assert_allclose(value, expected_value, atol=tolerance)
    np.testing.assert_allclose(grad, expected_grad, atol=tolerance * 10)


@pytest.mark.parametrize("n, wires", [(1, [0]), (2, [1, 0]), (3, [0, 2]), (4, [3]), (9, [8, 0, 4, 2, 1])])
def test_engine_values_and_gradient_against_numpy(n, wires):
    rng = np.random.default_rng(n)
    probs = rng.random((3, 2 ** n))
    eig = rng.standard_normal((len(wires), 2))
    bits = [(np.arange(2 ** n) >> (n - 1 - w)) & 1 for w in wires]
    weights = np.stack([e[b] for e, b in zip(eig, bits)], axis=1)  # [2^n, k]
    out = QTensor(kelto.wire_expectations(QTensor(probs, dtype=kfloat64).data, QTensor(eig, dtype=kfloat64).data,
                                          wires)).to_numpy()
    np.testing.assert_allclose(out, probs @ weights, rtol=1e-13)
    g = rng.standard_normal((3, len(wires)))
    grad = QTensor(kelto.wire_expectations_grad(QTensor(g, dtype=kfloat64).data, QTensor(eig, dtype=kfloat64).data,
                                                wires, 2 ** n)).to_numpy()
    np.testing.assert_allclose(grad, g @ weights.T, rtol=1e-13)


@pytest.mark.parametrize("device", [1000, 1001])
@pytest.mark.parametrize("n, batch, wires, observables", CASES)
def test_gpu_values_and_gradients_are_the_host_bytes(n, batch, wires, observables, device):
    on_host = expval_and_gradient(n, batch, wires, observables, kcomplex64, 0)
    on_gpu = expval_and_gradient(n, batch, wires, observables, kcomplex64, device)
    for got, expected in zip(on_gpu, on_host):
        assert got.tobytes() == expected.tobytes()


@pytest.mark.parametrize("probs_shape, eig_shape, wires, message", [
    ([2, 6], [1, 2], [0], "rows of 2^n probabilities"),
    ([2, 8], [2, 2], [0], "eigenvalues of shape ( 1, 2 )"),
    ([2, 8], [1, 2], [3], "wires in 0 ~ 2"),
    ([8], [1, 2], [0], "probabilities [batch, 2^n]"),
])
def test_engine_refuses_what_it_cannot_read(probs_shape, eig_shape, wires, message):
    with pytest.raises(RuntimeError) as err:
        kelto.wire_expectations(QTensor(np.ones(probs_shape)).data, QTensor(np.ones(eig_shape)).data, wires)
    assert message in str(err.value)


@pytest.mark.parametrize("size, message", [
    (2 ** 62 + 1, "wire_expectations_grad() needs rows of 2^n probabilities, got 4611686018427387905"),
    (2 ** 63 - 1, "wire_expectations_grad() needs rows of 2^n probabilities, got 9223372036854775807"),
    # The longest row the check accepts: the gradient's shape is refused instead.
    (2 ** 62, "Every extent of a tensor shape must be at least 1 and below 2^31"),
])
def test_gradient_row_sizes_past_64_bits_are_refused_in_time(size, message):
    # In a process of its own with a time limit, so a size search that never ends fails
    # the test instead of stalling the worker.
    code = ("import numpy as np\nfrom zazezad import _core\ntry:\n"
            "    _core.kelto.wire_expectations_grad(_core.Tensor(np.zeros((1, 2), 'f4')),\n"
            f"                                       _core.Tensor(np.zeros((2, 2), 'f4')), [0, 1], {size})\n"
            "except RuntimeError as e:\n    print(e)\n")
    done = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=ROOT),
                          capture_output=True, text=True, timeout=60)
    assert message in done.stdout, done.stderr


@pytest.mark.parametrize("probs_device, eig_device", [(0, 1000), (1000, 0), (1000, 1001)])
def test_engine_refuses_operands_on_two_devices(probs_device, eig_device):
    probs = QTensor(np.ones([2, 8]), dtype=kfloat64, device=probs_device).data
    eig = QTensor(np.ones([1, 2]), dtype=kfloat64, device=eig_device).data
    with pytest.raises(RuntimeError) as err:
        kelto.wire_expectations(probs, eig, [0])
    assert "wire_expectations() needs the eigenvalues on the probabilities' device" in str(err.value)
    out_grad = QTensor(np.ones([2, 1]), dtype=kfloat64, device=probs_device).data
    with pytest.raises(RuntimeError) as err:
        kelto.wire_expectations_grad(out_grad, eig, [0], 8)
    assert "wire_expectations_grad() needs the eigenvalues on the gradient's device" in str(err.value)


def test_bad_wire_still_raises_its_index_error():
    qm, _ = random_machine(2, 1, kcomplex64)
    with pytest.raises(IndexError, match="wire 2 is not a wire of the SimMachine's 2 wires"):
        readout.expval(qm, [0, 2], [PauliZ(), PauliZ()])
