"""A gate object called with angles keeps them as its own, trainable or not."""
import numpy as np
import pytest

import zazezad.qnn.vqc as V
from zazezad.tensor import QTensor, tensor

# (gate class, wires): every gate class that carries angles.
ANGLED_GATES = [(V.RX, 0), (V.RY, 1), (V.RZ, 0), (V.U1, 1), (V.U2, 0), (V.U3, 1), (V.CR, [0, 1]),
                (V.RXX, [1, 0]), (V.RYY, [0, 1]), (V.RZZ, [0, 1]), (V.RZX, [1, 0]), (V.iSWAP, [0, 1])]
BATCH = 3


def _spread_machine():
    """Two wires in a state with every amplitude set, so each gate changes it."""
    machine = V.SimMachine(2)
    machine.reset_states(BATCH)
    V.hadamard(q_machine=machine, wires=0)
    V.ry(q_machine=machine, wires=1, params=QTensor([[0.7]] * BATCH))
    return machine


def _loss(machine):
    weights = QTensor(np.array([0.3, -1.1, 0.5, 2.0], np.float32))
    return tensor.sums(V.probs(machine.states, 2, None) * weights)


def _run(gate, angles, calls):
    """The loss after ``calls`` applications of ``gate``, the first given ``angles``."""
    machine = _spread_machine()
    gate(params=angles, q_machine=machine)
    for _ in range(calls - 1):
        gate(q_machine=machine)
    return machine, _loss(machine)


@pytest.mark.parametrize("cls, wires", ANGLED_GATES)
def test_a_trainable_gate_given_per_sample_angles_applies_keeps_and_differentiates_them(cls, wires):
    values = np.random.default_rng(7).uniform(-2, 2, (BATCH, cls.num_params)).astype(np.float32)
    given = QTensor(values, requires_grad=True)
    fixed_angles = QTensor(values, requires_grad=True)
    trainable = cls(has_params=True, trainable=True, wires=wires)
    fixed = cls(has_params=True, trainable=False, wires=wires)
    machine, loss = _run(trainable, given, calls=2)
    fixed_machine, fixed_loss = _run(fixed, fixed_angles, calls=2)
    # The second call, given no angles, used the ones of the first.
    assert trainable.params is given
    np.testing.assert_allclose(machine.states.to_numpy(), fixed_machine.states.to_numpy(), rtol=1e-6, atol=1e-7)
    loss.backward()
    fixed_loss.backward()
    assert given.grad is not None and given.grad.shape == [BATCH, cls.num_params]
    np.testing.assert_allclose(given.grad.to_numpy(), fixed_angles.grad.to_numpy(), rtol=1e-5, atol=1e-6)
    assert np.abs(given.grad.to_numpy()).max() > 0
    # Outside a call a tensor still cannot take the place of a gate's Parameter.
    with pytest.raises(TypeError, match="^cannot assign 'QTensor' object to parameter 'params' of " + cls.__name__):
        cls(has_params=True, trainable=True, wires=wires).params = given


def test_per_sample_angles_give_each_sample_its_own_rotation_and_gradient():
    machine = V.SimMachine(1)
    machine.reset_states(2)
    angles = QTensor(np.array([[0.1], [0.2]], np.float32), requires_grad=True)
    gate = V.RY(has_params=True, trainable=True, wires=0)
    gate(params=angles, q_machine=machine)
    z = V.expval(machine, 0, V.PauliZ())
    np.testing.assert_allclose(z.to_numpy().ravel(), np.cos([0.1, 0.2]), rtol=1e-6)
    tensor.sums(z).backward()
    np.testing.assert_allclose(angles.grad.to_numpy().ravel(), -np.sin([0.1, 0.2]), rtol=1e-5)
    # The gate's own row left the module with the angles that replaced it.
    assert gate.parameters() == []
