"""What the quantum convolution relies on of the SDK and of the package, call by call."""
import numpy as np
import pytest

import verazara as vz
from zazezad.device import DEV_CPU
from zazezad.nn.module import Module, Parameter
from zazezad.qnn import RandomTemplate, expval
from zazezad.qnn.qcnn import qfilter
from zazezad.tensor import QTensor
from zazezad.utils.initializer import normal, quantum_uniform
from qnn_doubles import op_rows
from reference_statevector import StateVector, ry, rz


@pytest.mark.parametrize("machine_class", [vz.CPUQVM, vz.GPUQVM])
def test_simulators_allocate_distinct_qubits_and_bits(machine_class):
    first, second = machine_class(), machine_class()
    assert first is not second
    first.init_qvm()
    qubits, bits = first.qAlloc_many(4), first.cAlloc_many(4)
    assert len(qubits) == 4 and len({q.addr for q in qubits}) == 4
    assert len(bits) == 4
    first.finalize()


def test_cloud_machine_needs_an_accepted_token(cloud_token):
    with pytest.raises(Exception) as refused:
        vz.Skyvell().init_qvm("some other token", True)
    assert "some other token" not in str(refused.value)
    machine = vz.Skyvell()
    machine.init_qvm(cloud_token, True)
    assert len(machine.qAlloc_many(4)) == 4


def test_circuits_keep_insertion_order_and_take_circuits_whole():
    machine = vz.CPUQVM()
    machine.init_qvm()
    q = machine.qAlloc_many(3)
    inner = vz.GateCircuit()
    inner.insert(vz.CZ(q[1], q[1]))  # the same qubit twice passes unchecked
    inner << vz.RZ(q[2], np.float32(0.5))
    outer = vz.GateCircuit()
    outer << vz.RY(q[0], 0.25)
    outer.insert(inner)
    prog = vz.QProg()
    prog << outer
    prog.insert(vz.RY(q[2], np.float64(1.5)))
    assert [(r[0], r[1]) for r in op_rows(prog)] == [("RY", (0,)), ("CZ", (1, 1)), ("RZ", (2,)), ("RY", (2,))]


@pytest.mark.parametrize("term", ["Z0", "Z1", "Z2", "Z3"])
def test_expval_of_one_pauli_z(term):
    machine = vz.CPUQVM()
    machine.init_qvm()
    q = machine.qAlloc_many(4)
    angles = [0.3, 1.1, 2.0, 2.9]
    prog = vz.QProg()
    for k, a in enumerate(angles):
        prog << vz.RY(q[k], a) << vz.RZ(q[k], a / 2)
    prog << vz.CNOT(q[0], q[1])
    sv = StateVector(4)
    for k, a in enumerate(angles):
        sv.one(ry(a), k).one(rz(a / 2), k)
    sv.cnot(0, 1)
    value = expval(machine, prog, {term: 1}, q)
    assert isinstance(value, float) and value == pytest.approx(sv.expectation(term), abs=1e-12)


def test_random_template_as_the_layer_calls_it():
    machine = vz.CPUQVM()
    machine.init_qvm()
    q = machine.qAlloc_many(4)
    weights = np.random.default_rng(0).uniform(size=(4, 2))
    a, b = RandomTemplate(weights, 4, seed=12), RandomTemplate(weights.copy(), 4, seed=12)
    assert isinstance(a.create_circuit(q), vz.GateCircuit)
    assert op_rows(vz.QProg() << a.create_circuit(q)) == op_rows(vz.QProg() << b.create_circuit(q))


def test_parameters_as_the_layers_make_them():
    uniform = Parameter(shape=(6,), initializer=quantum_uniform)
    values = uniform.to_numpy()
    assert uniform.requires_grad and values.shape == (6,) and (values >= 0).all() and (values < 2 * np.pi).all()
    kernel = Parameter(shape=(2, 3, 4, 1), initializer=normal, device=0, dtype=None)
    assert kernel.shape == [2, 3, 4, 1] and kernel.data.device == DEV_CPU == 0
    assert Parameter(shape=(2,), initializer=normal, device=0, dtype=7).to_numpy().dtype == np.float64


def test_modules_take_attributes_and_run_forward_when_called():
    class Doubling(Module):
        def __init__(self):
            super().__init__()
            self.factor = 2

        def forward(self, x):
            return x * self.factor

    assert Doubling()(3) == 6
    assert qfilter.QTensor is QTensor
