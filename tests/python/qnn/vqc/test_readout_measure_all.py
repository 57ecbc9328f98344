import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.nn import Module
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor
from machine_states import machine_of
from reference_statevector import MATRICES, MSB_FIRST, embed, expectation, random_states

PARSE_FAILURE = ("obs should be like {'wires': [0,  1],                                     'observables': ['x', 'i'],"
                 "'coefficient':[0.23,-3.5]} or {'X0': 0.23}")
X_I_SUM = {'wires': [0, 1], 'observables': ['x', 'i'], 'coefficient': [0.23, -3.5]}


def worked_example_machine():
    m = SimMachine(4)
    m.reset_states(2)
    gc.rz(m, 0, QTensor([0.56]))
    gc.rz(m, 1, QTensor([0.56]))
    gc.cnot(m, [0, 1])
    gc.ry(m, 2, QTensor([0.1]))
    gc.cnot(m, [0, 2])
    gc.rz(m, 3, QTensor([0.1]))
    return m


def test_the_worked_example():
    obs = [{'wires': [0, 2, 3], 'observables': ['X', 'Y', 'Z'], 'coefficient': [1, 0.5, 0.4]},
           {'wires': [0, 1, 2], 'observables': ['X', 'Y', 'Z'], 'coefficient': [1, 0.5, 0.4]}]
    out = ro.MeasureAll(obs)(q_machine=worked_example_machine())
    assert out.shape == [2, 2] and out.dtype == kfloat32
    np.testing.assert_allclose(out.to_numpy(), [[0.4, 0.4 * np.cos(0.1)]] * 2, atol=1e-6)


@pytest.mark.parametrize("obs, expected", [
    (gc.PauliZ, [[1, 1, 1], [1, 1, 1]]),
    (gc.PauliX, [[0, 0, 0], [0, 0, 0]]),
    (gc.I, [[1, 1, 1], [1, 1, 1]]),
    ({'wires': [0, 1], 'observables': ['x', 'i'], 'coefficient': [0.23, -3.5]}, [[-3.5], [-3.5]]),
    ({'X0': 0.23, 'Z2': -1.5}, [[-1.5], [-1.5]]),
    ({'wires': [2], 'observables': ['h'], 'coefficient': [2]}, [[2 * 0.7071068], [2 * 0.7071068]]),
])
def test_forms_on_the_zero_state(obs, expected):
    m = SimMachine(3)
    m.reset_states(2)
    np.testing.assert_allclose(ro.MeasureAll(obs)(m).to_numpy(), expected, atol=1e-6)


@pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
def test_a_hadamard_term_follows_the_machine_precision(dtype):
    m = SimMachine(1, dtype=dtype)
    out = ro.MeasureAll({'wires': [0], 'observables': ['h'], 'coefficient': [1]})(m)
    assert out.dtype == (kfloat32 if dtype == kcomplex64 else kfloat64)
    np.testing.assert_allclose(out.to_numpy(), [[0.7071068]], atol=1e-7)


@pytest.mark.parametrize("obs, terms", [
    ({'wires': [3, 0, 1], 'observables': ['y', 'z', 'X'], 'coefficient': [0.7, -1.1, 0.3]},
     [(3, "y", 0.7), (0, "z", -1.1), (1, "x", 0.3)]),
    ({'Y1': 2.0, 'x3': -0.5, 'Z2': 1}, [(1, "y", 2.0), (3, "x", -0.5), (2, "z", 1)]),
    ({'wires': [2, 1, 0, 3], 'observables': ['hadamard', 'pauliy', 'H', 'pauliz'], 'coefficient': [1.5, 1, 2, 3]},
     [(2, "h", 1.5), (1, "y", 1), (0, "h", 2), (3, "z", 3)]),
    ({'wires': [0, 3], 'observables': ['paulix', 'I'], 'coefficient': [-1, 2]}, [(0, "x", -1), (3, "i", 2)]),
])
def test_pauli_sums_of_random_states(obs, terms):
    states = random_states(3, 4, seed=11)
    expected = sum(c * expectation(states, embed(MATRICES[k.upper()], [w], [], 4, order=MSB_FIRST)) for w, k, c in terms)
    out = ro.MeasureAll(obs)(q_machine=machine_of(states))
    assert out.shape == [3, 1] and out.dtype == kfloat64
    np.testing.assert_allclose(out.to_numpy()[:, 0], expected, atol=1e-12)


