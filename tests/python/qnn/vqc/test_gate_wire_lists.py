"""A gate given a wire list of another length than it acts on is refused with the
AssertionError of the wire-count check, naming the gate, the wires given and the count it
takes, before the machine's state changes: every one-wire gate as a function and as a
gate object, and any matrix applied by ``quantum_gate_op`` or ``apply_unitary_bmm``."""
import inspect

import numpy as np
import pytest

from zazezad.qnn import vqc as V
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.gate_matrices import mat_dict
from zazezad.tensor import QTensor

# Every one-wire functional gate -> (the gate its refusal names, its angle count); ``x``
# and ``p`` are second names of ``paulix`` and ``u1``.
ONE_WIRE_FUNCTIONS = {
    "i": ("i", 0), "pauliz": ("pauliz", 0), "hadamard": ("hadamard", 0), "x": ("paulix", 0),
    "paulix": ("paulix", 0), "pauliy": ("pauliy", 0), "s": ("s", 0), "t": ("t", 0),
    "x1": ("x1", 0), "y1": ("y1", 0), "z1": ("z1", 0),
    "rx": ("rx", 1), "ry": ("ry", 1), "rz": ("rz", 1), "u1": ("u1", 1), "p": ("u1", 1),
    "u2": ("u2", 2), "u3": ("u3", 3),
}
ONE_WIRE_CLASSES = sorted((c for c in vars(gc).values() if isinstance(c, type) and issubclass(c, V.Operator)
                           and getattr(c, "num_wires", None) == 1), key=lambda c: c.__name__)
WRONG_LISTS = [[], [2, 0], (1, 2), [0, 1, 2]]
ON = ["host", "gpu"]


def prepared(on, request):
    """Three wires in a state of distinct amplitudes, so that any change shows."""
    amplitudes = np.exp(1j * np.arange(8)) * np.arange(1, 9)
    m = V.SimMachine(3)
    m.set_states(QTensor((amplitudes / np.linalg.norm(amplitudes)).reshape([1, 2, 2, 2]), dtype=m.dtype))
    if on == "gpu":
        m.toGPU(request.getfixturevalue("gpu"))
    return m


def angles(count, m):
    return None if count == 0 else QTensor([[0.3, -0.4, 0.5][:count]], device=m.states.device)


def refused_and_unchanged(m, apply, message):
    before = m.states
    values = before.to_numpy().copy()
    with pytest.raises(AssertionError) as err:
        apply()
    assert str(err.value) == message
    assert m.states is before
    np.testing.assert_array_equal(m.states.to_numpy(), values)


def test_the_tables_hold_every_one_wire_gate():
    documented = {name for name in V.__all__ if inspect.isfunction(getattr(V, name))
                  and ":param wires: the wire (an int or a one-element list)" in (getattr(V, name).__doc__ or "")}
    assert documented == set(ONE_WIRE_FUNCTIONS)
    assert {c.func.__name__ for c in ONE_WIRE_CLASSES} <= set(ONE_WIRE_FUNCTIONS)
    assert len(ONE_WIRE_CLASSES) == 16


@pytest.mark.parametrize("on", ON)
@pytest.mark.parametrize("wires", WRONG_LISTS, ids=str)
@pytest.mark.parametrize("name", sorted(ONE_WIRE_FUNCTIONS))
def test_a_one_wire_gate_function_refuses_another_count(name, wires, on, request):
    m = prepared(on, request)
    gate, count = ONE_WIRE_FUNCTIONS[name]
    refused_and_unchanged(m, lambda: getattr(V, name)(m, wires, angles(count, m)),
                          "%s takes 1 wire, got wires %s" % (gate, list(wires)))


@pytest.mark.parametrize("on", ON)
@pytest.mark.parametrize("given", ["when built", "when called"])
@pytest.mark.parametrize("wires", WRONG_LISTS, ids=str)
@pytest.mark.parametrize("cls", ONE_WIRE_CLASSES, ids=lambda c: c.__name__)
def test_a_one_wire_gate_object_refuses_another_count(cls, wires, given, on, request):
    m = prepared(on, request)
    kwargs = {"has_params": True} if cls.num_params else {}
    if given == "when built":
        gate = cls(wires=wires, **kwargs)
        apply = lambda: gate(q_machine=m)  # noqa: E731
    else:
        gate = cls(wires=0, **kwargs)
        apply = lambda: gate(q_machine=m, wires=wires)  # noqa: E731
    refused_and_unchanged(m, apply, "%s takes 1 wire, got wires %s" % (cls.func.__name__, list(wires)))


@pytest.mark.parametrize("on", ON)
@pytest.mark.parametrize("name, wires, message", [
    ("paulix", [2, 0], "takes 1 wire for mat of shape [2, 2], got wires [2, 0]"),
    ("paulix", [], "takes 1 wire for mat of shape [2, 2], got wires []"),
    ("cnot", [1], "takes 2 wires for mat of shape [4, 4], got wires [1]"),
    ("cnot", (0, 1, 2), "takes 2 wires for mat of shape [4, 4], got wires [0, 1, 2]"),
    ("toffoli", [0, 1], "takes 3 wires for mat of shape [8, 8], got wires [0, 1]"),
    ("per-sample paulix", [0, 1], "takes 1 wire for mat of shape [1, 2, 2], got wires [0, 1]"),
])
def test_a_matrix_applied_by_name_refuses_another_count(name, wires, message, on, request):
    m = prepared(on, request)
    mat = mat_dict[name.split()[-1]].to_device(m.states.device)
    if name.startswith("per-sample"):
        mat = mat.reshape([1, 2, 2])
    refused_and_unchanged(m, lambda: V.apply_unitary_bmm(m.states, mat, wires), "apply_unitary_bmm " + message)


def test_a_gate_of_its_own_matrix_refuses_another_count():
    m = prepared("host", None)
    refused_and_unchanged(m, lambda: V.quantum_gate_op("mine", mat_dict["swap"], m, [2]),
                          "mine takes 2 wires, got wires [2]")
    refused_and_unchanged(m, lambda: V.quantum_gate_op("mine", lambda params: mat_dict["paulix"], m, [2, 1],
                                                       params=QTensor([0.1])),
                          "mine takes 1 wire, got wires [2, 1]")


@pytest.mark.parametrize("apply, wires", [(V.cnot, [1, 2]), (V.toffoli, [0, 1, 2]), (V.hadamard, [1])],
                         ids=["cnot", "toffoli", "hadamard"])
@pytest.mark.parametrize("form", [tuple, np.array, lambda w: range(w[0], w[-1] + 1)], ids=["tuple", "array", "range"])
def test_wires_in_any_sequence_give_the_list_result(apply, wires, form):
    expected, m = prepared("host", None), prepared("host", None)
    apply(expected, wires)
    apply(m, form(wires))
    np.testing.assert_array_equal(m.states.to_numpy(), expected.states.to_numpy())
