"""What the circuit optimizers and the perceptron rely on in the SDK stand-in and the
package tensors, call by call."""
import numpy as np
import pytest

import verazara as pm
from zazezad.device import DEV_CPU
from zazezad.dtype import get_default_dtype, kbool, kcomplex64, kcomplex128, kfloat32, kfloat64, kint32, kint64
from zazezad.nn import Parameter
from zazezad.tensor import QTensor, tensor


@pytest.fixture
def machine():
    m = pm.CPUQVM()
    m.init_qvm()
    yield m
    m.finalize()


# ---- the SDK stand-in

def test_machines_allocation_and_release(machine):
    qubits, cbits = machine.qAlloc_many(3), machine.cAlloc_many(2)
    assert len(qubits) == 3 and len(cbits) == 2
    assert [q.addr for q in qubits] == [0, 1, 2] and qubits[0] is qubits[0]
    default = pm.init_quantum_machine()
    assert isinstance(default, pm.CPUQVM) and len(default.qAlloc_many(1)) == 1
    default.finalize()
    with pytest.raises(RuntimeError):
        default.qAlloc_many(1)
    fresh = pm.CPUQVM()
    with pytest.raises(RuntimeError):
        fresh.qAlloc_many(1)


def test_empty_containers_and_insertion_order(machine):
    q = machine.qAlloc_many(2)
    assert pm.GateCircuit().children() == [] and pm.QProg().children() == []
    inner = pm.GateCircuit()
    inner.insert(pm.H(q[0]))
    prog = pm.QProg()
    prog.insert(pm.X(q[1]))
    prog.insert(inner)
    prog.insert(inner)  # an inserted circuit stays reusable
    prog.insert(pm.CZ(q[0], q[1]))
    assert [op.name for op, _, _ in prog.walk()] == ["X", "H", "H", "CZ"]


@pytest.mark.parametrize("gates, amplitudes", [
    ([("H", 0)], [2 ** -0.5, 2 ** -0.5, 0, 0]),
    ([("X", 1)], [0, 0, 1, 0]),
    ([("X", 0), ("Z", 0)], [0, -1, 0, 0]),
    ([("X", 0), ("S", 0)], [0, 1j, 0, 0]),
    ([("X", 0), ("X", 1), ("CZ", 0, 1)], [0, 0, 0, -1]),
    ([("X", 1), ("CZ", 0, 1)], [0, 0, 1, 0]),
])
def test_gates_run_from_the_zero_state(machine, gates, amplitudes):
    q = machine.qAlloc_many(2)
    prog = pm.QProg()
    prog.insert(pm.H(q[0])).insert(pm.H(q[0])).insert(pm.H(q[1])).insert(pm.H(q[1]))  # touch both qubits
    for name, *wires in gates:
        prog.insert(getattr(pm, name)(*[q[w] for w in wires]))
    machine.directly_run(prog)
    state = machine.get_qstate()
    np.testing.assert_allclose(state, amplitudes, atol=1e-12)
    assert [a.real for a in state] == pytest.approx(np.real(amplitudes), abs=1e-12)


@pytest.mark.parametrize("controls_set, flips", [((), False), ((0,), False), ((0, 1), True)])
def test_controlled_gate_acts_only_when_every_control_is_one(machine, controls_set, flips):
    q = machine.qAlloc_many(4)
    prog = pm.QProg()
    for w in range(4):
        prog.insert(pm.H(q[w])).insert(pm.H(q[w]))
    for w in controls_set:
        prog.insert(pm.X(q[w]))
    prog.insert(pm.X(q[3]))
    prog.insert(pm.Z(q[3]).control([q[0], q[1]]))
    machine.directly_run(prog)
    state = machine.get_qstate()
    assert len(state) == 16
    index = 8 + sum(1 << w for w in controls_set)
    assert state[index].real == pytest.approx(-1.0 if flips else 1.0)


def test_shot_runs_count_only_outcomes_seen(machine):
    q, c = machine.qAlloc_many(1), machine.cAlloc_many(1)
    prog = pm.QProg()
    prog.insert(pm.X(q[0])).insert(pm.Measure(q[0], c[0]))
    assert pm.run_with_configuration(prog, [c[0]], 50) == {"1": 50}
    prog = pm.QProg()
    prog.insert(pm.H(q[0])).insert(pm.Measure(q[0], c[0]))
    counts = pm.run_with_configuration(prog, [c[0]], 400)
    assert set(counts) == {"0", "1"} and sum(counts.values()) == 400


# ---- package tensors

def test_construction_creation_and_attributes():
    t = QTensor(np.array([[1, -1, 1]]), device=DEV_CPU)
    assert t.shape == [1, 3] and t.ndim == 2 and t.size == 3 and t.numel() == 3 and t.device == DEV_CPU
    assert t.dtype == kint64 and t.to_numpy().tolist() == [[1, -1, 1]]
    for make, value in ((tensor.zeros, 0.0), (tensor.ones, 1.0)):
        made = make([4], device=DEV_CPU)
        assert made.dtype == get_default_dtype() and made.to_numpy().tolist() == [value] * 4
    r = t.reshape([3])
    assert r.shape == [3] and t.shape == [1, 3]
    assert t.astype(kfloat64).dtype == kfloat64 and t.dtype == kint64
    host = t.toCPU()
    assert host is not t and host.to_numpy().tolist() == t.to_numpy().tolist()


