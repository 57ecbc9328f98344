"""The engine, on hand-built graphs: every df here is a closure over native tensors."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kfloat32, kfloat64, kcomplex128, kint64
from zazezad.tensor import QTensor, tensor
from zazezad.tensor.tensor import GraphNode



def scaled(x, factor, seen=None):
    """y = factor * x built by hand; df checks what it receives and returns a float64 array."""
    def df(g):
        if seen is not None:
            seen.append(g)
        return np.asarray(g).astype(np.float64) * factor
    y = QTensor(x.to_numpy() * factor, nodes=[GraphNode(x, df, "scaled")])
    return y


def test_graph_node_fields_and_class_attribute():
    n = GraphNode(tensor=1, df=None, name=" qlayerV2 ")
    assert (n.tensor, n.df, n.name) == (1, None, " qlayerV2 ")
    assert QTensor.GraphNode is tensor.GraphNode is GraphNode
    assert GraphNode(2, len, "f").df is len


def test_df_gets_a_native_tensor_of_the_result_dtype_and_grad_takes_the_leaf_dtype():
    w = QTensor(np.array([1.0, 2.0], np.float32), requires_grad=True)
    seen = []
    y = scaled(w, 3.0, seen).astype(kfloat64)
    y.backward()
    assert isinstance(seen[0], _core.Tensor) and seen[0].dtype == kfloat32
    assert isinstance(w.grad, QTensor) and isinstance(w.grad.data, _core.Tensor)
    assert w.grad.dtype == kfloat32 and w.grad.shape == [2]
    np.testing.assert_array_equal(w.grad.to_numpy(), [3.0, 3.0])


def test_seed_is_ones_of_the_root_shape_and_dtype_0d_included():
    x = QTensor(np.array(2.0), requires_grad=True)
    seen = []
    y = QTensor(_core.Tensor(np.array(5.0)), nodes=[GraphNode(x, lambda g: seen.append(g) or g, "f")])
    y.backward()
    assert seen[0].shape == [] and seen[0].dtype == kfloat64
    assert x.grad.shape == [] and x.grad.item() == 1.0


@pytest.mark.parametrize("g", [
    np.full((2,), 1000.0),
    [1000.0, 1000.0],
    1000.0,
    np.full((1, 2), 1000.0),  # same count, reshaped
])
def test_explicit_seed_forms(g):
    x = QTensor(np.ones(2), requires_grad=True)
    y = scaled(x, 2.0)
    if isinstance(g, float):
        with pytest.raises(ValueError):
            y.backward(g)
        return
    y.backward(QTensor(g) if isinstance(g, list) else g)
    np.testing.assert_array_equal(x.grad.to_numpy(), [2000.0, 2000.0])


def test_backward_on_a_tensor_outside_the_graph_raises():
    with pytest.raises(RuntimeError, match="backward\\(\\) on a tensor that does not require grad"):
        QTensor([1.0]).backward()


@pytest.mark.parametrize("result", [1, None, "ignored"])
def test_non_tensor_df_results_contribute_nothing(result):
    x = QTensor([1.0], requires_grad=True)
    y = QTensor([2.0], nodes=[GraphNode(x, lambda g: result, "input")])
    y.backward()
    assert x.grad is None


def test_a_node_with_requires_grad_false_but_nodes_stays_connected():
    w = QTensor([1.0, 1.0], requires_grad=True)
    hidden = scaled(w, 2.0)
    assert hidden.requires_grad is False and hidden.nodes
    scaled(hidden, 5.0).backward()
    np.testing.assert_array_equal(w.grad.to_numpy(), [10.0, 10.0])


def test_empty_nodes_cut_the_graph_and_a_cut_tensor_that_requires_grad_keeps_its_grad():
    w = QTensor([1.0], requires_grad=True)
    mid = scaled(w, 2.0)
    mid.nodes = []
    mid.requires_grad = True
    scaled(mid, 3.0).backward()
    assert w.grad is None
    assert mid.grad.to_numpy().tolist() == [3.0]


def test_integer_tensors_receive_no_gradient():
    i = QTensor(np.array([1, 2]), requires_grad=True)
    assert i.dtype == kint64
    y = QTensor([1.0, 1.0], nodes=[GraphNode(i, lambda g: g, "idx")])
    y.backward()
    assert i.grad is None


def test_wrong_gradient_size_names_the_node():
    x = QTensor([1.0, 2.0], requires_grad=True)
    y = QTensor([1.0], nodes=[GraphNode(x, lambda g: np.ones(3), "my_layer")])
    with pytest.raises(ValueError, match="my_layer"):
        y.backward()


def test_complex_to_real_gradient_takes_the_real_part():
    x = QTensor(np.array([1.0, 2.0]), requires_grad=True)
    y = x.astype(kcomplex128)
    z = QTensor(y.data, nodes=[GraphNode(y, lambda g: np.array([3 + 4j, 5 - 1j]), "c")])
    z.backward()
    np.testing.assert_array_equal(x.grad.to_numpy(), [3.0, 5.0])


def test_a_long_chain_needs_no_recursion():
    x = QTensor(np.array([1.0]), requires_grad=True)
    y = x
    for _ in range(5000):
        y = y.clone()
    y.backward()
    assert x.grad.to_numpy().tolist() == [1.0]


def test_leaf_root_gets_the_seed_as_its_grad():
    x = QTensor(np.array([1.0, 2.0]), requires_grad=True)
    x.backward()
    assert x.grad.to_numpy().tolist() == [1.0, 1.0]


def test_shared_subexpression_gets_the_sum_of_both_paths():
    x = QTensor(np.array([1.0]), requires_grad=True)
    h = scaled(x, 2.0)
    a, b = scaled(h, 3.0), scaled(h, 5.0)
    root = QTensor([0.0], nodes=[GraphNode(a, lambda g: g, "a"), GraphNode(b, lambda g: g, "b")])
    root.backward()
    assert x.grad.to_numpy().tolist() == [16.0]


def test_second_backward_accumulates_into_the_same_grad_object():
    x = QTensor(np.array([1.0, 1.0]), requires_grad=True)
    y = scaled(x, 2.0)
    y.backward()
    first = x.grad
    y.backward()
    assert x.grad is first
    assert first.to_numpy().tolist() == [4.0, 4.0]


def test_no_grad_makes_no_nodes():
    x = QTensor(np.array([1.0]), requires_grad=True)
    with tensor.no_grad():
        y = x.clone()
    assert y.nodes == [] and y.requires_grad is False
    assert x.clone().nodes


@pytest.mark.parametrize("src,dst", [(kfloat64, kcomplex128), (kcomplex128, kfloat64), (kfloat32, kfloat64)])
def test_astype_gradient_in_both_directions(src, dst):
    x = QTensor(np.array([1.5, -2.0]), dtype=src, requires_grad=True)
    y = x.astype(dst)
    assert y.dtype == dst
    y.backward(np.array([2.0, 3.0]))
    assert x.grad.dtype == src
    np.testing.assert_array_equal(x.grad.to_numpy(), [2.0, 3.0])
