import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import C_DTYPE, Z_DTYPE
from zazezad.tensor import QTensor
from machine_states import machine_of
from reference_statevector import MATRICES, MSB_FIRST, embed, expectation, random_states

OBSERVABLES = {"i": gc.I, "x": gc.PauliX, "y": gc.PauliY, "z": gc.PauliZ, "h": gc.Hadamard}


@pytest.mark.parametrize("cls, expected", [(gc.PauliZ, 1), (gc.PauliX, 0), (gc.I, 1), (gc.PauliY, 0),
                                           (gc.Hadamard, 0.7071068)])
def test_expval_on_the_zero_state(cls, expected):
    m = SimMachine(3)
    m.reset_states(3)
    out = ro.expval(m, 0, cls())
    assert out.shape == [3, 1] and out.dtype == kfloat32
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6)


@pytest.mark.parametrize("dtype, obs_dtype", [(kcomplex64, C_DTYPE), (kcomplex128, Z_DTYPE),
                                              (kcomplex128, C_DTYPE)])
def test_expval_of_every_observable_on_distinct_wires(dtype, obs_dtype):
    states = random_states(3, 4, seed=1)
    names = ["x", "y", "z", "i"] if obs_dtype != Z_DTYPE else ["h", "y", "x", "z"]
    m = machine_of(states, dtype)
    out = ro.expval(m, [0, 1, 2, 3], [OBSERVABLES[k](dtype=obs_dtype) for k in names])
    assert out.shape == [3, 4] and out.dtype == (kfloat32 if dtype == kcomplex64 else kfloat64)
    expected = np.stack([expectation(states, embed(MATRICES[k.upper()], [w], [], 4, order=MSB_FIRST))
                         for w, k in enumerate(names)], axis=-1)
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6 if dtype == kcomplex64 else 1e-12)


def test_single_precision_hadamard_on_a_double_machine_is_refused():
    m = machine_of(random_states(1, 2))
    with pytest.raises(ValueError, match="kcomplex64, while SimMachine's states is kcomplex128"):
        ro.expval(m, 0, gc.Hadamard())


def test_observables_sharing_a_wire_read_the_rotated_state():
    m = machine_of(np.array([[1, 1]]) / np.sqrt(2))
    np.testing.assert_allclose(ro.expval(m, [0, 0], [gc.PauliX(), gc.PauliZ()]).to_numpy(), [[1, 1]], atol=1e-12)


def test_expval_leaves_the_machine_rotated():
    states = random_states(2, 2, seed=3)
    m = machine_of(states)
    ro.expval(m, 1, gc.PauliX(dtype=Z_DTYPE))
    rotated = states @ embed(MATRICES["H"], [1], [], 2, order=MSB_FIRST).T
    np.testing.assert_allclose(m.states.to_numpy().reshape(2, -1), rotated, atol=1e-12)


def test_one_wire_machine_and_unequal_lists():
    states = random_states(2, 1, seed=4)
    m = machine_of(states)
    out = ro.expval(m, [0], [gc.PauliZ(), gc.PauliX()])
    assert out.shape == [2, 1]
    np.testing.assert_allclose(out.to_numpy()[:, 0], expectation(states, MATRICES["Z"]), atol=1e-12)


def test_expval_on_gpu(gpu):
    states = random_states(2, 3, seed=6)
    m = machine_of(states, kcomplex64)
    m.toGPU(gpu)
    out = ro.expval(m, [2, 0], [gc.PauliY(), gc.PauliX()])
    assert out.device == gpu
    expected = np.stack([expectation(states, embed(MATRICES["Y"], [2], [], 3, order=MSB_FIRST)),
                         expectation(states, embed(MATRICES["X"], [0], [], 3, order=MSB_FIRST))], axis=-1)
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6)


