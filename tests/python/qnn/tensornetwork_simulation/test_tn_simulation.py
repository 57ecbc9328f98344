import subprocess
import sys

import numpy as np
import pytest

import verazara as vz
from zazezad.qnn.tensornetwork_simulation import tn_simulation as tn


class RecordingBackend:
    """Stands in for the backend package: circuits log every call into one list."""

    def __init__(self):
        self.log = []
        backend = self

        class Circuit:
            def __init__(self, n):
                backend.log.append(("Circuit", (n,), {}))

            def __getattr__(self, name):
                def record(*args, **kwargs):
                    backend.log.append((name, args, kwargs))
                return record

        self.Circuit = Circuit

    def run_prob_list(self, circuit, qlist_idx):
        self.log.append(("run_prob_list", (circuit, qlist_idx), {}))
        return "probabilities"

    def get_expectation(self, circuit, pauli_str):
        self.log.append(("get_expectation", (circuit, pauli_str), {}))
        return "expectation"


@pytest.fixture
def backend(monkeypatch):
    fake = RecordingBackend()
    monkeypatch.setattr(tn, "tc", fake)
    return fake


def gate_calls(backend):
    return [entry for entry in backend.log if entry[0] != "Circuit"]


def test_chained_insertion_calls_the_backend_in_order(backend):
    c = tn.GateCircuit(2)
    assert backend.log == [("Circuit", (2,), {})]
    result = c << tn.RX(0, 0.5) << tn.CNOT(0, 1)
    assert result is c
    assert gate_calls(backend) == [("rx", (0,), {"theta": 0.5}), ("cnot", (0, 1), {})]


@pytest.mark.parametrize("record, call", [
    (tn.RX(1, 0.2), ("rx", (1,), {"theta": 0.2})),
    (tn.RY(0, -0.3), ("ry", (0,), {"theta": -0.3})),
    (tn.RZ(2, 1.5), ("rz", (2,), {"theta": 1.5})),
    (tn.H(1), ("H", (1,), {})),
    (tn.CNOT(2, 0), ("cnot", (2, 0), {})),
    (tn.X(0), ("x", (0,), {})),
    (tn.Y(1), ("y", (1,), {})),
    (tn.Z(2), ("z", (2,), {})),
    (tn.I(0), ("i", (0,), {})),
    (tn.U3(0, 0.1, 0.2, 0.3), ("U", (0,), {"theta": 0.1, "phi": 0.2, "lbd": 0.3})),
])
def test_each_record_reaches_its_backend_method(backend, record, call):
    c = tn.GateCircuit(3)
    assert c.insert(record) is c
    assert gate_calls(backend) == [call]


def test_records_take_keywords_and_any_values(backend):
    a, b = tn.RX(theta=0.1, idx=2), tn.RX(2, 0.1)
    assert vars(a) == vars(b) == {"idx": 2, "theta": 0.1}
    odd = tn.RX("q", None)
    tn.GateCircuit(1).insert(odd)
    assert gate_calls(backend) == [("rx", ("q",), {"theta": None})]


def test_record_is_read_at_insertion(backend):
    c = tn.GateCircuit(1)
    gate = tn.RZ(0, 0.3)
    c << gate
    gate.theta = 0.9
    assert gate_calls(backend) == [("rz", (0,), {"theta": 0.3})]
    c << gate
    assert gate_calls(backend) == [("rz", (0,), {"theta": 0.3}), ("rz", (0,), {"theta": 0.9})]


def test_record_missing_an_attribute_adds_nothing(backend):
    gate = tn.RX(0, 0.1)
    del gate.theta
    with pytest.raises(AttributeError):
        tn.GateCircuit(1).insert(gate)
    assert gate_calls(backend) == []


@pytest.mark.parametrize("other", [
    lambda: tn.GateCircuit(1), lambda: None, lambda: "RX", lambda: tn.QProg(), lambda: tn.CNOT,
    lambda: [tn.X(0)],
])
def test_unsupported_objects_are_refused(backend, other):
    c = tn.GateCircuit(2)
    obj = other()
    del backend.log[:]
    with pytest.raises(ValueError, match="^Not support Gates$"):
        c << obj
    assert gate_calls(backend) == []


def test_backend_circuit_is_appended_and_subclasses_count(backend):
    class MyRZ(tn.RZ):
        pass
    outer, inner = tn.GateCircuit(2), tn.GateCircuit(2)
    outer.insert(inner.tc_qcir)
    outer.insert(MyRZ(1, 0.25))
    assert gate_calls(backend) == [("append", (inner.tc_qcir,), {}), ("rz", (1,), {"theta": 0.25})]


