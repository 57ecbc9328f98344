"""The circuit layers as a table of small cases the circuit-layer tests share: how to build
each with tiny circuits, its sample shape, derivative rules and devices, and the weights,
inputs and loss the tests give it."""
from collections import OrderedDict
from dataclasses import dataclass
from typing import Callable, Optional, Tuple

import numpy as np

import verazara as vz
import zazezad.qnn.vqc as V
from zazezad.dtype import kfloat64
from zazezad.nn.module import Module
from zazezad.nn.parameter import Parameter
from zazezad.qnn import hybridlayer as hl
from zazezad.qnn.ansatz import qnn_stack_layer
from zazezad.qnn.pqc.pqc import PQCLayer
from zazezad.qnn.qae.qae import QAElayer
from zazezad.qnn.qcnn.qfilter import QFilter, Quanvolution
from zazezad.qnn.qdense.qdense import QDense
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.qgan.gan_toolkit import QGANLayer
from zazezad.qnn.qvc.varclassifier import Qvc
from zazezad.qnn.utils.cirqbridge import CirqBridge
from zazezad.qnn.utils.qiskitbridge import QiskitBridge, QiskitBridgeV2
from zazezad.tensor import QTensor, tensor as T

from fakes.cirq_like import RYVqc
from fakes.qiskit_like import RYCircuits
import hybrid_worker_circuits as worker_circuits
from qnn_doubles import ExactCounts

RULES = ("parameter_shift", "finite_diff")


# ---- tiny circuits

def _two_qubit_program(qubits, input, param):
    prog = vz.QProg()
    prog << vz.RY(qubits[0], input[0]) << vz.RX(qubits[1], input[1]) << vz.CNOT(qubits[0], qubits[1])
    prog << vz.RY(qubits[0], param[0]) << vz.RY(qubits[1], param[1])
    return prog


def machine_circuit(input, param, qubits, cubits, machine):
    return machine.prob_run_list(_two_qubit_program(qubits, input, param), [qubits[1]])


def machine_circuit_with_program(input, param, qubits, cubits, machine):
    prog = _two_qubit_program(qubits, input, param)
    return machine.prob_run_list(prog, [qubits[1]]), prog


class TwoQubitWrapper(hl.VQC_wrapper):
    def build_common_circuits(self, input, qlists):
        circuit = vz.GateCircuit()
        circuit << vz.RY(qlists[0], input[0]) << vz.RX(qlists[1], input[1]) << vz.CNOT(qlists[0], qlists[1])
        return circuit

    def build_vqc_circuits(self, input, weights, machine, qlists, clists):
        vqc = vz.VariationalQuantumCircuit()
        vqc << vz.RY(qlists[0], weights[0]) << vz.RY(qlists[1], weights[1])
        return vqc

    def run(self, vqc, input, machine, qlists, clists):
        prog = vz.QProg()
        prog << self.build_common_circuits(input, qlists) << vqc
        return machine.prob_run_list(prog, [qlists[1]])


def candidate_circuit(circuits, select_para_keys, params, machine, qubits, cubits):
    prog = vz.QProg()
    for key in circuits:
        if key in select_para_keys:
            prog << vz.RY(qubits[0], params[key][0]) << vz.RX(qubits[0], params[key][1])
    return machine.prob_run_list(prog, [qubits[0]]), 1


class QuantumVariableCall(Module):
    """Calls the layer with the same selection and circuit whatever the input."""

    def __init__(self, rule):
        super().__init__()
        self.a = Parameter((2,))
        self.b = Parameter((2,))
        self.layer = hl.QuantumVariableLayer(OrderedDict(a=self.a, b=self.b), 2)

    def forward(self, x):
        return self.layer(x, {"a": 1, "b": 1}, ["a", "b"], candidate_circuit)


class SimulatorModel(Module):
    """The built-in simulator: features as RX angles, a trainable ansatz, two read-outs."""

    def __init__(self, rule):
        super().__init__()
        self.machine = V.SimMachine(2)
        self.ansatz = V.VQC_HardwareEfficientAnsatz(2, ["ry", "rz"], "cnot", "linear", depth=1)
        self.measure = V.MeasureAll({"Z0": 1.0, "X1": 0.5})

    def forward(self, x):
        self.machine.reset_states(x.shape[0])
        V.rx(self.machine, 0, x[:, 0:1])
        V.rx(self.machine, 1, x[:, 1:2])
        self.ansatz(q_machine=self.machine)
        return self.measure(q_machine=self.machine)


def generator_circuit(x, param, num_of_qubits, rep):
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(num_of_qubits)
    prog = vz.QProg()
    prog << vz.RY(qubits[0], x[0]) << vz.RY(qubits[0], param[0]) << vz.RX(qubits[1], param[1])
    prog << vz.CNOT(qubits[0], qubits[1])
    result = machine.prob_run_dict(prog, qubits)
    machine.finalize()
    return result


class QGANCall(Module):
    """The generator layer's probabilities (its second result, the grid samples, is no tensor)."""

    def __init__(self, rule):
        super().__init__()
        self.layer = QGANLayer(generator_circuit, 2, np.array([0.0, 1.0, 2.0, 3.0]), 2, rule)

    def forward(self, x):
        return self.layer(x)[0]


def stack_layer(rule):
    layer = qnn_stack_layer([2, 1], [1, 1], [{"Z0": 1.0, "X1": 0.5}, {"Z0": 1.0}])
    layer._diff_method = rule
    return layer


def exact_qae():
    layer = QAElayer(1, 3)
    # Exact probabilities in place of shots, so the two ways run the same numbers.
    layer.machine = ExactCounts(layer.machine, layer.qlist[0])
    return layer


