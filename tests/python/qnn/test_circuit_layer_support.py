"""The output nodes and the shifted weights that the circuit layers share."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.qnn._shift import circuit_layer_output, shifted_weights, weight_accumulator
from zazezad.qnn.pqc.pqc import PQCLayer
from zazezad.qnn.qae.qae import QAElayer
from zazezad.tensor import QTensor


@pytest.mark.parametrize("make_layer, features", [(PQCLayer, 7), (lambda: QAElayer(1, 3), 3)])
@pytest.mark.parametrize("x_flag, w_flag, node_tensors", [
    (True, True, ["x", "w"]), (True, False, ["x"]), (False, True, ["w"]), (False, False, []),
])
def test_layer_nodes_follow_the_requires_grad_flags(make_layer, features, x_flag, w_flag, node_tensors):
    layer = make_layer()
    x = QTensor(np.zeros((2, features), dtype=np.float32), requires_grad=x_flag)
    layer.weights.requires_grad = w_flag
    y = layer(x)
    names = {id(x): "x", id(layer.weights): "w"}
    assert [names[id(node.tensor)] for node in y.nodes] == node_tensors
    assert y.requires_grad == (x_flag or w_flag)
    if x_flag:
        zeros = y.nodes[0].df(None)
        assert zeros.shape == [2, features] and zeros.dtype == x.dtype and zeros.device == x.device
        assert not zeros.to_numpy().any()


def test_output_keeps_the_flag_objects_and_the_data():
    class Flagged(QTensor):
        pass

    x = QTensor(np.zeros((2, 3)))
    weights = Flagged(np.zeros(4))
    weights.requires_grad = "yes"
    out = circuit_layer_output(np.array([[0.5], [0.25]]), x, weights, len)
    assert out.requires_grad == "yes" and [n.df for n in out.nodes] == [len]
    assert out.to_numpy().tolist() == [[0.5], [0.25]]


@pytest.mark.parametrize("values", [np.zeros(4, dtype=np.float32), np.zeros((2, 3)), np.zeros((1, 5), np.float32)])
def test_accumulator_has_the_weights_shape_and_type(values):
    count, grad, flat = weight_accumulator(_core.Tensor(values))
    assert count == values.size and grad.shape == values.shape and grad.dtype == values.dtype
    flat[-1] = 3
    assert grad.reshape(-1)[-1] == 3


def test_shifted_weights_move_one_element_of_a_fresh_copy():
    weights = _core.Tensor(np.arange(6, dtype=np.float32).reshape(2, 3))
    moved = shifted_weights(weights, 4, np.pi / 2)
    assert np.array(moved).dtype == np.float32
    assert np.array(moved)[1, 1] == np.float32(4 + np.pi / 2)
    expected = np.arange(6, dtype=np.float32).reshape(2, 3)
    assert np.array_equal(np.delete(np.array(moved).reshape(-1), 4), np.delete(expected.reshape(-1), 4))
    assert np.array_equal(np.array(weights), expected)


@pytest.mark.parametrize("cls", [PQCLayer, QAElayer])
def test_layer_classes_define_only_init_and_forward(cls):
    assert sorted(k for k, v in vars(cls).items() if callable(v)) == ["__init__", "forward"]