@pytest.mark.parametrize("read", [
    lambda m: ro.expval(m, 1, gc.Hadamard()),
    lambda m: ro.MeasureAll({"wires": [1], "observables": ["h"], "coefficient": [1.0]})(m),
])
def test_hadamard_term_on_gpu_equals_the_host(gpu, read):
    # Its diagonalizing rotation has a fixed angle made on the host: it must follow the machine.
    states = random_states(2, 2, seed=9)
    host, moved = machine_of(states, kcomplex64), machine_of(states, kcomplex64)
    moved.toGPU(gpu)
    on_gpu = read(moved)
    assert on_gpu.device == gpu
    np.testing.assert_allclose(on_gpu.toCPU().to_numpy(), read(host).to_numpy(), atol=1e-6)
    expected = expectation(states, embed((MATRICES["X"] + MATRICES["Z"]) / np.sqrt(2), [1], [], 2, order=MSB_FIRST))
    np.testing.assert_allclose(on_gpu.toCPU().to_numpy()[:, 0], expected, atol=1e-6)


def test_trainable_angle_left_on_the_host_is_still_refused(gpu):
    m = SimMachine(1)
    m.toGPU(gpu)
    gate = gc.RY(has_params=True, trainable=True, init_params=0.3)
    with pytest.raises(ValueError, match="matrix is on CPU"):
        gate(q_machine=m)


def test_variance_after_rx():
    m = SimMachine(3)
    gc.rx(m, 0, QTensor([0.5]))
    out = ro.VQC_VarMeasure(m, gc.PauliY(wires=0))
    assert out.shape == [1, 1]
    np.testing.assert_allclose(out.to_numpy(), [[0.77015]], atol=1e-5)


@pytest.mark.parametrize("cls, expected", [(gc.PauliZ, 0), (gc.I, 0), (gc.PauliX, 1)])
@pytest.mark.parametrize("batch", [1, 3])
def test_variance_on_the_zero_state(cls, expected, batch):
    m = SimMachine(2)
    m.reset_states(batch)
    out = ro.VQC_VarMeasure(m, cls(wires=1))
    assert out.shape == [batch, 1]
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6)


@pytest.mark.parametrize("name", ["x", "y", "z"])
def test_variance_of_random_states(name):
    states = random_states(4, 3, seed=7)
    op = embed(MATRICES[name.upper()], [2], [], 3, order=MSB_FIRST)
    out = ro.VQC_VarMeasure(machine_of(states), OBSERVABLES[name](wires=2, dtype=Z_DTYPE))
    np.testing.assert_allclose(out.to_numpy()[:, 0], 1 - expectation(states, op) ** 2, atol=1e-12)


@pytest.mark.parametrize("obs, message", [
    (gc.PauliZ, "^obs should be Observable$"), ("z", "^obs should be Observable$"),
    ([gc.PauliZ(wires=0)], "^obs should be Observable$"), (gc.RX(has_params=True, wires=0), "^obs should be "),
    (gc.PauliX(wires=[0]), "one int wire"), (gc.PauliX(), "one int wire"),
])
def test_variance_refusals_leave_the_state(obs, message):
    m = SimMachine(2)
    before = m.states
    with pytest.raises(ValueError, match=message):
        ro.VQC_VarMeasure(m, obs)
    assert m.states is before


@pytest.mark.parametrize("wire", [3, -1, 7])
def test_expval_outside_the_machine_fails(wire):
    with pytest.raises(IndexError):
        ro.expval(SimMachine(3), [0, wire], [gc.PauliZ(), gc.PauliZ()])


def test_variance_on_gpu(gpu):
    states = random_states(3, 2, seed=8)
    m = machine_of(states, kcomplex64)
    m.toGPU(gpu)
    out = ro.VQC_VarMeasure(m, gc.PauliX(wires=1))
    assert out.device == gpu
    np.testing.assert_allclose(out.to_numpy()[:, 0], 1 - expectation(states, embed(MATRICES["X"], [1], [], 2, order=MSB_FIRST)) ** 2,
                               atol=1e-6)
