"""The tensor, node and module operations the circuit layers stand on."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import get_default_dtype, kfloat32, kfloat64, kint64
from zazezad.nn.module import Module, Parameter
from zazezad.tensor import tensor
from zazezad.tensor.tensor import QTensor
from zazezad.utils.initializer import zeros as zero_init


class Doubler(Module):
    def __init__(self):
        super().__init__()
        self.weights = Parameter([3], zero_init)

    def forward(self, x, scale=2):
        return ("forward", x, scale)


def test_module_runs_forward_when_called():
    layer = Doubler()
    assert layer("x") == ("forward", "x", 2) and layer(x="y", scale=3) == ("forward", "y", 3)
    assert layer.parameters() == [layer.weights]


@pytest.mark.parametrize("make, values", [
    (lambda: Parameter([4]), None),
    (lambda: Parameter([4], zero_init), [0.0] * 4),
    (lambda: Parameter([2], lambda shape: np.full(shape, 0.5)), [0.5, 0.5]),
])
def test_parameter_holds_a_host_native_tensor(make, values):
    p = make()
    assert isinstance(p.data, _core.Tensor) and p.data.device == 0 and p.shape == [len(p.to_numpy())]
    assert p.requires_grad and p.dtype == get_default_dtype()
    if values is not None:
        assert p.to_numpy().tolist() == values


def test_input_tensor_reads():
    x = QTensor(np.arange(6.0).reshape(3, 2), requires_grad=True)
    assert x.shape == [3, 2] and isinstance(x.data, _core.Tensor) and x.data.shape == [3, 2]
    assert x.requires_grad is True


def test_output_from_float64_data_keeps_it():
    arr = np.array([[0.25], [0.5]])
    node = QTensor.GraphNode(tensor=QTensor(np.ones(2)), df=lambda g: g)
    for out in (QTensor(arr, True, [node]), QTensor(data=arr, requires_grad=True, nodes=[node])):
        assert out.dtype == kfloat64 and out.shape == [2, 1] and out.nodes == [node] and out.requires_grad
        assert out.to_numpy().tolist() == [[0.25], [0.5]]
    # A list holding the row takes the list rule: a [1, B] table in the default float.
    listed = QTensor(data=[np.array([0.25, 0.5])])
    assert listed.shape == [1, 2] and listed.dtype == get_default_dtype()


def test_graph_node_by_keywords():
    t = QTensor([1.0])
    node = QTensor.GraphNode(tensor=t, df=len)
    assert node.tensor is t and node.df is len and QTensor.GraphNode is tensor.GraphNode


def layer_output(x, weights, df_x, df_w):
    """A [B, M] output wired like the circuit layers' outputs."""
    nodes = [QTensor.GraphNode(tensor=x, df=df_x), QTensor.GraphNode(tensor=weights, df=df_w)]
    return QTensor(data=np.array([[1.0, 2.0], [3.0, 4.0]]), requires_grad=True, nodes=nodes)


def test_engine_hands_df_the_upstream_gradient_and_takes_its_result():
    seen = []
    x = QTensor(np.zeros((2, 3)), requires_grad=True)
    weights = Parameter([3], zero_init)

    def df_w(g):
        seen.append(np.array(g))
        return _core.Tensor(np.array([1.0, 2.0, 3.0]))  # float64 for the float32 weights

    out = layer_output(x, weights, lambda g: tensor.zeros_like(x), df_w)
    out.backward(QTensor(np.array([[1.0, -1.0], [0.5, 2.0]])))
    assert [s.tolist() for s in seen] == [[[1.0, -1.0], [0.5, 2.0]]]
    assert weights.grad.dtype == weights.dtype == kfloat32 and weights.grad.to_numpy().tolist() == [1, 2, 3]


@pytest.mark.parametrize("input_df, upstream_grad", [
    (lambda x: (lambda g: 1), None),
    (lambda x: (lambda g: tensor.zeros_like(x)), [0.0] * 3),
])
def test_what_an_input_node_returns_decides_the_upstream_gradient(input_df, upstream_grad):
    upstream = Parameter([2, 3], zero_init)
    x = tensor.add(upstream, QTensor(np.ones((2, 3), dtype=np.float32)))
    weights = Parameter([3], zero_init)
    layer_output(x, weights, input_df(x), lambda g: _core.Tensor(np.zeros(3))).backward()
    if upstream_grad is None:
        assert upstream.grad is None  # a bare number is dropped
    else:
        assert upstream.grad.to_numpy().tolist() == [upstream_grad] * 2


@pytest.mark.parametrize("dtype", [None, kfloat64])
def test_tensor_zeros(dtype):
    from zazezad.dtype import set_default_dtype
    previous = get_default_dtype()
    if dtype is not None:
        set_default_dtype(dtype)
    try:
        z = tensor.zeros([2, 3])
        assert isinstance(z, QTensor) and isinstance(z.data, _core.Tensor)
        assert z.shape == [2, 3] and z.dtype == get_default_dtype() and not z.to_numpy().any()
    finally:
        set_default_dtype(previous)


@pytest.mark.parametrize("arr", [np.arange(6, dtype=np.float32).reshape(1, 2, 3), np.arange(4, dtype=np.int64),
                                 np.array([[1.5], [2.5]])])
def test_getdata_copies_in_the_tensors_own_shape_and_type(arr):
    native = _core.Tensor(arr)
    out = native.getdata()
    assert out.dtype == arr.dtype and out.shape == arr.shape and np.array_equal(out, arr)
    out.reshape(-1)[0] = 42
    assert np.array_equal(np.array(native), arr)


@pytest.mark.parametrize("shape, specs, result", [
    ([4, 3], ["2", ":"], [3]),
    ([4, 3], ["2"], [3]),
    ([4, 1, 3], ["2"], [1, 3]),
    ([4, 1, 3], ["2", ":"], [1, 3]),
    ([1, 3], ["0", ":"], [3]),
])
def test_select_takes_one_sample_row(shape, specs, result):
    arr = np.arange(np.prod(shape), dtype=np.float64).reshape(shape)
    row = _core.Tensor(arr).select(specs)
    assert row.shape == result and np.array_equal(np.array(row).reshape(-1), arr[int(specs[0])].reshape(-1))
    assert row.dtype == kfloat64 and _core.Tensor(arr.astype(np.int64)).select(specs).dtype == kint64
