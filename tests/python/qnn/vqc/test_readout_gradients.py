"""Read-outs as losses: their gradients reach the gate angles through the tensor autograd."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex128, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import Z_DTYPE
from zazezad.tensor import QTensor, tensor

ANGLES = np.array([0.3, -1.1, 0.8, 2.0, 0.45, -0.6, 1.3])


def circuit(theta, batch=2):
    m = SimMachine(3, dtype=kcomplex128)
    m.reset_states(batch)
    gc.ry(m, 0, theta[0])
    gc.rx(m, 1, theta[1])
    gc.cnot(m, [0, 1])
    gc.rz(m, 1, theta[2])
    gc.ry(m, 2, theta[3])
    gc.cnot(m, [1, 2])
    gc.rzx(m, [2, 0], theta[4])
    gc.u3(m, 1, tensor.reshape(tensor.cat([theta[5], theta[6], theta[0]], axis=0), [1, 3]))
    return m


def weighted(t, seed):
    w = np.random.default_rng(seed).uniform(-1, 1, t.shape)
    return tensor.sums(t * QTensor(w, dtype=t.dtype))


LOSSES = {
    "probs": lambda m: weighted(ro.probs(m.states, 3, [2, 0]), 1),
    "probability layer": lambda m: weighted(ro.Probability([1, 2, 0])(m), 2),
    "expval": lambda m: weighted(ro.expval(m, [0, 1, 2], [gc.PauliX(dtype=Z_DTYPE), gc.PauliY(dtype=Z_DTYPE),
                                                           gc.Hadamard(dtype=Z_DTYPE)]), 3),
    "measure all": lambda m: weighted(ro.MeasureAll([{'X0': 0.5, 'Y1': -1.0, 'Z2': 2.0}, gc.PauliZ])(m), 4),
    "variance": lambda m: weighted(ro.VQC_VarMeasure(m, gc.PauliY(wires=1, dtype=Z_DTYPE)), 5),
    "entropy": lambda m: ro.VQC_VN_Entropy(m, [1]),
    "mutual information": lambda m: ro.VQC_Mutal_Info(m, [0], [2], base=2),
    "purity": lambda m: weighted(ro.VQC_Purity(m.states, [0, 2], 3), 6),
    "density matrix": lambda m: weighted(tensor.real(ro.VQC_DensityMatrix(m, [2, 1])), 7)
    + weighted(tensor.imag(ro.VQC_DensityMatrixFromQstate(m.states, [0])), 8),
}


def loss_value(loss, angles):
    theta = [QTensor([a], dtype=kfloat64) for a in angles]
    return loss(circuit(theta)).item()


@pytest.mark.parametrize("name", list(LOSSES))
def test_gradients_match_central_differences(name):
    loss = LOSSES[name]
    leaf = QTensor(ANGLES, dtype=kfloat64, requires_grad=True)
    value = loss(circuit([leaf[k] for k in range(len(ANGLES))]))
    assert value.shape == [1]
    value.backward()
    h = 1e-6
    numeric = [(loss_value(loss, ANGLES + h * e) - loss_value(loss, ANGLES - h * e)) / (2 * h)
               for e in np.eye(len(ANGLES))]
    assert np.max(np.abs(numeric)) > 1e-3
    np.testing.assert_allclose(leaf.grad.to_numpy(), numeric, atol=1e-7)


def test_derivative_of_z_after_rx_is_minus_sine():
    theta = QTensor([[0.2], [1.4], [-2.5]], dtype=kfloat64, requires_grad=True)
    m = SimMachine(2, dtype=kcomplex128)
    m.reset_states(3)
    gc.rx(m, 0, theta)
    z = ro.expval(m, 0, gc.PauliZ(dtype=Z_DTYPE))
    np.testing.assert_allclose(z.to_numpy()[:, 0], np.cos([0.2, 1.4, -2.5]), atol=1e-12)
    tensor.sums(z).backward()
    np.testing.assert_allclose(theta.grad.to_numpy()[:, 0], -np.sin([0.2, 1.4, -2.5]), atol=1e-12)
