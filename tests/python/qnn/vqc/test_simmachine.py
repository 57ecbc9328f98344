import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor


def basis(num_wires, index):
    v = np.zeros(2 ** num_wires, complex)
    v[index] = 1
    return v.reshape([2] * num_wires)


@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
def test_new_machine_holds_zero_state_batch_of_one(dtype):
    m = SimMachine(3, dtype=dtype)
    assert m.state.shape == [2, 2, 2] and m.states.shape == [1, 2, 2, 2]
    assert m.state.dtype == dtype and m.states.dtype == dtype and m.dtype == dtype
    np.testing.assert_array_equal(m.states.to_numpy()[0], basis(3, 0))
    assert m.batch_size == 1 and m.get_run_status() is False
    assert m._buffers["states"] is m.states and m._buffers["state"] is m.state


def test_default_dtype_is_complex64():
    assert SimMachine(2).dtype == 8


def test_reset_states_discards_gates_and_tiles_the_zero_state():
    m = SimMachine(3)
    m.set_states(QTensor(np.ones((2, 2, 2, 2)), dtype=kcomplex64))
    initial = m.state
    m.reset_states(4)
    assert m.states.shape == [4, 2, 2, 2] and m.batch_size == 4 and m.state is initial
    for sample in m.states.to_numpy():
        np.testing.assert_array_equal(sample, basis(3, 0))


def test_set_states_keeps_the_object_and_its_batch():
    m = SimMachine(3)
    m.set_run_status("running")
    states = QTensor(np.zeros((5, 2, 2, 2)), dtype=kcomplex64)
    m.set_states(states)
    assert m.states is states and m.batch_size == 5
    m.set_states(QTensor(np.zeros((2, 2))))  # nothing is checked
    assert m.batch_size == 2
    m.reset_states(1)
    assert m.get_run_status() == "running"


def test_set_states_without_axes_leaves_the_machine():
    m = SimMachine(1)
    before = m.states
    with pytest.raises(IndexError):
        m.set_states(QTensor(np.array(1.0)).reshape([]))
    assert m.states is before and m.batch_size == 1


def test_calling_the_machine_changes_nothing():
    m = SimMachine(2)
    m.reset_states(3)
    states = m.states
    assert m(QTensor([1.0]), 2, key=3) is None
    assert m.states is states and m.batch_size == 3


def test_to_gpu_moves_both_buffers(gpu):
    m = SimMachine(2)
    m.reset_states(3)
    m.toGPU(gpu)
    assert m.state.device == gpu and m.states.device == gpu
    np.testing.assert_array_equal(m.states.to_numpy(), np.stack([basis(2, 0)] * 3))
    m.reset_states(2)
    assert m.states.device == gpu
