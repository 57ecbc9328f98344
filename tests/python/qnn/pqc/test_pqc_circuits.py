"""The PQC module's names and its circuit builders."""
import re

import numpy as np
import pytest

import verazara
import verazara.veRazara
from zazezad import _core
from zazezad.nn.module import Module, Parameter
from zazezad.qnn.pqc import pqc
from zazezad.tensor.tensor import QTensor
from zazezad.utils import initializer
from qnn_doubles import op_rows


@pytest.fixture
def machine():
    m = verazara.CPUQVM()
    m.init_qvm()
    return m


def test_module_names():
    assert pqc.__doc__ == "\nPQC\n"
    assert pqc.re is re and pqc.np is np and pqc.pm is verazara.veRazara
    assert pqc.zeros is initializer.zeros and pqc.CoreTensor is _core.Tensor
    assert (pqc.Module, pqc.Parameter, pqc.QTensor) == (Module, Parameter, QTensor)
    assert pqc.PauliOperator is verazara.PauliOperator and pqc.Measure is verazara.Measure
    assert pqc._parashift_grad.__defaults__ == (1.5707963267948966,)
    assert pqc.CNOT_RZ_REP_CIRCUITS.__defaults__ == (3,)


def test_layers_are_reachable_from_their_packages():
    from zazezad.qnn.qae import qae
    from zazezad.qnn.pqc import PQCLayer
    from zazezad.qnn.qae import QAElayer
    assert (PQCLayer, QAElayer) == (pqc.PQCLayer, qae.QAElayer)
    assert qae.np is np and qae.pm is verazara.veRazara and qae.CoreTensor is _core.Tensor


def test_documentation_strings():
    assert pqc.CNOT_RZ_REP_CIRCUITS.__doc__ == "\n    CNOT_RZ_REP_CIRCUITS\n    "
    assert pqc.paramterized_quautum_circuits.__doc__ == "\n    use morvex to define circuit\n\n    "
    assert pqc._parashift_grad.__doc__ == "\n    _parashift_grad.\n    "
    assert 'Hamiltonian("Z0 Z1" )' in pqc.Hamiltonian.__doc__


def encoding_rows(x):
    h = [("H", (q,), (), ()) for q in range(4)]
    rz = [("RZ", (q,), (float(x[q]),), ()) for q in range(4)]
    chain = []
    for q in range(3):
        cnot = ("CNOT", (q, q + 1), (), ())
        chain += [cnot, ("RZ", (q + 1,), (float(x[4 + q]),), ()), cnot]
    return h + rz + chain


def block_rows(p, n, rep):
    rows = [("RX", (q,), (float(p[q]),), ()) for q in range(n)]
    for r in range(rep):
        rows += [("CNOT", (q, q + 1), (), ()) for q in range(n - 1)]
        rows += [("RZ", (q,), (float(p[(r + 1) * n + q]),), ()) for q in range(n)]
    return rows


def test_default_program_is_the_encoding_then_the_block(machine):
    q = machine.qAlloc_many(4)
    x = np.linspace(0.1, 0.7, 7)
    p = np.arange(16.0) + 0.5
    prog = pqc.paramterized_quautum_circuits(_core.Tensor(x), _core.Tensor(p), q, 3)
    rows = op_rows(prog)
    assert len(rows) == 42
    assert rows[:17] == encoding_rows(x) and rows[17:] == block_rows(p, 4, 3)
    (circuit,) = prog.children()
    assert len(circuit.children()) == 18 and len(circuit.children()[17].children()) == 25


@pytest.mark.parametrize("n, rep, count", [(4, 3, 25), (4, 0, 4), (4, -2, 4), (1, 3, 4), (3, 2, 13), (0, 3, 0),
                                           (0, 0, 0)])
def test_block_sizes(machine, n, rep, count):
    q = machine.qAlloc_many(n)
    p = np.arange(max(n * (max(rep, 0) + 1), 2), dtype=np.float64)
    rows = op_rows(pqc.CNOT_RZ_REP_CIRCUITS(q, p, rep))
    assert len(rows) == count and rows == block_rows(p, n, max(rep, 0))


