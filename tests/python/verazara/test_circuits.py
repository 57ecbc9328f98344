import sys

import numpy as np
import pytest

import verazara as vz


@pytest.mark.parametrize("make", [vz.GateCircuit, vz.QProg, vz.VariationalQuantumCircuit, vz.create_empty_circuit,
                                  vz.create_empty_qprog])
def test_containers_start_empty(make):
    c = make()
    assert c.children() == [] and c.flatten() == [] and str(c) == ""
    assert c.controls == () and c.is_dagger is False


@pytest.mark.parametrize("item", [[], None, 3, 1.5, "H"])
def test_insert_refuses_non_ops(machine, item):
    with pytest.raises(TypeError):
        vz.QProg().insert(item)


def test_insert_of_a_qubit_is_refused(machine):
    with pytest.raises(TypeError):
        vz.QProg() << machine.qAlloc()


def test_shift_appends_in_order_and_returns_host(machine):
    q = machine.qAlloc_many(2)
    prog = vz.QProg()
    assert (prog << vz.H(q[0]) << vz.X(q[1])) is prog
    assert prog.insert(vz.Z(q[0])) is prog
    assert [g.name for g in prog.flatten()] == ["H", "X", "Z"]


def test_inserted_container_is_a_snapshot(machine):
    q = machine.qAlloc_many(2)
    sub = vz.GateCircuit() << vz.H(q[0])
    host = vz.QProg() << sub
    sub << vz.X(q[1])
    sub.set_control(q[1])
    assert [g.name for g in host.flatten()] == ["H"] and host.flatten()[0].controls == ()
    assert len(host.children()) == 1 and isinstance(host.children()[0], vz.GateCircuit)
    again = vz.QProg() << sub
    assert [(g.name, g.controls) for g in again.flatten()] == [("H", (q[1],)), ("X", (q[1],))]


def test_flatten_applies_enclosing_controls_inner_first_and_dagger(machine):
    q = machine.qAlloc_many(4)
    inner = (vz.GateCircuit() << vz.RZ(q[0], 0.5) << vz.X(q[0]).control(q[1])).control(q[2])
    outer = (vz.GateCircuit() << vz.H(q[3]) << inner).dagger().control([q[3]])
    flat = outer.flatten()
    assert [(g.name, g.is_dagger, g.controls) for g in flat] == [
        ("X", True, (q[1], q[2], q[3])),
        ("RZ", True, (q[2], q[3])),
        ("H", True, (q[3],)),
    ]
    # the original circuits are unchanged
    assert inner.controls == (q[2],) and not inner.is_dagger and outer.children()[0].name == "H"


def test_set_dagger_and_set_control_act_in_place(machine):
    q = machine.qAlloc_many(2)
    c = vz.GateCircuit() << vz.S(q[0]) << vz.T(q[0])
    assert c.set_control(q[1]) is None
    c.set_dagger(True)
    assert [(g.name, g.is_dagger, g.controls) for g in c.flatten()] == [("T", True, (q[1],)), ("S", True, (q[1],))]


def test_control_of_measuring_container_is_refused(machine):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(1)
    held = vz.QProg() << vz.H(q[0]) << (vz.QProg() << vz.Measure(q[0], c[0]))
    with pytest.raises(ValueError):
        held.control(q[1])
    with pytest.raises(ValueError):
        held.set_control([q[1]])
    assert not hasattr(vz.Measure(q[0], c[0]), "dagger") and not hasattr(vz.Reset(q[0]), "dagger")


def test_numpy_treats_ops_and_containers_as_opaque(machine):
    q = machine.qAlloc()
    items = [vz.H(q), vz.QProg(), vz.var(1.0)]
    arr = np.array(items, dtype=object)
    assert arr.shape == (3,)
    assert np.array([vz.var(1.0), vz.var(2.0)]).shape == (2,)


def test_helpers_build_expected_ops(machine):
    q, c = machine.qAlloc_many(3), machine.cAlloc_many(3)
    assert [(g.name, g.qubits) for g in vz.hadamard_circuit(q).flatten()] == [("H", (x,)) for x in q]
    measured = vz.measure_all(q, c)
    assert isinstance(measured, vz.QProg)
    assert [(m.qubit, m.cbit) for m in measured.flatten()] == list(zip(q, c))
    with pytest.raises(ValueError):
        vz.measure_all(q, c[:2])


@pytest.mark.parametrize("outer_dagger", [False, True])
def test_circuits_nested_past_the_recursion_limit(machine, outer_dagger):
    depth = 3 * sys.getrecursionlimit()
    q = machine.qAlloc_many(2)
    nested = vz.GateCircuit() << vz.H(q[0])
    for level in range(depth):
        nested = vz.GateCircuit() << vz.RY(q[0], 1e-3 * level) << nested << vz.X(q[1])
    if outer_dagger:
        nested = nested.dagger()
    # outermost level first; X gates come back out level by level
    order = [("RY", 1e-3 * level) for level in reversed(range(depth))] + [("H", None)]
    order += [("X", None)] * depth
    if outer_dagger:
        order.reverse()
    flat = nested.flatten()
    assert [(g.name, g.params[0] if g.params else None) for g in flat] == order
    assert all(g.is_dagger == outer_dagger for g in flat)
    assert [(op.name, dagger) for op, _, dagger in nested.walk()] == [(n, outer_dagger) for n, _ in order]
    flat_prog = vz.QProg()
    for g in flat:
        flat_prog << g
    assert str(nested) == str(flat_prog)
    assert machine.prob_run_list(vz.QProg() << nested, q) == machine.prob_run_list(flat_prog, q)
    z0 = vz.PauliOperator("Z0", 1.0)
    assert machine.get_expectation(vz.QProg() << nested, z0, q) == machine.get_expectation(flat_prog, z0, q)
