"""The one-pass expectation read-out (``_core.kelto.wire_expectations`` behind
``expval``) against the per-wire products it replaces and against NumPy."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat64
from zazezad.qnn.vqc import readout
from zazezad.qnn.vqc.gatecircuit import Hadamard, PauliX, PauliY, PauliZ, I
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, tensor

kelto = _core.kelto


def random_machine(n, batch, dtype, seed=0, requires_grad=False):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((batch, 2 ** n)) + 1j * rng.standard_normal((batch, 2 ** n))
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    qm = SimMachine(n, dtype=dtype)
    states = QTensor(v.reshape([batch] + [2] * n), dtype=dtype, requires_grad=requires_grad)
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


@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
@pytest.mark.parametrize("n, batch, wires, observables", CASES)
def test_values_and_gradients_equal_the_per_wire_products(n, batch, wires, observables, dtype, monkeypatch):
    results = []
    for per_wire_products in (False, True):
        if per_wire_products:
            monkeypatch.setattr(readout, "export_module", lambda: True)
        qm, states = random_machine(n, batch, dtype, requires_grad=True)
        out = readout.expval(qm, wires, [o(dtype=dtype) for o in observables])
        weights = QTensor(np.arange(1, out.numel() + 1, dtype=np.float64).reshape(out.shape), dtype=out.dtype)
        tensor.sums(out * weights).backward()
        results.append((out.to_numpy(), states.grad.to_numpy()))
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


def test_bad_wire_still_raises_its_index_error():
    qm, _ = random_machine(2, 1, kcomplex64)
    with pytest.raises(IndexError, match="wire 2 is not a wire of the SimMachine's 2 wires"):
        readout.expval(qm, [0, 2], [PauliZ(), PauliZ()])
