import itertools

import numpy as np
import pytest

import zazezad.qnn.vqc as vqc
from zazezad.dtype import kcomplex64, kfloat32, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor
from machine_states import machine_of
from reference_statevector import MSB_FIRST, marginal, random_states

# Probabilities over 4 b0 + 2 b1 + b2 of one three-wire sample.
EXAMPLE = np.array([0.10, 0.20, 0.05, 0.15, 0.00, 0.30, 0.10, 0.10])


def example_state(shape=(1, 2, 2, 2), dtype=kcomplex64):
    return QTensor(np.sqrt(EXAMPLE).reshape(shape), dtype=dtype)


@pytest.mark.parametrize("wires, expected", [
    ([2, 0], [[0.15, 0.10, 0.35, 0.40]]),
    ([0, 2], [[0.15, 0.35, 0.10, 0.40]]),
    (1, [[0.60, 0.40]]),
    ([1], [[0.60, 0.40]]),
    (True, [[0.60, 0.40]]),
    (None, [EXAMPLE]),
    ([0, 1, 2], [EXAMPLE]),
    ([2, 0, 1], [[0.10, 0.05, 0.00, 0.10, 0.20, 0.15, 0.30, 0.10]]),
    ([1, 2, 0], [EXAMPLE[[0, 4, 1, 5, 2, 6, 3, 7]]]),
    ([], [[1.0]]),
])
def test_probs_of_the_worked_example(wires, expected):
    out = ro.probs(example_state(), 3, wires)
    assert out.dtype == kfloat32 and out.shape == list(np.shape(expected))
    np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-6)


@pytest.mark.parametrize("n", [3, 4])
def test_marginals_follow_the_listed_order_for_every_order(n):
    p = np.abs(random_states(3, n, seed=n)) ** 2
    for k in range(1, n + 1):
        for wires in itertools.permutations(range(n), k):
            out = ro.marginal_prob(QTensor(p, dtype=kfloat64), n, list(wires))
            np.testing.assert_allclose(out.to_numpy(), marginal(p, list(wires), n, order=MSB_FIRST), atol=1e-12, err_msg=str(wires))


@pytest.mark.parametrize("shape, wires, expected_shape", [
    ((2, 2, 2), [2, 0], [4]),
    ((8,), [1], [2]),
    ((1, 8), [1], [2]),  # two axes and eight amplitudes: one unbatched item
    ((1, 2, 2, 2), [1], [1, 2]),
    ((2, 2, 2), None, [8]),
])
def test_unbatched_states_give_one_dimensional_results(shape, wires, expected_shape):
    out = ro.probs(example_state(shape), 3, wires)
    assert out.shape == expected_shape
    np.testing.assert_allclose(out.to_numpy().reshape(-1), ro.probs(example_state(), 3, wires).to_numpy()
                               .reshape(-1), atol=1e-7)


def test_a_flat_one_wire_row_is_a_batch_of_one():
    state = QTensor([[0.6, 0.8]], dtype=kcomplex64)
    assert ro.probs(state, 1, 0).shape == [1, 2]


@pytest.mark.parametrize("shape, expected_shape, size, batch", [
    ([3, 2, 2], [2, 2], 4, 3), ([2, 2], [2, 2], 4, None), ([6, 4], (4,), 4, 6), ([4], (4,), 4, None),
    ([1, 2, 2], [2, 2], 4, 1), ([1, 4], [2, 2], 4, None),
])
def test_get_batch_size(shape, expected_shape, size, batch):
    t = QTensor(np.zeros(shape), dtype=kfloat32)
    assert ro._get_batch_size(t, expected_shape, size) == batch


def test_marginal_prob_of_none_is_its_input():
    p = QTensor(EXAMPLE, dtype=kfloat32)
    assert ro.marginal_prob(p, 3, None) is p


@pytest.mark.parametrize("wires", [[0, 0], [2, 0, 2], [3], [-1], [0, 5], [0.5]])
def test_repeated_or_outside_wires_are_refused(wires):
    with pytest.raises(ValueError):
        ro.probs(example_state(), 3, wires)
    with pytest.raises(ValueError):
        ro.marginal_prob(QTensor([EXAMPLE], dtype=kfloat32), 3, wires)


@pytest.mark.parametrize("wire", [3, -1])
def test_an_outside_int_wire_is_refused(wire):
    with pytest.raises(ValueError):
        ro.probs(example_state(), 3, wire)


def test_double_states_give_double_probabilities_that_sum_to_one():
    m = machine_of(random_states(4, 4))
    for wires in ([3], [1, 3], [2, 0, 3], None):
        out = ro.probs(m.states, 4, wires)
        assert out.dtype == kfloat64
        np.testing.assert_allclose(out.to_numpy().sum(axis=1), 1, atol=1e-12)


def test_probability_layer():
    m = SimMachine(4)
    m.reset_states(2)
    gc.hadamard(m, 1)
    layer = vqc.Probability(1)
    assert layer.q_machine is None and layer.parameters() == []
    np.testing.assert_allclose(layer(m).to_numpy(), [[0.5, 0.5]] * 2, atol=1e-6)
    assert layer.q_machine is m
    np.testing.assert_allclose(layer(q_machine=m).to_numpy(), [[0.5, 0.5]] * 2, atol=1e-6)
    layer.wires = [0, 1]
    np.testing.assert_allclose(layer.forward(m).to_numpy(), [[0.5, 0.5, 0, 0]] * 2, atol=1e-6)
    assert vqc.Probability()(m).shape == [2, 16]
    # The measured machine is only referenced: its buffers are not the layer's.
    assert len(layer.state_dict()) == 0 and layer.children() == []


def test_probs_on_gpu_states(gpu):
    m = machine_of(random_states(3, 3, seed=5), dtype=kcomplex64)
    on_host = ro.probs(m.states, 3, [2, 0, 1]).to_numpy()
    m.toGPU(gpu)
    out = ro.probs(m.states, 3, [2, 0, 1])
    assert out.device == gpu
    np.testing.assert_allclose(out.to_numpy(), on_host, atol=1e-7)
    assert vqc.Probability([1])(m).device == gpu


@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
@pytest.mark.parametrize("wires", [[2, 0, 1], [1, 2, 0]])
def test_out_of_order_wires_order_every_read_out_by_the_list(wires, on_gpu, request):
    states = random_states(2, 3, seed=31)
    # Independent of the read-out's own reshaping: the probability of each listed bit
    # pattern, summed over the basis states that show it.
    expected = np.zeros((2, 8))
    for index in range(8):
        bits = [(index >> (2 - w)) & 1 for w in range(3)]
        listed = 4 * bits[wires[0]] + 2 * bits[wires[1]] + bits[wires[2]]
        expected[:, listed] += np.abs(states[:, index]) ** 2
    m = machine_of(states)
    if on_gpu:
        m.toGPU(request.getfixturevalue("gpu"))
    flat = QTensor(np.abs(states) ** 2, dtype=kfloat64, device=m.states.device)
    for out in (ro.marginal_prob(flat, 3, wires), ro.probs(m.states, 3, wires), vqc.Probability(wires)(m)):
        assert out.device == m.states.device
        np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-12)
