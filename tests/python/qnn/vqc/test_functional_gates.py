import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, tensor

C = 0.9689124  # cos(0.25)
S = 0.2474040  # sin(0.25)
H = 0.7071068


def amplitudes(machine):
    """The states of a one-sample machine as {basis text (wire 0 first): amplitude} of
    the non-zero amplitudes."""
    flat = machine.states.to_numpy().reshape(len(machine.states.to_numpy()), -1)
    assert len(flat) == 1
    n = machine.num_wires
    return {format(k, "0%db" % n): v for k, v in enumerate(flat[0]) if abs(v) > 1e-6}


def assert_amplitudes(machine, expected, atol=1e-6):
    got = amplitudes(machine)
    assert sorted(got) == sorted(expected), got
    for key, value in expected.items():
        assert abs(got[key] - value) < atol, (key, got[key], value)


def zero_machine(dtype=kcomplex64):
    return SimMachine(4, dtype=dtype)


@pytest.mark.parametrize("gate, expected", [
    (gc.hadamard, {"0000": H, "0100": H}),
    (gc.paulix, {"0100": 1}),
    (gc.x, {"0100": 1}),
    (gc.pauliy, {"0100": 1j}),
    (gc.x1, {"0000": H, "0100": -1j * H}),
    (gc.y1, {"0000": H, "0100": H}),
    (gc.z1, {"0000": H - 1j * H}),
    (gc.i, {"0000": 1}),
    (gc.pauliz, {"0000": 1}),
    (gc.s, {"0000": 1}),
    (gc.t, {"0000": 1}),
])
@pytest.mark.parametrize("wires", [1, [1]])
def test_fixed_one_wire_gates_on_zero_state(gate, expected, wires):
    m = zero_machine()
    assert gate(m, wires) is None
    assert_amplitudes(m, expected)


@pytest.mark.parametrize("gate, expected", [
    (gc.rx, {"0000": C, "0100": -1j * S}),
    (gc.ry, {"0000": C, "0100": S}),
    (gc.rz, {"0000": C - 1j * S}),
])
def test_rotations_on_zero_state(gate, expected):
    m = zero_machine()
    gate(m, 1, QTensor([0.5]))
    assert_amplitudes(m, expected)


@pytest.mark.parametrize("gate", [gc.u1, gc.p])
def test_phase_leaves_zero_state(gate):
    m = zero_machine()
    gate(m, 1, 24.0)
    assert_amplitudes(m, {"0000": 1})


@pytest.mark.parametrize("setup, gate, wires, expected", [
    ([0], gc.cnot, [0, 1], "1100"),
    ([0], gc.cnot, [1, 0], "1000"),
    ([], gc.cnot, [1, 0], "0000"),
    ([0], gc.swap, [0, 1], "0100"),
    ([0], gc.swap, (1, 0), "0100"),
    ([0, 1], gc.toffoli, [0, 1, 2], "1110"),
    ([0], gc.toffoli, [0, 1, 2], "1000"),
    ([0, 1], gc.cz, [0, 1], "1100"),
])
def test_controlled_gates(setup, gate, wires, expected):
    m = zero_machine()
    for w in setup:
        gc.paulix(m, w)
    gate(m, wires)
    sign = -1 if gate is gc.cz else 1
    assert_amplitudes(m, {expected: sign})


def test_two_wire_and_multi_angle_gates():
    m = zero_machine()
    gc.rzx(m, [1, 0], QTensor([0.2]))
    assert_amplitudes(m, {"0000": 0.9950042, "1000": -0.0998334j})
    for gate in (gc.cr, gc.iswap, gc.rzz):
        m = zero_machine()
        gate(m, [0, 1], QTensor([0.7]))
        assert abs(amplitudes(m)["0000"]) == pytest.approx(1, abs=1e-6)
    m = zero_machine()
    gc.u3(m, 1, QTensor([[24.0, -3, 1]]))
    assert_amplitudes(m, {"0000": 0.843854, "0100": 0.5312032 + 0.0757212j})
    m = zero_machine()
    gc.u2(m, 1, QTensor([24.0, -3]))
    assert_amplitudes(m, {"0000": H, "0100": 0.2999398 - 0.6403406j})