# ---- the table

@dataclass
class Case:
    name: str
    build: Callable  # rule -> a module
    rules: Tuple[str, ...]
    features: Tuple[int, ...]  # one sample's shape
    batch: int = 1  # of the first call; the other batch size is one more
    input_grad: bool = True  # the layer takes inputs that require grad
    weights: bool = True  # the layer has trainable weights
    gpu: bool = False
    values: Optional[Callable] = None  # (shape, which) -> array
    dtype: type = np.float32  # of the inputs: the layer's parameters' dtype

    def sample_shapes(self):
        first = [self.batch, *self.features]
        return [("same shape", first, first), ("other batch", first, [self.batch + 1, *self.features])]


def basis_rows(shape, which):
    """0/1 rows: the classifier encodes a basis state."""
    bits = (np.arange(int(np.prod(shape))) * (3 + which)) % 5 % 2
    return bits.reshape(shape).astype(np.float32)


CASES = [
    Case("HybridLayer", lambda rule: hl.HybridLayer(machine_circuit, 2, "cpu", 2, 1, rule, dtype=kfloat64),
         RULES, (2,), gpu=True, dtype=np.float64),
    Case("NoiseHybridLayer", lambda rule: hl.NoiseHybridLayer(
        machine_circuit, 2, "noise", 2, 1, rule, noise_set_config=lambda machine, qubits: machine, dtype=kfloat64),
        RULES, (2,), gpu=True, dtype=np.float64),
    Case("HybridLayerWithQProg", lambda rule: hl.HybridLayerWithQProg(
        machine_circuit_with_program, 2, "cpu", 2, 1, rule, dtype=kfloat64), RULES, (2,), gpu=True, dtype=np.float64),
    Case("HybridLayerV2", lambda rule: hl.HybridLayerV2(worker_circuits.sdk_circuit_v2, 2, rule, dtype=kfloat64),
         RULES, (2,), gpu=True, dtype=np.float64),
    Case("VQCLayer", lambda rule: hl.VQCLayer(TwoQubitWrapper(), 2, "cpu", 2, 1, rule, dtype=kfloat64),
         RULES, (2,), dtype=np.float64),
    Case("HybridLayerMultiProcess", lambda rule: hl.HybridLayerMultiProcess(
        worker_circuits.sdk_circuit, 2, 2, 1, rule, dtype=kfloat64), RULES, (2,), dtype=np.float64),
    Case("HybridLayer_WITH_GRAD_DATA_PARALLED", lambda rule: hl.HybridLayer_WITH_GRAD_DATA_PARALLED(
        worker_circuits.sdk_circuit_v2, None, 2, rule, dtype=kfloat64), RULES, (2,), batch=2, gpu=True,
        dtype=np.float64),
    Case("QuantumVariableLayer", QuantumVariableCall, ("parameter_shift",), (2,), input_grad=False),
    Case("qnn_stack_layer", stack_layer, RULES, (2,), gpu=True),
    Case("Quanvolution", lambda rule: Quanvolution([1, 2]), ("parameter_shift",), (1, 2, 2), input_grad=False,
         gpu=True),
    Case("QFilter", lambda rule: QFilter(1, 1, 4), ("parameter_shift",), (1, 2, 2), input_grad=False),
    Case("QDense", lambda rule: QDense(2, 1), ("finite_diff",), (2,), weights=False),
    Case("PQCLayer", lambda rule: PQCLayer(rep=1), ("parameter_shift",), (7,), input_grad=False),
    Case("QAElayer", lambda rule: exact_qae(), ("parameter_shift",), (3,), input_grad=False),
    Case("Qvc", lambda rule: Qvc([1, 4, 3]), ("finite_diff",), (1, 4), input_grad=False, values=basis_rows),
    Case("vmodel", lambda rule: vmodel(None), ("finite_diff",), (3,), input_grad=False),
    Case("QGANLayer", QGANCall, RULES, (1,)),
    Case("QiskitBridge", lambda rule: QiskitBridge(RYCircuits(), 2), ("parameter_shift",), (2,)),
    Case("QiskitBridgeV2", lambda rule: QiskitBridgeV2(RYCircuits(), 2), ("parameter_shift",), (2,)),
    Case("CirqBridge", lambda rule: CirqBridge(RYVqc(), 2), ("parameter_shift",), (2,), input_grad=False),
    Case("SimMachine circuit", SimulatorModel, ("autograd",), (2,), gpu=True),
]


def params_of(module):
    return list(module.parameters())


def set_weights(module):
    """The same weights in every copy: evenly spaced angles in each parameter's dtype."""
    for k, p in enumerate(params_of(module)):
        values = np.linspace(0.3 + 0.1 * k, 2.1 - 0.2 * k, int(np.prod(p.shape))).reshape(p.shape)
        p._copy_c_data_from(QTensor(values.astype(p.to_numpy().dtype), device=p.device))


def make_input(case, shape, which, device, input_grad):
    if case.values is not None:
        values = case.values(shape, which)
    else:
        values = np.linspace(0.2 + 0.5 * which, 1.3 - 0.9 * which, int(np.prod(shape))).reshape(shape)
    x = QTensor(values.astype(case.dtype), device=device)
    x.requires_grad = input_grad
    return x


def loss_of(outputs, terms):
    """sum(y * c) over the chosen outputs, c fixed weights of each output's shape."""
    total = None
    for which in terms:
        y = outputs[which]
        size = int(np.prod(y.shape))
        c = QTensor((np.linspace(1.0, -1.5, size) + 0.25 * which).reshape(y.shape).astype(y.to_numpy().dtype),
                    device=y.device)
        term = T.sums(y * c)
        total = term if total is None else total + term
    return total
