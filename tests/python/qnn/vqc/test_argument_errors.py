"""A wrong argument to a public simulator call is refused by name, with a TypeError or a
ValueError, before anything is built from it or the machine changes."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.qnn import vqc as V
from zazezad.tensor import QTensor

MACHINE = "q_machine should be a SimMachine, got "

# (call on a fresh 4-wire machine m, error class, exact message)
REFUSED = [
    ("expval_observable_name", lambda m: V.expval(m, 0, "Z0"), TypeError,
     "expval: observables should be an Observable object or a list of them, got str"),
    ("expval_observable_class", lambda m: V.expval(m, [0, 1], [V.PauliZ(), V.PauliX]), TypeError,
     "expval: observables should be an Observable object or a list of them, got ABCMeta"),
    ("gate_object_number_angle", lambda m: V.Hadamard()(0.5), TypeError,
     "Hadamard.forward: params should be a QTensor of angles, [num_params] or [batch, num_params], got float"),
    ("gate_object_machine_as_angle", lambda m: V.RX(has_params=True, wires=0)(m), TypeError,
     "RX.forward: params should be a QTensor of angles, [num_params] or [batch, num_params], got SimMachine"),
    ("float_2_complex_none", lambda m: V.FLOAT_2_COMPLEX(None), TypeError,
     "FLOAT_2_COMPLEX: param should be a tensor, got NoneType"),
    ("probs_negative_wire_count", lambda m: V.probs(QTensor([0.3]), -2 ** 63, (0, 1)), ValueError,
     "probs: num_wires -9223372036854775808 does not fit a tensor of 1 entries, which holds 0 to 0 wires"),
    ("probs_too_many_wires", lambda m: V.probs(m.states, 2 ** 62, None), ValueError,
     "probs: num_wires 4611686018427387904 does not fit a tensor of 16 entries, which holds 0 to 4 wires"),
    ("probs_fractional_wire_count", lambda m: V.probs(m.states, 4.0, [0]), TypeError,
     "probs: num_wires should be a whole number of wires, got float"),
    ("probs_list_state", lambda m: V.probs([1.5, 0.5], 1, 0), TypeError,
     "probs: q_state should be a QTensor state, got list"),
    ("marginal_negative_wire_count", lambda m: V.marginal_prob(QTensor([0.5, 0.5]), -2 ** 63, []), ValueError,
     "marginal_prob: num_wires -9223372036854775808 does not fit a tensor of 2 entries, which holds 0 to 1 "
     "wires"),
    ("gate_number_machine", lambda m: V.hadamard(5e-324, 0), TypeError, "hadamard: " + MACHINE + "float"),
    ("gate_tensor_machine", lambda m: V.rx(QTensor([1.0]), 0, QTensor([0.5])), TypeError,
     "rx: " + MACHINE + "QTensor"),
    ("gate_no_machine", lambda m: V.RZ(has_params=True, wires=0)(), TypeError, "rz: " + MACHINE + "NoneType"),
    ("gate_matrix_not_a_tensor", lambda m: V.quantum_gate_op("x", _core.Tensor(np.eye(2)), m, 0), TypeError,
     "x: mat should be a QTensor matrix or a callable that builds one, got Tensor"),
    ("cnot_int_wires", lambda m: V.cnot(q_machine=m, wires=0), TypeError,
     "cnot: wires should be a list or tuple of 2 wires, got int"),
    ("toffoli_int_wires", lambda m: V.Toffoli(wires=2)(q_machine=m), TypeError,
     "toffoli: wires should be a list or tuple of 3 wires, got int"),
    ("gate_float_wire", lambda m: V.x(m, [0.5]), TypeError, "paulix: wires should be whole numbers, got float"),
    ("gate_text_wires", lambda m: V.rx(m, "0", QTensor([0.3])), TypeError,
     "rx: wires should be one wire (an int or a one-element list), got str"),
    ("gate_set_of_wires", lambda m: V.swap(m, {0, 1}), TypeError,
     "swap: wires should be a list or tuple of 2 wires, got set"),
    ("bmm_list_matrix", lambda m: V.apply_unitary_bmm(m.states, [1] * 16, (0, 1)), TypeError,
     "apply_unitary_bmm: mat should be a QTensor matrix, [d, d] or [batch, d, d], got list"),
    ("bmm_array_state", lambda m: V.apply_unitary_bmm(m.states.to_numpy(), V.CNOT().matrix, (0, 1)), TypeError,
     "apply_unitary_bmm: state should be a QTensor state [batch, 2, ..., 2], got ndarray"),
    ("bmm_matrix_of_no_wire_count", lambda m: V.apply_unitary_bmm(m.states, QTensor(np.eye(3), dtype=m.dtype), [0]),
     ValueError, "apply_unitary_bmm: mat should be [d, d] or [batch, d, d], d a power of 2, got shape [3, 3]"),
    ("bmm_vector", lambda m: V.apply_unitary_bmm(m.states, QTensor([1, 0], dtype=m.dtype), [0]), ValueError,
     "apply_unitary_bmm: mat should be [d, d] or [batch, d, d], d a power of 2, got shape [2]"),
    ("set_states_tuple", lambda m: m.set_states(()), TypeError,
     "SimMachine.set_states: states should be a QTensor, got tuple"),
    ("entropy_number_machine", lambda m: V.VQC_VN_Entropy(0.0, [0]), TypeError,
     "VQC_VN_Entropy: " + MACHINE + "float"),
    ("density_list_state", lambda m: V.VQC_DensityMatrixFromQstate([2, 3], [0]), TypeError,
     "VQC_DensityMatrixFromQstate: state should be a QTensor state, got list"),
    ("density_machine_tensor", lambda m: V.VQC_DensityMatrix(m.states, [0]), TypeError,
     "VQC_DensityMatrix: " + MACHINE + "QTensor"),
    ("variance_machine_none", lambda m: V.VQC_VarMeasure(None, V.PauliX(wires=0)), TypeError,
     "VQC_VarMeasure: " + MACHINE + "NoneType"),
    ("measure_all_machine_bool", lambda m: V.MeasureAll(V.PauliZ)(True), TypeError,
     "MeasureAll: " + MACHINE + "bool"),
    ("probability_machine_list", lambda m: V.Probability(0)([m]), TypeError, "Probability: " + MACHINE + "list"),
    ("amplitude_machine_tensor", lambda m: V.VQC_AmplitudeEmbedding(QTensor([1.0, 0.0]), m.states), TypeError,
     "StateEncoder: " + MACHINE + "QTensor"),
    ("basis_embedding_machine_tensor", lambda m: V.VQC_BasisEmbedding([1, 0], m.states), TypeError,
     "VQC_BasisEmbedding: " + MACHINE + "QTensor"),
    ("iqp_native_features", lambda m: V.VQC_IQPEmbedding(_core.Tensor(np.zeros(4, np.float32)), m), TypeError,
     "VQC_IQPEmbedding: input_feat should be a QTensor of features, got Tensor"),
    ("angle_array_features", lambda m: V.VQC_AngleEmbedding(np.zeros(2), [0, 1], m), TypeError,
     "VQC_AngleEmbedding: input_feat should be a QTensor of features, got ndarray"),
    ("basis_state_list", lambda m: V.VQC_BasisState([1, 0], [0, 1], m), TypeError,
     "VQC_BasisState: basis_state should be a QTensor of bits, got list"),
    ("pooling_text_angles", lambda m: V.VQC_QuantumPoolingCircuit([0], [1], "0.1", m), TypeError,
     "VQC_QuantumPoolingCircuit: params should be a one-dimensional QTensor of angles, got str"),
    ("template_machine_tensor", lambda m: V.VQC_BasicEntanglerTemplate(1, 2, "rx")(q_machine=m.states), TypeError,
     "VQC_BasicEntanglerTemplate: " + MACHINE + "QTensor"),
    # One wire where a list of them is taken ("'int' object is not iterable" from inside).
    ("density_matrix_int_indices", lambda m: V.VQC_DensityMatrix(m, 0), TypeError,
     "VQC_DensityMatrix: indices should be a list of wires, got int"),
    ("density_from_state_int_indices", lambda m: V.VQC_DensityMatrixFromQstate(m.states, 1), TypeError,
     "VQC_DensityMatrixFromQstate: indices should be a list of wires, got int"),
    ("entropy_int_indices", lambda m: V.VQC_VN_Entropy(m, 0), TypeError,
     "VQC_VN_Entropy: indices should be a list of wires, got int"),
    ("mutual_info_int_indices", lambda m: V.VQC_Mutal_Info(m, 0, [1]), TypeError,
     "VQC_Mutal_Info: indices0 should be a list of wires, got int"),
    ("purity_int_wires", lambda m: V.VQC_Purity(m.states, 0, 4), TypeError,
     "VQC_Purity: qubits_idx should be a list of wires, got int"),
    ("purity_no_wire_count", lambda m: V.VQC_Purity(m.states, [0], None), TypeError,
     "VQC_Purity: num_wires should be a whole number of wires, got NoneType"),
    ("marginal_int_wires", lambda m: V.marginal_prob(QTensor(np.full(16, 1 / 16)), 4, 0), TypeError,
     "marginal_prob: wires should be a list of wires, got int"),
    ("expval_no_wires", lambda m: V.expval(m, None, V.PauliZ()), TypeError,
     "expval: wires should be a wire or a list of wires, got NoneType"),
    ("expval_wires_and_one_observable", lambda m: V.expval(m, [0, 1], V.PauliX()), TypeError,
     "expval: observables should be a list of one Observable per wire when wires is a list, got PauliX"),
    ("angle_embedding_int_wires", lambda m: V.VQC_AngleEmbedding(QTensor([[0.1], [0.2]]), 0, m), TypeError,
     "VQC_AngleEmbedding: wires should be a list of wires, got int"),
    ("basis_state_int_wires", lambda m: V.VQC_BasisState(QTensor([1]), 0, m), TypeError,
     "VQC_BasisState: wires should be a list of wires, got int"),
    ("controlled_hadamard_int_wires", lambda m: V.VQC_Controlled_Hadamard(1, m), TypeError,
     "VQC_Controlled_Hadamard: wires should be a list of wires, got int"),
    ("cswap_int_wires", lambda m: V.VQC_CSWAPcircuit(0, m), TypeError,
     "VQC_CSWAPcircuit: wires should be a list of wires, got int"),
    ("ccz_int_wires", lambda m: V.VQC_CCZ(0, m), TypeError, "VQC_CCZ: wires should be a list of wires, got int"),
    ("single_excitation_int_wires", lambda m: V.VQC_FermionicSingleExcitation(QTensor([0.1]), 0, m), TypeError,
     "VQC_FermionicSingleExcitation: wires should be a list of wires, got int"),
    ("double_excitation_int_wires", lambda m: V.VQC_FermionicDoubleExcitation(QTensor([0.1]), [0, 1], 2, m),
     TypeError, "VQC_FermionicDoubleExcitation: wires2 should be a list of wires, got int"),
    # A wire the state lacks, refused by name instead of in the reshape it would spoil.
    ("entropy_wire_outside", lambda m: V.VQC_VN_Entropy(m, [4]), ValueError,
     "measured wires should be ints in 0 ~ 3, got [4]"),
    ("density_matrix_negative_wire", lambda m: V.VQC_DensityMatrix(m, [0, -1]), ValueError,
     "measured wires should be ints in 0 ~ 3, got [0, -1]"),
    ("measure_all_pauli_string", lambda m: V.MeasureAll("Z0")(q_machine=m), TypeError,
     "MeasureAll: obs should be a Pauli sum (a dict), an Observable class such as PauliZ, or a list of them, got str"),
    ("measure_all_observable_object", lambda m: V.MeasureAll([V.PauliX()])(q_machine=m), TypeError,
     "MeasureAll: obs should be a Pauli sum (a dict), an Observable class such as PauliZ, or a list of them, "
     "got PauliX"),
    ("entangler_rotation_class", lambda m: V.VQC_BasicEntanglerTemplate(1, 2, V.RX), TypeError,
     'VQC_BasicEntanglerTemplate: rotation should be the name "rx", "ry" or "rz", got ABCMeta'),
]


@pytest.mark.parametrize("call, kind, message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_a_wrong_argument_is_refused_by_name_before_the_machine_changes(call, kind, message):
    m = V.SimMachine(4)
    V.hadamard(m, 1)
    before = m.states
    with pytest.raises(kind) as err:
        call(m)
    assert str(err.value) == message
    assert m.states is before


def test_a_refused_angle_is_not_stored_in_the_gate():
    gate = V.RX(has_params=True, init_params=0.5, wires=0)
    kept = gate.params
    with pytest.raises(TypeError):
        gate(np.full(3, 0.1))
    assert gate.params is kept


def test_a_rotation_that_is_no_name_is_still_the_missing_lower_case_form():
    with pytest.raises(AttributeError):
        V.VQC_BasicEntanglerTemplate(1, 2, V.RX)
