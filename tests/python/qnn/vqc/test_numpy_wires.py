"""Every entry point of the simulator that takes a wire takes any integral number (NumPy
integers from a loop over ``np.arange`` among them) and gives the plain int's result."""
import numpy as np
import pytest

from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

ANGLES = QTensor([0.1, 0.2, 0.3])


def _machine():
    m = SimMachine(3)
    m.reset_states(2)
    for w in range(3):
        gc.ry(m, w, QTensor([[0.3 + w], [1.1 - w]]))
    return m


def _states(m):
    return m.states.to_numpy()


def _gate_object(m, w):
    gate = gc.RX(has_params=True, init_params=QTensor([0.4]), wires=w(1))
    gate(q_machine=m)
    gate(q_machine=m, wires=w(2))
    return _states(m)


def _set_wires(m, w):
    gate = gc.CNOT()
    gate.set_wires([w(2), w(0)])
    gate(q_machine=m)
    gc.Hadamard()(q_machine=m, wires=w(0))
    return _states(m)


# Each case runs with a wire maker: ``int`` for the reference, NumPy integer types after.
CASES = {
    "rx": lambda m, w: (gc.rx(m, w(1), QTensor([0.3])), _states(m))[1],
    "hadamard of a number": lambda m, w: (gc.hadamard(m, w(2)), _states(m))[1],
    "cnot of a list": lambda m, w: (gc.cnot(m, [w(1), w(0)]), _states(m))[1],
    "gate object": _gate_object,
    "set_wires": _set_wires,
    "probs of a wire": lambda m, w: ro.probs(m.states, 3, w(2)).to_numpy(),
    "probs of a list": lambda m, w: ro.probs(m.states, 3, [w(2), w(0)]).to_numpy(),
    "marginal_prob": lambda m, w: ro.marginal_prob(ro.probs(m.states, 3, None), 3, [w(1), w(2)]).to_numpy(),
    "Probability": lambda m, w: ro.Probability(w(1))(m).to_numpy(),
    "expval": lambda m, w: ro.expval(m, w(1), gc.PauliX()).to_numpy(),
    "expval of lists": lambda m, w: ro.expval(m, [w(0), w(2)], [gc.PauliY(), gc.PauliZ()]).to_numpy(),
    "VQC_VarMeasure": lambda m, w: ro.VQC_VarMeasure(m, gc.PauliY(wires=w(2))).to_numpy(),
    "VQC_Purity": lambda m, w: ro.VQC_Purity(m.states, [w(1)], 3).to_numpy(),
    "VQC_VN_Entropy": lambda m, w: ro.VQC_VN_Entropy(m, [w(0), w(2)]).to_numpy(),
    "VQC_RotCircuit": lambda m, w: (gc.VQC_RotCircuit(m, w(1), ANGLES), _states(m))[1],
    "VQC_CRotCircuit": lambda m, w: (gc.VQC_CRotCircuit(ANGLES, w(2), w(0), m), _states(m))[1],
    "single excitation": lambda m, w: (gc.VQC_FermionicSingleExcitation(
        0.6, [w(0), w(1), w(2)], m), _states(m))[1],
    "VQC_AngleEmbedding": lambda m, w: (gc.VQC_AngleEmbedding(
        QTensor([[0.5, -0.4], [1.0, 2.0]]), [w(2), w(0)], m), _states(m))[1],
    "VQC_Controlled_Hadamard": lambda m, w: (gc.VQC_Controlled_Hadamard([w(2), w(1)], m), _states(m))[1],
}


@pytest.mark.parametrize("integer", [np.int64, np.int32, np.uint8])
@pytest.mark.parametrize("name", sorted(CASES))
def test_numpy_integer_wires_give_the_int_result(name, integer):
    expected = CASES[name](_machine(), int)
    out = CASES[name](_machine(), integer)
    np.testing.assert_array_equal(out, expected)


def test_wires_from_a_loop_over_arange():
    m, reference = _machine(), _machine()
    for w in np.arange(3):
        gc.rx(m, w, QTensor([0.2]))
        gc.rx(reference, int(w), QTensor([0.2]))
    np.testing.assert_array_equal(_states(m), _states(reference))


def test_bools_and_floats_keep_their_handling():
    m, reference = _machine(), _machine()
    gc.rx(m, True, QTensor([0.3]))
    gc.rx(reference, 1, QTensor([0.3]))
    np.testing.assert_array_equal(_states(m), _states(reference))
    with pytest.raises(TypeError):
        gc.rx(m, 1.0, QTensor([0.3]))
    with pytest.raises(ValueError, match="^measured wires should be ints"):
        ro.probs(m.states, 3, [1.0])
