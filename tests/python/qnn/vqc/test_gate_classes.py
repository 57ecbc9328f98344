import numpy as np
import pytest

import zazezad.qnn.vqc as vqc
from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.nn import Module, Parameter
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.gate_matrices import double_mat_dict, mat_dict
from zazezad.qnn.vqc.gate_ops import DiagonalOperation, Observable, Operation
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import C_DTYPE, D_DTYPE, Z_DTYPE
from zazezad.tensor import QTensor, tensor

# class, base, num_params, num_wires, func, table key of a fixed matrix or builder
CLASSES = [
    (gc.T, DiagonalOperation, 0, 1, gc.t, "t"), (gc.iSWAP, DiagonalOperation, 1, 2, gc.iswap, "iswap"),
    (gc.CR, DiagonalOperation, 1, 2, gc.cr, "cu1"), (gc.U2, Operation, 2, 1, gc.u2, "u2"),
    (gc.U3, Operation, 3, 1, gc.u3, "u3"), (gc.Toffoli, Operation, 0, 3, gc.toffoli, "toffoli"),
    (gc.SWAP, Operation, 0, 2, gc.swap, "swap"), (gc.Hadamard, Observable, 0, 1, gc.hadamard, "hadamard"),
    (gc.CNOT, Operation, 0, 2, gc.cnot, "cnot"), (gc.I, Observable, 0, 1, gc.i, "i"),
    (gc.RX, Operation, 1, 1, gc.rx, "rx"), (gc.RY, Operation, 1, 1, gc.ry, "ry"),
    (gc.RZ, DiagonalOperation, 1, 1, gc.rz, "rz"), (gc.RYY, Operation, 1, 2, gc.ryy, "ryy"),
    (gc.RZZ, Operation, 1, 2, gc.rzz, "rzz"), (gc.RXX, Operation, 1, 2, gc.rxx, "rxx"),
    (gc.RZX, Operation, 1, 2, gc.rzx, "rzx"), (gc.PauliZ, Observable, 0, 1, gc.pauliz, "pauliz"),
    (gc.PauliX, Observable, 0, 1, gc.paulix, "paulix"), (gc.PauliY, Observable, 0, 1, gc.pauliy, "pauliy"),
    (gc.S, DiagonalOperation, 0, 1, gc.s, "s"), (gc.X1, Operation, 0, 1, gc.x1, "x1"),
    (gc.Y1, Operation, 0, 1, gc.y1, "y1"), (gc.Z1, Operation, 0, 1, gc.z1, "z1"),
    (gc.U1, DiagonalOperation, 1, 1, gc.u1, "u1"), (gc.CZ, DiagonalOperation, 0, 2, gc.cz, "cz"),
]
IDS = [c[0].__name__ for c in CLASSES]
FIXED = [c for c in CLASSES if c[2] == 0]
PARAMETERISED = [c for c in CLASSES if c[2] > 0]

NAME_TABLE = [
    ("hadamard", gc.Hadamard), ("h", gc.Hadamard), ("paulix", gc.PauliX), ("x", gc.PauliX), ("pauliy", gc.PauliY),
    ("y", gc.PauliY), ("pauliz", gc.PauliZ), ("z", gc.PauliZ), ("X", gc.PauliX), ("Y", gc.PauliY), ("Z", gc.PauliZ),
    ("i", gc.I), ("s", gc.S), ("t", gc.T), ("cx", gc.CNOT), ("cnot", gc.CNOT), ("cz", gc.CZ), ("rx", gc.RX),
    ("ry", gc.RY), ("rz", gc.RZ), ("rxx", gc.RXX), ("xx", gc.RXX), ("ryy", gc.RYY), ("yy", gc.RYY),
    ("rzz", gc.RZZ), ("zz", gc.RZZ), ("rzx", gc.RZX), ("zx", gc.RZX), ("swap", gc.SWAP), ("toffoli", gc.Toffoli),
    ("ccx", gc.Toffoli), ("u1", gc.U1), ("p", gc.U1), ("u2", gc.U2), ("u3", gc.U3), ("cu1", gc.CR), ("cr", gc.CR),
]