def test_program_holds_the_last_circuit():
    c1, c2 = object(), object()
    prog = tn.QProg()
    assert prog.cir is None
    assert prog.insert(c1) is None
    prog.insert(c2)
    assert prog.cir is c2
    assert (prog << c1) is None and prog.cir is c1
    with pytest.raises(TypeError):
        tn.QProg() << c1 << c2


def test_machine_allocation():
    m = tn.TCQVM()
    assert m.qlist is None
    assert m.init_qvm() is None and m.finalize() is None and m.qlist is None
    assert m.qAlloc_many(3) is None and m.qlist == [0, 1, 2]
    m.qAlloc_many(2)
    assert m.qlist == [0, 1]
    m.qAlloc_many(0)
    assert m.qlist == []
    with pytest.raises(TypeError):
        m.qAlloc_many("a")


def test_machine_hands_results_back_unchanged(backend):
    m = tn.TCQVM()
    c = tn.GateCircuit(2)
    prog = tn.QProg()
    prog.insert(c)
    qubits = [1, 0]
    assert m.prob_run_list(c, qubits) == "probabilities"
    assert m.get_expectation(prog, "Z0 Z1") == "expectation"
    assert gate_calls(backend) == [("run_prob_list", (c.tc_qcir, qubits), {}),
                                   ("get_expectation", (c.tc_qcir, "Z0 Z1"), {})]
    assert backend.log[-2][1][1] is qubits


@pytest.mark.parametrize("query", [
    lambda m: m.prob_run_list(tn.QProg(), [0]),
    lambda m: m.prob_run_list(None, [0]),
    lambda m: m.get_expectation(tn.QProg(), "Z0"),
])
def test_queries_on_the_wrong_object_fail_before_the_backend(backend, query):
    with pytest.raises(AttributeError):
        query(tn.TCQVM())
    assert gate_calls(backend) == []


def test_bell_pair_on_the_real_backend():
    m = tn.TCQVM()
    m.init_qvm()
    m.qAlloc_many(2)
    c = tn.GateCircuit(2)
    c << tn.H(0) << tn.CNOT(0, 1)
    prog = tn.QProg()
    prog << c
    np.testing.assert_allclose(m.prob_run_list(c, m.qlist), [0.5, 0, 0, 0.5], atol=1e-12)
    assert m.get_expectation(prog, "Z0 Z1") == pytest.approx(1.0, abs=1e-12)


def test_every_record_agrees_with_the_sdk_stand_in():
    recipe = [("H", (0,)), ("H", (1,)), ("RX", (2, 0.7)), ("RY", (0, -1.1)), ("RZ", (1, 0.4)),
              ("CNOT", (0, 2)), ("X", (1,)), ("Y", (2,)), ("Z", (0,)), ("I", (1,)),
              ("U3", (1, 0.3, -0.8, 1.9)), ("CNOT", (2, 1)), ("RY", (2, 0.6))]
    c = tn.GateCircuit(3)
    machine = vz.CPUQVM()
    machine.init_qvm()
    q = machine.qAlloc_many(3)
    sdk = vz.QProg()
    for name, (idx, *rest) in recipe:
        if name == "CNOT":
            c << tn.CNOT(idx, rest[0])
            sdk.insert(vz.CNOT(q[idx], q[rest[0]]))
        else:
            c << getattr(tn, name)(idx, *rest)
            if name != "I":  # the stand-in has no identity gate; it changes nothing
                sdk.insert(getattr(vz, name)(q[idx], *rest))
    shim = tn.TCQVM()
    prog = tn.QProg()
    prog.insert(c)
    np.testing.assert_allclose(shim.prob_run_list(c, [0, 1, 2]), machine.prob_run_list(sdk, q), atol=1e-12)
    np.testing.assert_allclose(shim.prob_run_list(c, [2, 0]), machine.prob_run_list(sdk, [q[2], q[0]]), atol=1e-12)
    expected = machine.get_expectation(sdk, vz.PauliOperator("Z0 X2"), q)
    assert shim.get_expectation(prog, "Z0 X2") == pytest.approx(expected, abs=1e-12)


def test_import_loads_neither_engine_sdk_nor_onnx():
    code = ("import sys, zazezad.qnn.tensornetwork_simulation.tn_simulation\n"
            "print(sorted(m for m in ('zazezad._core', 'verazara', 'onnx') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         cwd=tn.__file__.rsplit("/zazezad/", 1)[0])
    assert out.stdout.strip() == "[]"