# gate, angles per sample, wires
ANGLE_GATES = [(gc.rx, 1, 1), (gc.ry, 1, 2), (gc.rz, 1, 0), (gc.u1, 1, 3), (gc.p, 1, 1), (gc.rxx, 1, [0, 2]),
               (gc.ryy, 1, [3, 1]), (gc.rzz, 1, [1, 2]), (gc.rzx, 1, [2, 0]), (gc.cr, 1, [0, 1]),
               (gc.iswap, 1, [1, 3]), (gc.u2, 2, 2), (gc.u3, 3, 0)]
ANGLE_IDS = [g.__name__ for g, _, _ in ANGLE_GATES]


def random_machine(batch, dtype=kcomplex128, seed=0):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((batch, 16)) + 1j * rng.standard_normal((batch, 16))
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    m = SimMachine(4, dtype=dtype)
    m.set_states(QTensor(v.reshape([batch] + [2] * 4), dtype=dtype))
    return m


@pytest.mark.parametrize("gate, k, wires", ANGLE_GATES, ids=ANGLE_IDS)
def test_dagger_undoes_the_gate(gate, k, wires):
    m = random_machine(3)
    before = m.states.to_numpy()
    angles = QTensor(np.random.default_rng(1).uniform(-3, 3, (3, k)), dtype=kfloat64)
    gate(m, wires, angles)
    assert not np.allclose(m.states.to_numpy(), before)
    gate(m, wires, angles, use_dagger=True)
    np.testing.assert_allclose(m.states.to_numpy(), before, atol=1e-12)


@pytest.mark.parametrize("gate", [gc.rx, gc.ry, gc.rz, gc.u1, gc.p])
def test_dagger_is_the_negated_angle(gate):
    daggered, negated = random_machine(1), random_machine(1)
    gate(daggered, 2, QTensor([0.8], dtype=kfloat64), use_dagger=True)
    gate(negated, 2, QTensor([-0.8], dtype=kfloat64))
    np.testing.assert_allclose(daggered.states.to_numpy(), negated.states.to_numpy(), atol=1e-12)


@pytest.mark.parametrize("gate, k, wires", ANGLE_GATES, ids=ANGLE_IDS)
def test_one_set_of_angles_serves_the_whole_batch(gate, k, wires):
    angles = np.random.default_rng(2).uniform(-3, 3, k)
    together = random_machine(3)
    gate(together, wires, QTensor(angles, dtype=kfloat64))
    for b in range(3):
        alone = SimMachine(4, dtype=kcomplex128)
        alone.set_states(QTensor(random_machine(3).states.to_numpy()[b:b + 1], dtype=kcomplex128))
        gate(alone, wires, QTensor([angles], dtype=kfloat64))
        np.testing.assert_allclose(together.states.to_numpy()[b], alone.states.to_numpy()[0], atol=1e-12)


@pytest.mark.parametrize("gate, k, wires", ANGLE_GATES, ids=ANGLE_IDS)
def test_wrong_angle_count_is_refused_and_leaves_states(gate, k, wires):
    m = zero_machine()
    before = m.states
    for bad in (QTensor([0.1] * (k + 1)), QTensor([[0.1] * (k + 1)] * 2)):
        with pytest.raises(ValueError) as err:
            gate(m, wires, bad)
        assert str(err.value).startswith("Not valid param shape for this %d-parametric gate, should be (batch,%d) "
                                         "or (%d),got " % (k, k, k))
    with pytest.raises(AssertionError):
        gate(m, wires)
    assert m.states is before


@pytest.mark.parametrize("gate, wires", [(gc.cnot, [0]), (gc.cnot, [0, 1, 2]), (gc.cz, [1]), (gc.swap, [0, 1, 2]),
                                         (gc.toffoli, [0, 1]), (gc.rzx, [0]), (gc.iswap, [0, 1, 2])])
def test_wrong_wire_count_is_an_assertion(gate, wires):
    m = zero_machine()
    before = m.states
    with pytest.raises(AssertionError):
        gate(m, wires, QTensor([0.3]))
    assert m.states is before


def test_multi_angle_gates_need_a_tensor():
    with pytest.raises(AssertionError):
        gc.u3(zero_machine(), 0, [0.1, 0.2, 0.3])