def test_one_qubit_block_is_rx_then_one_rz_per_repetition(machine):
    q = machine.qAlloc_many(1)
    rows = op_rows(pqc.CNOT_RZ_REP_CIRCUITS(q, [0.5, 1.5, 2.5, 3.5]))
    assert rows == [("RX", (0,), (0.5,), ()), ("RZ", (0,), (1.5,), ()), ("RZ", (0,), (2.5,), ()),
                    ("RZ", (0,), (3.5,), ())]


def test_weight_layouts_give_one_block(machine):
    q = machine.qAlloc_many(4)
    p = np.arange(16.0)
    flat = op_rows(pqc.CNOT_RZ_REP_CIRCUITS(q, _core.Tensor(p)))
    for shaped in (p.reshape(1, 16), p.reshape(16, 1), np.concatenate([p, [99.0]])):
        assert op_rows(pqc.CNOT_RZ_REP_CIRCUITS(q, _core.Tensor(shaped))) == flat
    with pytest.raises(IndexError):
        pqc.CNOT_RZ_REP_CIRCUITS(q, p[:15])
    with pytest.raises(TypeError):
        pqc.CNOT_RZ_REP_CIRCUITS(q, p, 2.0)


def test_sample_layouts_give_one_program(machine):
    q = machine.qAlloc_many(4)
    x = np.linspace(-1, 1, 7)
    p = _core.Tensor(np.zeros(16))
    flat = op_rows(pqc.paramterized_quautum_circuits(_core.Tensor(x), p, q, 3))
    assert op_rows(pqc.paramterized_quautum_circuits(_core.Tensor(x.reshape(1, 7)), p, q, 3)) == flat
    longer = np.concatenate([x, [5.0, 6.0, 7.0]])
    assert op_rows(pqc.paramterized_quautum_circuits(longer, p, q, 3)) == flat
    with pytest.raises(IndexError):
        pqc.paramterized_quautum_circuits(x[:6], p, q, 3)


def test_six_qubits_encode_on_four_and_train_on_six(machine):
    q = machine.qAlloc_many(6)
    x = np.linspace(0.1, 0.7, 7)
    p = np.arange(12.0)
    rows = op_rows(pqc.paramterized_quautum_circuits(x, p, q, 1))
    assert rows[:17] == encoding_rows(x) and rows[17:] == block_rows(p, 6, 1)


def test_three_qubits_fail_at_the_fourth_hadamard(machine, monkeypatch):
    made = []
    real = pqc.pm.H
    monkeypatch.setattr(pqc.pm, "H", lambda qubit: made.append(qubit) or real(qubit))
    q = machine.qAlloc_many(3)
    with pytest.raises(IndexError):
        pqc.paramterized_quautum_circuits(np.zeros(7), np.zeros(12), q, 3)
    assert made == q


def test_hamiltonian_passes_the_text_to_the_operator(monkeypatch):
    calls = []

    class Operator:
        def __init__(self, *args):
            calls.append(("new", args))

        def toHamiltonian(self, *args):
            calls.append(("toHamiltonian", args))
            return "observable"

    monkeypatch.setattr(pqc, "PauliOperator", Operator)
    assert pqc.Hamiltonian("Z0 Z1") == "observable"
    assert calls == [("new", ("Z0 Z1", 1)), ("toHamiltonian", (True,))]


@pytest.mark.parametrize("text, expectation", [("Z0", -1.0), ("Z0 Z1", -1.0), ("Z1", 1.0), ("", 1.0)])
def test_hamiltonian_reads_on_the_machine(machine, text, expectation):
    q = machine.qAlloc_many(2)
    prog = verazara.QProg() << verazara.X(q[0])
    assert machine.get_expectation(prog, pqc.Hamiltonian(text), q) == expectation


@pytest.mark.parametrize("value, message", [
    (type("Text", (str,), {})("Z0"), "Argument 'input' has incorrect type (expected str, got Text)"),
    (["Z0"], "Argument 'input' has incorrect type (expected str, got list)"),
    (3, "Argument 'input' has incorrect type (expected str, got int)"),
])
def test_hamiltonian_refuses_other_types(value, message):
    with pytest.raises(TypeError) as info:
        pqc.Hamiltonian(value)
    assert str(info.value) == message


def test_hamiltonian_of_none_reaches_the_operator():
    with pytest.raises(TypeError, match="PauliOperator"):
        pqc.Hamiltonian(None)