def test_on_gpu(gpu):
    device = gpu
    t = QTensor(np.array([1, -1]), device=device)
    z = tensor.zeros([2], device=device)
    assert t.device == device and z.device == device
    assert (t * 0.5).device == device and t.toCPU().device == DEV_CPU
    assert t.to_numpy().tolist() == [1, -1]


def test_multinomial_draws_distinct_indices_by_weight():
    picks = tensor.multinomial(QTensor([0.0, 5.0, 0.0, 5.0, 1e-9]), 2)
    assert picks.size == 2 and sorted(picks.to_numpy().tolist()) == [1, 3]
    picks = tensor.multinomial(tensor.ones([6]), 6)
    assert sorted(picks.to_numpy().tolist()) == list(range(6))
    mask = tensor.zeros([6])
    mask[tensor.multinomial(tensor.ones([6]), 3)] = tensor.ones([3])
    assert mask.to_numpy().sum() == 3


def test_indexing_fill_item_and_grad_in_place():
    t = tensor.zeros([4])
    t.fill_(0.01)
    assert t.to_numpy().tolist() == pytest.approx([0.01] * 4)
    t[2] = np.abs(np.float64(-0.5))
    t[1] = 0
    assert t[2].item() == 0.5 and type(t[2].item()) is float and t[1].item() == 0.0
    assert QTensor([3.5]).item() == 3.5
    p = Parameter([3], initializer=np.zeros)
    p.grad = QTensor([1.0, 2.0, 3.0])
    g = p.grad
    g[1] = 0
    assert p.grad.to_numpy().tolist() == [1.0, 0.0, 3.0]
    total = t + tensor.ones([4])
    assert total is not t and total.to_numpy().tolist() == pytest.approx([1.01, 1.0, 1.5, 1.01])


def test_number_arithmetic_gives_floating_tensors():
    delta = QTensor(np.array([1, -1, 1]))
    scaled = delta * 0.25
    assert scaled.dtype in (kfloat32, kfloat64) and scaled.to_numpy().tolist() == [0.25, -0.25, 0.25]
    assert (delta * np.float64(0.5)).to_numpy().tolist() == [0.5, -0.5, 0.5]
    quotient = 1.0 / (delta * 2.0)
    assert quotient.shape == [3] and quotient.to_numpy().tolist() == [0.5, -0.5, 0.5]
    assert (np.float64(-3.0) / (delta * 2.0)).to_numpy().tolist() == [-1.5, 1.5, -1.5]


def test_data_is_shared_with_the_native_tensor():
    p = Parameter([2], initializer=np.zeros)
    native = p.data
    native.add_(QTensor([1.0, 2.0]).data)
    assert p.to_numpy().tolist() == [1.0, 2.0] and p.data is native


# ---- native add_ and div

@pytest.mark.parametrize("receiver, argument, expected", [
    (np.array([1.0, 2.0], np.float32), np.array([1, -1]), [2.0, 1.0]),
    (np.array([1.0, 2.0]), np.array([0.5, 0.25], np.float32), [1.5, 2.25]),
    (np.array([1, 2], np.int32), np.array([3, 4], np.int64), [4, 6]),
    (np.array([1 + 1j]), np.array([2.0]), [3 + 1j]),
])
def test_add_in_place_converts_to_the_receiver(receiver, argument, expected):
    r = QTensor(receiver)
    dtype = r.dtype
    r.data.add_(QTensor(argument).data)
    assert r.dtype == dtype and r.to_numpy().tolist() == expected


@pytest.mark.parametrize("receiver, argument, message", [
    (np.array([True]), np.array([1.5]), "Not supported data type casting."),
    (np.array([1], np.int32), np.array([0.5]), "Not supported data type casting."),
    (np.array([1.0]), np.array([1j]), "Not supported data type casting."),
    (np.array([1.0, 2.0]), np.array([1.0, 2.0, 3.0]), "Incompatible shape: lhs has a shape of "),
])
def test_add_in_place_refusals(receiver, argument, message):
    r = QTensor(receiver)
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: ") as err:
        r.data.add_(QTensor(argument).data)
    assert message in str(err.value)
    assert r.to_numpy().tolist() == receiver.tolist()


def test_add_in_place_refuses_other_devices(gpu):
    device = gpu
    r = QTensor([1.0])
    with pytest.raises(RuntimeError, match="Tensors in different devices"):
        r.data.add_(QTensor([1.0], device=device).data)


@pytest.mark.parametrize("values, dtype, expected", [
    (np.array([1.0, 3.0]), kfloat64, kfloat64),
    (np.array([1.0, 3.0], np.float32), kfloat32, kfloat32),
    (np.array([2, 6], np.int32), kint32, kfloat32),
    (np.array([True, False]), kbool, kfloat32),
    (np.array([2 + 2j]), kcomplex64, kcomplex64),
    (np.array([2 + 2j]), kcomplex128, kcomplex128),
])
def test_div_by_number_makes_a_new_tensor(values, dtype, expected):
    t = QTensor(values, dtype=dtype)
    out = t.data.div(2)
    assert out.dtype == expected and out is not t.data
    np.testing.assert_allclose(QTensor(out).to_numpy(), values / 2)
    np.testing.assert_array_equal(t.to_numpy(), values)
