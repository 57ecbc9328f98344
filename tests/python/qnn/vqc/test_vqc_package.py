import os
import subprocess
import sys

import pytest

import zazezad

ROOT = os.path.dirname(os.path.dirname(zazezad.__file__))


def run(code, *flags):
    env = dict(os.environ, PYTHONPATH=ROOT)
    return subprocess.run([sys.executable, *flags, "-c", code], env=env, capture_output=True, text=True,
                          check=True).stdout


def test_importing_the_simulator_loads_neither_onnx_nor_the_sdk():
    out = run("import sys, zazezad.qnn.vqc as v; v.SimMachine(2); "
              "print(sorted(m for m in sys.modules if m.split('.')[0] in ('onnx', 'verazara')))")
    assert out.strip() == "[]"


@pytest.mark.parametrize("flags", [(), ("-O",)])
def test_trainable_switch_does_not_depend_on_assertions(flags):
    out = run("import warnings; warnings.simplefilter('ignore'); from zazezad.qnn.vqc import RX; "
              "g = RX(trainable=True); print(g.has_params, g.params.shape)", *flags)
    assert out.strip() == "True [1, 1]"


# Checks the simulator makes with an AssertionError, each with the text that names the
# call and the argument; each call runs on a fresh machine and must raise the same under
# ``python -O``, before the states change (the re-uploading embedding applies its first
# trainable block before it reads the features).
ASSERTED_CALLS = {
    "cz with one wire": ("v.cz(m, [1])", "cz takes 2 wires, got wires [1]"),
    "cnot with three wires": ("v.cnot(m, [0, 1, 2])", "cnot takes 2 wires, got wires [0, 1, 2]"),
    "toffoli with two wires": ("v.toffoli(m, [0, 1])", "toffoli takes 3 wires, got wires [0, 1]"),
    "rxx with one wire": ("v.rxx(m, [0], QTensor([0.1]))", "rxx takes 2 wires, got wires [0]"),
    "hadamard with two wires": ("v.hadamard(m, [2, 0])", "hadamard takes 1 wire, got wires [2, 0]"),
    "PauliX without a wire": ("v.PauliX(wires=[])(q_machine=m)", "paulix takes 1 wire, got wires []"),
    "rx without angle": ("v.rx(m, 0)", "rx: params should be the gate's angles, got None"),
    "u3 without angles": ("v.u3(m, 0)", "u3: params should be the gate's angles, got None"),
    "u3 angles as a list": ("v.u3(m, 0, [0.1, 0.2, 0.3])",
                            "u3: params should be a QTensor of angles, [3] or [batch, 3], got list"),
    "float64 angle of a complex64 gate": ("v.RX(has_params=True)._matrix(QTensor([[0.1]], dtype=7))",
                                          "RX._matrix: params should be kfloat32 for a kcomplex64 gate, got kfloat64"),
    "basis state bits and wires differ": (
        "v.VQC_BasisState(QTensor([1, 0, 1]), [0, 1], m)",
        "VQC_BasisState: basis_state should hold one bit per wire, got 3 bits for wires [0, 1]"),
    "IQP features and wires differ": (
        "v.VQC_IQPEmbedding(QTensor([0.1, 0.2]), m)",
        "VQC_IQPEmbedding: input_feat should hold 4 features, one per wire of the machine, got 2"),
    "CRot float wire": ("v.VQC_CRotCircuit(QTensor([0.1, 0.2, 0.3]), 1.0, 1, m)",
                        "VQC_CRotCircuit: control_wire should be a wire (an int), got float"),
    "CRot float target": ("v.VQC_CRotCircuit(QTensor([0.1, 0.2, 0.3]), 0, 1.0, m)",
                          "VQC_CRotCircuit: rot_wire should be a wire (an int), got float"),
    "pooling angle count": ("v.VQC_QuantumPoolingCircuit([0, 1], [2, 3], QTensor([0.1] * 5), m)",
                            "params.shape[0] == num_qubits // 2 * 3 "),
    "re-uploading features of three axes": (
        "v.VQC_QuantumEmbedding(1, 2, 1, 1)(QTensor([[[0.1, 0.2]]]), q_machine=m)",
        "VQC_QuantumEmbedding: x should be [features] or [batch, features], got shape [1, 1, 2]"),
}

_RUN_ASSERTED_CALLS = """
import json, sys
import numpy as np
import zazezad.qnn.vqc as v
from zazezad.tensor import QTensor
seen = {}
for label, (call, _) in json.loads(sys.argv[1]).items():
    m = v.SimMachine(4)
    before = m.states.to_numpy().copy()
    try:
        eval(call)
        seen[label] = ["no error", ""]
    except Exception as err:
        seen[label] = [type(err).__name__, str(err)]
    if not np.array_equal(m.states.to_numpy(), before):
        seen[label].append("states changed")
print(json.dumps(seen))
"""


@pytest.fixture(scope="module", params=[(), ("-O",)], ids=["asserting", "optimised"])
def asserted_outcomes(request):
    import json
    env = dict(os.environ, PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, *request.param, "-c", _RUN_ASSERTED_CALLS, json.dumps(ASSERTED_CALLS)],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out)


@pytest.mark.parametrize("label", sorted(ASSERTED_CALLS))
def test_argument_checks_hold_under_python_optimisation(asserted_outcomes, label):
    changed = ["states changed"] if label.startswith("re-uploading") else []
    assert asserted_outcomes[label] == ["AssertionError", ASSERTED_CALLS[label][1]] + changed