@pytest.mark.parametrize("cls, base, num_params, num_wires, func, key", CLASSES, ids=IDS)
def test_class_attributes(cls, base, num_params, num_wires, func, key):
    assert cls.__bases__ == (base,) and type(cls).__name__ == "ABCMeta"
    assert cls.num_params == num_params and cls.num_wires == num_wires
    assert cls.func is func and cls().func is func
    assert cls().num_wires is None
    assert issubclass(cls, Observable) == (cls in (gc.I, gc.Hadamard, gc.PauliX, gc.PauliY, gc.PauliZ))


def test_module_order_and_package_names():
    names = [c[0].__name__ for c in CLASSES]
    assert [n for n in vars(gc) if n in names] == names
    assert vqc.RX is gc.RX and vqc.SimMachine is SimMachine and vqc.quantum_gate_op is gc.quantum_gate_op


def test_op_name_dict():
    assert list(gc.op_name_dict.items()) == NAME_TABLE
    for missing in ("iswap", "x1", "I", "CNOT"):
        with pytest.raises(KeyError):
            gc.op_name_dict[missing]


@pytest.mark.parametrize("cls, base, num_params, num_wires, func, key", FIXED, ids=[c[0].__name__ for c in FIXED])
@pytest.mark.parametrize("dtype", [C_DTYPE, Z_DTYPE])
def test_fixed_matrices_follow_the_dtype(cls, base, num_params, num_wires, func, key, dtype):
    gate = cls(dtype=dtype)
    table = mat_dict if dtype == C_DTYPE else double_mat_dict
    assert gate._matrix(None) is table[key] and gate._matrix("ignored") is table[key]
    if cls in (gc.SWAP, gc.CNOT, gc.X1, gc.Y1, gc.Z1):
        assert gate.matrix is mat_dict[key] and cls.matrix is mat_dict[key]
    else:
        assert gate.matrix is table[key] and gate._get_unitary_matrix() is table[key]


@pytest.mark.parametrize("cls, base, num_params, num_wires, func, key", PARAMETERISED,
                         ids=[c[0].__name__ for c in PARAMETERISED])
@pytest.mark.parametrize("dtype, param_dtype, matrix_dtype", [(C_DTYPE, kfloat32, kcomplex64),
                                                              (Z_DTYPE, kfloat64, kcomplex128),
                                                              (D_DTYPE, kfloat64, kcomplex128)])
def test_parameterised_matrices(cls, base, num_params, num_wires, func, key, dtype, param_dtype, matrix_dtype):
    init = QTensor([np.linspace(0.3, 0.9, num_params)], dtype=param_dtype)
    gate = cls(has_params=True, trainable=True, init_params=init, dtype=dtype)
    assert gate.params.dtype == param_dtype and isinstance(gate.params, Parameter)
    first, second = gate.matrix, gate.matrix
    d = 2 ** num_wires
    assert first is not second and first.shape == [d, d] and first.dtype == matrix_dtype
    np.testing.assert_allclose(first.to_numpy(), mat_dict[key](init).to_numpy())
    other = kfloat64 if param_dtype == kfloat32 else kfloat32
    for wrong in (QTensor(init.to_numpy(), dtype=other), QTensor(init.to_numpy(), dtype=matrix_dtype)):
        with pytest.raises(AssertionError):
            gate._matrix(wrong)
    with pytest.raises(AttributeError):
        cls(dtype=dtype).matrix


