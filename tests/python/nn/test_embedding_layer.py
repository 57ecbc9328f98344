"""Embedding: lookups, the table gradient, refusals on each device and the export record."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64, kint64
from zazezad.nn.embedding import Embedding
from zazezad.onnx.export import OPNodesInfo
from zazezad.tensor import QTensor


def indices(values, device=0, requires_grad=False):
    return QTensor(np.array(values, dtype=np.int64), device=device, requires_grad=requires_grad)


def on(device, layer):
    return layer if device == 0 else layer.toGPU(device)


@pytest.mark.parametrize("shape", [[2, 3], [5], [2, 1, 3]])
def test_lookup_rows_on_each_device(device, shape):
    layer = on(device, Embedding(10, 4))
    idx = np.random.default_rng(0).integers(0, 10, size=shape)
    y = layer(indices(idx, device))
    assert y.shape == shape + [4] and y.device == device and y.dtype == kfloat32
    np.testing.assert_array_equal(y.to_numpy(), layer.weights.to_numpy()[idx])


def test_default_table_spread():
    # Pooled over many 10 x 4 tables: standard deviation sqrt(2 / (10 + 4)).
    tables = np.stack([Embedding(10, 4).weights.to_numpy() for _ in range(100)])
    assert abs(tables.std() / np.sqrt(2 / 14) - 1) < 0.05 and abs(tables.mean()) < 0.02
    small = Embedding(10, 4).weights
    assert small.shape == [10, 4] and small.device == 0


def test_dtype_and_initializer_reach_the_table():
    layer = Embedding(3, 2, lambda shape: np.arange(6.0).reshape(shape), kfloat64)
    assert layer.weights.dtype == kfloat64
    np.testing.assert_array_equal(layer(indices([2, 0])).to_numpy(), [[4, 5], [0, 1]])


def test_repeated_indices_accumulate_on_each_device(device):
    layer = on(device, Embedding(10, 4))
    y = layer(indices([[1, 1, 3]], device))
    (node,) = y.nodes
    assert node.tensor is layer.weights and node.name == "embed grad w shape [10, 4]x shape [1, 3]"
    y.backward()
    grad = layer.weights.grad.to_numpy()
    want = np.zeros((10, 4))
    want[1], want[3] = 2, 1
    np.testing.assert_array_equal(grad, want)
    assert layer.weights.grad.device == device


def test_gradient_flag_without_a_trainable_table():
    layer = Embedding(10, 4)
    layer.weights.requires_grad = False
    y = layer(indices([1, 2]))
    assert y.nodes == [] and y.requires_grad is False
    assert layer(indices([1, 2], requires_grad=True)).requires_grad is True
    assert Embedding(10, 4)(indices([3])).nodes[0].name == "embed grad w shape [10, 4]x shape [1]"


@pytest.mark.parametrize("index, message", [
    (10, "Embedding layer's input should less than vocsize"),
    (-1, "Embedding layer's input should not be negative"),
])
def test_out_of_range_indices_are_refused_on_each_device(device, index, message):
    layer = on(device, Embedding(10, 4))
    x = indices([0, index], device)
    with pytest.raises(RuntimeError, match=message):
        layer(x)
    assert x.oplinkinfo is None
    assert layer(indices([9], device)).shape == [1, 4]


def test_float_indices_and_other_devices_are_refused(gpu):
    layer = Embedding(10, 4)
    with pytest.raises(RuntimeError, match="Input of embedding should be int64."):
        layer(QTensor(np.array([1.0, 2.0])))
    x = indices([1], gpu)
    with pytest.raises(BaseException, match="The Embedding is inconsistent with the input device!") as err:
        layer(x)
    assert not isinstance(err.value, Exception)


@pytest.mark.parametrize("name", [5, b"x"])
def test_name_must_be_a_str(name):
    with pytest.raises(TypeError):
        Embedding(10, 4, name=name)


def test_name_none_is_refused_by_the_native_factory():
    with pytest.raises(TypeError):
        Embedding(10, 4, name=None)


def test_record_of_each_call():
    layer = Embedding(10, 4)
    x = indices([[1, 2, 3], [4, 5, 6]])
    first, second = layer(x), layer(x)
    info = first.oplinkinfo
    assert isinstance(info, OPNodesInfo)
    assert info.opid == int(str(id(Embedding)) + str(id(first))) and info.opname == "Embedding"
    assert info.op_input_id_lists == [str(id(x)), str(id(layer.weights))]
    assert info.op_input_shape_lists == [[2, 3], [10, 4]]
    assert info.op_output_id_lists == [str(id(first))] and info.op_output_shape_list == [[2, 3, 4]]
    assert (info.op_attribute, info.op_para_buffer_id_lists, info.op_para_buffer_shape_lists) == ({}, [], [])
    assert info.op_input_dtype_lists == [kint64, kfloat32] and info.op_output_dtype_lists == [kfloat32]
    assert [n.tensor for n in first.link_nodes] == [x, layer.weights]
    assert second.oplinkinfo.opid != info.opid
    assert second.oplinkinfo.op_input_id_lists == info.op_input_id_lists


def test_subclass_records_its_own_name():
    class Lookup(Embedding):
        pass
    assert Lookup(4, 2)(indices([0])).oplinkinfo.opname == "Lookup"


@pytest.mark.parametrize("x", [np.array([1, 2]), [1, 2], None], ids=["array", "list", "None"])
def test_an_input_that_is_no_tensor_is_refused_by_name(x):
    with pytest.raises(TypeError, match=r"^Embedding\.forward: x should be a QTensor of int64 indices, got %s$"
                       % type(x).__name__) as err:
        Embedding(6, 3)(x)
    assert isinstance(err.value, AttributeError)  # what reading its device raised before