def test_angles_of_another_precision_are_refused():
    m = zero_machine()
    before = m.states
    with pytest.raises(ValueError, match="^Quantum Gate's matrix is kcomplex128, while SimMachine's states is "
                                         "kcomplex64$"):
        gc.rzx(m, [1, 0], QTensor([0.2], dtype=kfloat64))
    assert m.states is before


@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
def test_angles_given_as_a_list_take_the_machine_dtype(dtype):
    listed, tensor_given = zero_machine(dtype), zero_machine(dtype)
    gc.rzx(listed, [1, 0], [0.2])
    gc.rzx(tensor_given, [1, 0], QTensor([0.2], dtype=kfloat32 if dtype == kcomplex64 else kfloat64))
    assert listed.states.dtype == dtype
    np.testing.assert_allclose(listed.states.to_numpy(), tensor_given.states.to_numpy(), atol=1e-7)


@pytest.mark.parametrize("gate, k, wires", ANGLE_GATES, ids=ANGLE_IDS)
def test_double_machines_stay_double(gate, k, wires):
    m = random_machine(2)
    gate(m, wires, QTensor(np.full((2, k), 0.4), dtype=kfloat64))
    assert m.states.dtype == kcomplex128
    gc.hadamard(m, 0)
    gc.cnot(m, [0, 3])
    assert m.states.dtype == kcomplex128


def test_fixed_gates_ignore_params_and_num_wires():
    plain, extra = random_machine(2), random_machine(2)
    gc.s(plain, 1)
    gc.s(extra, 1, 3.0, 7)
    np.testing.assert_array_equal(plain.states.to_numpy(), extra.states.to_numpy())


def test_fixed_daggers():
    m = random_machine(1)
    before = m.states.to_numpy()
    gc.s(m, 0)
    gc.s(m, 0, use_dagger=True)
    np.testing.assert_allclose(m.states.to_numpy(), before, atol=1e-12)
    one = SimMachine(1)
    gc.paulix(one, 0)
    gc.t(one, 0, use_dagger=True)
    assert_amplitudes(one, {"1": np.exp(-1j * np.pi / 4)})


def test_gradient_of_a_circuit_reaches_the_angles():
    theta = QTensor([[0.3], [1.2]], dtype=kfloat32, requires_grad=True)
    m = SimMachine(2)
    m.reset_states(2)
    gc.hadamard(m, 0)
    gc.ry(m, 1, theta)
    gc.cnot(m, [1, 0])
    probs = tensor.abs(m.states) ** 2
    # <Z> on wire 0 after H, RY(t) on 1 and CNOT(1 -> 0) is 0, on wire 1 it is cos(t).
    z1 = tensor.sums(tensor.sums(probs, axis=1) * QTensor([1.0, -1.0]), axis=-1)
    tensor.sums(z1).backward()
    np.testing.assert_allclose(z1.to_numpy(), np.cos([0.3, 1.2]), atol=1e-6)
    np.testing.assert_allclose(theta.grad.to_numpy().reshape(-1), -np.sin([0.3, 1.2]), atol=1e-6)


def test_host_angles_on_gpu_states(gpu):
    m = zero_machine()
    m.toGPU(gpu)
    before = m.states
    with pytest.raises(ValueError, match="^Quantum Gate's matrix is on CPU ,while SimMachine's states is on GPU ,"):
        gc.rx(m, 0, QTensor([0.5]))
    assert m.states is before
    gc.rx(m, 1, QTensor([0.5], device=gpu))
    gc.cnot(m, [1, 0])
    assert m.states.device == gpu
    assert_amplitudes(m, {"0000": C, "1100": -1j * S})


def test_docstrings():
    assert gc.hadamard.__doc__.startswith("hadamard gate function.")
    assert gc.pauliy.__doc__.startswith("pauli y gate function.")
    assert gc.cz.__doc__.startswith("control z gate function.")
    assert gc.x1.__doc__.startswith("x1 function.")
    for gate in (gc.rx, gc.u1, gc.p, gc.toffoli):
        assert "use_dagger" in gate.__doc__ and "SimMachine(4)" in gate.__doc__


def test_float32_angles_keep_complex64():
    m = zero_machine()
    gc.rx(m, 0, QTensor([[0.5]], dtype=kfloat32))
    assert m.states.dtype == kcomplex64