def test_rx_matrix_and_u3_batches():
    rx = gc.RX(has_params=True, init_params=0.5)
    np.testing.assert_allclose(rx.matrix.to_numpy(), [[0.9689124, -0.2474040j], [-0.2474040j, 0.9689124]],
                               atol=1e-6)
    u3 = gc.U3(has_params=True)
    params = u3.params
    rows = QTensor(np.random.default_rng(0).uniform(0, 1, (4, 3)), dtype=kfloat32)
    assert u3._matrix(rows).shape == [4, 2, 2] and u3.params is params
    cr = gc.CR(has_params=True, init_params=0.7)
    np.testing.assert_allclose(cr.matrix.to_numpy(), np.diag([1, 1, 1, np.exp(0.7j)]), atol=1e-6)


@pytest.mark.parametrize("cls, dtype, expected", [
    (gc.I, C_DTYPE, [1, 1]), (gc.Hadamard, C_DTYPE, [1, -1]), (gc.PauliX, C_DTYPE, [1, -1]),
    (gc.PauliY, Z_DTYPE, [1, -1]), (gc.PauliZ, C_DTYPE, [1, -1]), (gc.S, C_DTYPE, [1, 1j]),
    (gc.T, Z_DTYPE, [1, 0.7071067811865476 + 0.7071067811865475j]), (gc.CZ, C_DTYPE, [1, 1, 1, -1]),
])
def test_eigenvalues(cls, dtype, expected):
    gate = cls(dtype=dtype)
    values = gate.eigvals
    assert values.dtype == dtype and values.shape == [len(expected)] and values is not gate.eigvals
    np.testing.assert_allclose(values.to_numpy(), expected, atol=1e-7)
    assert gate._eigvals("anything").to_numpy().tolist() == values.to_numpy().tolist()
    if cls in (gc.S, gc.T, gc.CZ):
        np.testing.assert_allclose(np.diag(gate.matrix.to_numpy()), expected, atol=1e-7)


@pytest.mark.parametrize("cls", [gc.RZ, gc.U1, gc.CR, gc.iSWAP])
def test_diagonal_gates_without_eigenvalues(cls):
    with pytest.raises(NotImplementedError):
        cls(has_params=True).eigvals


@pytest.mark.parametrize("cls, plus_eigenvector", [
    (gc.PauliZ, [1, 0]), (gc.I, [1, 0]), (gc.PauliX, [1, 1]), (gc.PauliY, [1, 1j]),
    (gc.Hadamard, [np.cos(np.pi / 8), np.sin(np.pi / 8)]),
])
@pytest.mark.parametrize("dtype", [C_DTYPE, Z_DTYPE])
def test_diagonalizing_gates_take_the_plus_eigenvector_to_zero(cls, plus_eigenvector, dtype):
    obs = cls(dtype=dtype)
    gates = obs.diagonalizing_gates()
    assert gates is not obs.diagonalizing_gates() and all(g.dtype == dtype for g in gates)
    m = SimMachine(2, dtype=kcomplex128 if dtype == Z_DTYPE else kcomplex64)
    v = np.asarray(plus_eigenvector, complex)
    m.set_states(QTensor(np.kron(v / np.linalg.norm(v), [1, 0]).reshape(1, 2, 2), dtype=m.dtype))
    for gate in gates:
        gate(q_machine=m, wires=0)
    probabilities = np.abs(m.states.to_numpy().reshape(-1)) ** 2
    np.testing.assert_allclose(probabilities, [1, 0, 0, 0], atol=1e-6)


def test_diagonalizing_gate_lists():
    ry = gc.Hadamard().diagonalizing_gates()[0]
    assert type(ry) is gc.RY and ry.trainable is False and not isinstance(ry.params, Parameter)
    assert ry.params.to_numpy().tolist() == [[pytest.approx(-np.pi / 4)]]
    assert [type(g) for g in gc.PauliY(dtype=Z_DTYPE).diagonalizing_gates()] == [gc.PauliZ, gc.S, gc.Hadamard]
    assert [type(g) for g in gc.PauliX().diagonalizing_gates()] == [gc.Hadamard]