def test_a_list_restores_the_state_and_a_single_form_rotates_it():
    states = random_states(2, 2, seed=12)
    sum_x0 = {'wires': [0], 'observables': ['x'], 'coefficient': [1]}
    listed, single = machine_of(states), machine_of(states)
    in_list = ro.MeasureAll([sum_x0])(listed)
    alone = ro.MeasureAll(sum_x0)(single)
    assert in_list.shape == alone.shape == [2, 1]
    np.testing.assert_allclose(in_list.to_numpy(), alone.to_numpy(), atol=1e-12)
    np.testing.assert_allclose(listed.states.to_numpy().reshape(2, -1), states, atol=1e-12)
    rotated = states @ embed(MATRICES["H"], [0], [], 2, order=MSB_FIRST).T
    np.testing.assert_allclose(single.states.to_numpy().reshape(2, -1), rotated, atol=1e-12)


def test_every_list_element_reads_the_starting_state():
    states = random_states(2, 4, seed=13)
    out = ro.MeasureAll([{'X0': 1.0}, gc.PauliX, {'Y0': 1.0}])(machine_of(states))
    assert out.shape == [2, 6]
    expected = [expectation(states, embed(MATRICES["X"], [0], [], 4, order=MSB_FIRST))]
    expected += [expectation(states, embed(MATRICES["X"], [w], [], 4, order=MSB_FIRST)) for w in range(4)]
    expected += [expectation(states, embed(MATRICES["Y"], [0], [], 4, order=MSB_FIRST))]
    np.testing.assert_allclose(out.to_numpy(), np.stack(expected, axis=-1), atol=1e-12)


def test_call_forms_agree():
    states = random_states(2, 3, seed=14)
    layer = ro.MeasureAll({'Z0': 0.5, 'X1': 2.0})
    by_position = layer(machine_of(states)).to_numpy()
    by_keyword = layer(q_machine=machine_of(states)).to_numpy()
    through_forward = layer.forward(None, machine_of(states)).to_numpy()
    np.testing.assert_array_equal(by_position, by_keyword)
    np.testing.assert_array_equal(by_position, through_forward)


def test_the_parse_failure_prints_the_parser_message(capsys):
    m = SimMachine(2)
    before = m.states
    with pytest.raises(ValueError) as err:
        ro.MeasureAll({'Q0': 1.0})(m)
    assert str(err.value) == PARSE_FAILURE
    assert "Q0" in capsys.readouterr().out
    assert m.states is before


@pytest.mark.parametrize("obs, error, message", [
    (gc.RX, ValueError, "^Not support observables for measure all\\.$"),
    (int, ValueError, "^Not support observables for measure all\\."),
    ([X_I_SUM, gc.CNOT], ValueError, "^Not support observables for measure all\\."),
    (gc.PauliZ(), TypeError, None),
    ("z", TypeError, None),
    ((X_I_SUM,), TypeError, None),
    ({'wires': [0], 'observables': ['w'], 'coefficient': [1]}, ValueError, None),
])
def test_refused_forms(obs, error, message):
    with pytest.raises(error, match=message):
        ro.MeasureAll(obs)(SimMachine(2))


def test_the_layer_keeps_its_form_and_only_references_the_machine():
    class Model(Module):
        def __init__(self):
            super().__init__()
            self.measure = ro.MeasureAll(dict(X_I_SUM))
            self.qm = SimMachine(2)

        def forward(self):
            return self.measure(self.qm)
    model = Model()
    keys = list(model.state_dict())
    model.forward()
    assert model.measure.q_machine is model.qm and model.measure.obs == X_I_SUM
    assert list(model.state_dict()) == keys
    model.load_state_dict(Model().state_dict())


def test_on_gpu(gpu):
    states = random_states(2, 3, seed=15)
    m = machine_of(states, kcomplex64)
    m.toGPU(gpu)
    out = ro.MeasureAll([{'X0': 0.5, 'Z2': -1.0}, gc.PauliY])(m)
    assert out.device == gpu
    expected = [0.5 * expectation(states, embed(MATRICES["X"], [0], [], 3, order=MSB_FIRST))
                - expectation(states, embed(MATRICES["Z"], [2], [], 3, order=MSB_FIRST))]
    expected += [expectation(states, embed(MATRICES["Y"], [w], [], 3, order=MSB_FIRST)) for w in range(3)]
    np.testing.assert_allclose(out.to_numpy(), np.stack(expected, axis=-1), atol=1e-6)