def test_gate_objects_apply_their_gates():
    m = SimMachine(4)
    gc.PauliX(wires=0)(q_machine=m)
    cnot = gc.CNOT(wires=[0, 1])
    cnot(q_machine=m)
    gc.Y1(wires=2)(q_machine=m)
    gc.Z1()(q_machine=m, wires=3)
    functional = SimMachine(4)
    gc.paulix(functional, 0)
    gc.cnot(functional, [0, 1])
    gc.y1(functional, 2)
    gc.z1(functional, 3)
    np.testing.assert_allclose(m.states.to_numpy(), functional.states.to_numpy())


def test_trainable_gates_in_a_model_get_gradients():
    class Model(Module):
        def __init__(self):
            super().__init__()
            self.rx = gc.RX(has_params=True, trainable=True, init_params=QTensor([0.4]), wires=0)
            self.u3 = gc.U3(has_params=True, trainable=True, init_params=QTensor([[0.3, 0.2, 0.1]]), wires=1)
            self.m = SimMachine(2)

        def forward(self, batch):
            self.m.reset_states(batch)
            self.rx(q_machine=self.m)
            self.u3(q_machine=self.m)
            return tensor.sums(tensor.abs(self.m.states) ** 2 * QTensor([[[0.0, 0.0], [1.0, 1.0]]]))
    model = Model()
    assert model.parameters() == [model.rx.params, model.u3.params]
    loss = model.forward(3)
    loss.backward()
    # P(wire 0 is 1) = sin^2(t/2) per sample: the loss is 3 sin^2(0.2), its derivative 1.5 sin(0.4).
    np.testing.assert_allclose(loss.item(), 3 * np.sin(0.2) ** 2, rtol=1e-6)
    np.testing.assert_allclose(model.rx.params.grad.to_numpy(), [[1.5 * np.sin(0.4)]], rtol=1e-5)
    assert model.u3.params.grad.shape == [1, 3]
    np.testing.assert_allclose(model.u3.params.grad.to_numpy(), 0, atol=1e-6)


def test_dagger_gate_objects():
    m = SimMachine(1, dtype=kcomplex128)
    gate = gc.RY(has_params=True, init_params=QTensor([[0.9]], dtype=kfloat64), dtype=Z_DTYPE, wires=0)
    gate(q_machine=m)
    gc.RY(has_params=True, init_params=QTensor([[0.9]], dtype=kfloat64), dtype=Z_DTYPE, use_dagger=True)(
        q_machine=m, wires=0)
    np.testing.assert_allclose(m.states.to_numpy().reshape(-1), [1, 0], atol=1e-12)


@pytest.mark.parametrize("cls, key", [(c[0], c[5]) for c in FIXED], ids=[c[0].__name__ for c in FIXED])
def test_an_equal_code_in_another_object_selects_double_precision(cls, key):
    gate = cls(dtype=np.int64(C_DTYPE))
    assert gate._matrix(None) is double_mat_dict[key]


@pytest.mark.parametrize("dtype", [C_DTYPE, Z_DTYPE])
def test_pauliy_gates_take_the_minus_eigenvector_to_one(dtype):
    m = SimMachine(1, dtype=kcomplex128 if dtype == Z_DTYPE else kcomplex64)
    m.set_states(QTensor(np.array([[1, -1j]]) / np.sqrt(2), dtype=m.dtype))
    for gate in gc.PauliY(dtype=dtype).diagonalizing_gates():
        gate(q_machine=m, wires=0)
    np.testing.assert_allclose(np.abs(m.states.to_numpy().reshape(-1)) ** 2, [0, 1], atol=1e-6)


@pytest.mark.parametrize("cls", [gc.PauliZ, gc.PauliX, gc.PauliY, gc.Hadamard, gc.I])
@pytest.mark.parametrize("flags", [{"has_params": True}, {"has_params": True, "trainable": True}])
def test_observables_refuse_parameters_by_name(cls, flags):
    with pytest.raises(ValueError, match="^%s has no parameters: build it with has_params=False" % cls.__name__):
        cls(**flags)
