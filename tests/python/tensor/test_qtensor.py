import pickle

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import (kbool, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128,
                           get_default_dtype)
from zazezad.tensor import QTensor, tensor


@pytest.mark.parametrize("data,shape,dtype", [
    (2.5, [1], kfloat32),
    (3, [1], kfloat32),
    (True, [1], kbool),
    (1 + 2j, [1], kcomplex64),
    (np.float64(2.0), [1], kfloat64),
    (np.int64(4), [1], kint64),
    (np.array(3.0), [], kfloat64),
    (np.arange(3), [3], kint64),
    (np.zeros((2, 3), np.complex64), [2, 3], kcomplex64),
    (np.zeros(2, np.float16), [2], kfloat32),
    (np.zeros(2, np.uint16), [2], kint64),
    (np.zeros(2, np.uint32), [2], kint64),
    (np.zeros(2, np.uint64), [2], kint64),
    ([1], [1], kfloat32),
    ([[1]], [1, 1], kfloat32),
    ([[1, 2], [3, 4]], [2, 2], kfloat32),
    ([1, 2j], [2], kcomplex64),
    ([True, False], [2], kbool),
    ([np.float64(1), np.complex64(2j)], [2], kcomplex64),
    ([np.array([1.0, 2.0])], [1, 2], kfloat32),
    ((1, 2, 3), [3], kfloat32),
])
def test_construction_shape_and_dtype(data, shape, dtype):
    t = QTensor(data)
    assert t.shape == shape
    assert t.dtype == dtype
    assert t.device == 0
    assert t.requires_grad is False


def test_lists_follow_the_default_float(default_float64):
    assert QTensor([1, 2]).dtype == kfloat64
    assert QTensor(1j).dtype == kcomplex128
    assert QTensor(np.float32(1)).dtype == kfloat32  # NumPy data keeps its own dtype


def test_array_values_are_copied():
    a = np.arange(4.0)
    t = QTensor(a)
    a[0] = 9
    assert t.to_numpy()[0] == 0
    out = t.to_numpy()
    out[1] = 7
    assert t.to_numpy()[1] == 1


def test_dtype_keyword_converts_in_the_engine():
    t = QTensor(np.array([1.5, -2.5]), dtype=kint64)
    assert t.dtype == kint64
    np.testing.assert_array_equal(t.to_numpy(), [1, -2])
    c = QTensor(np.array([1 + 2j]), dtype=kfloat64)
    np.testing.assert_array_equal(c.to_numpy(), [1.0])


@pytest.mark.parametrize("bad,exc", [
    (np.array(["a"]), TypeError),
    (np.array([object()]), TypeError),
    ({"a": 1}, TypeError),
    (None, TypeError),
    ([[1, 2], [3]], TypeError),
    (np.array([2 ** 64 - 1], np.uint64), ValueError),
])
def test_refused_data(bad, exc):
    with pytest.raises(exc):
        QTensor(bad)


def test_native_data_is_wrapped_without_copy_and_qtensor_data_aliased():
    native = _core.Tensor(np.zeros(3))
    t = QTensor(native, requires_grad=True, nodes=[])
    assert t.data is native
    alias = QTensor(t)
    assert alias.nodes == [] and alias.requires_grad is False
    # The values are shared (a write shows in both), the native object is not.
    alias.data.fill_(2.0)
    assert alias.data is not native and np.asarray(native).tolist() == [2.0, 2.0, 2.0]
    converted = QTensor(t, dtype=kfloat32)
    assert converted.data is not native and converted.dtype == kfloat32
    zero_d = QTensor(_core.Tensor(np.array(1.0)))
    assert zero_d.shape == []


def test_positional_order_and_fresh_attributes():
    nodes = []
    t = QTensor([1.0], 1, nodes)
    assert t.requires_grad == 1 and t.nodes is nodes
    assert t.grad is None and t.link_nodes == [] and t.oplinkinfo is None
    assert QTensor([1.0]).link_nodes is not QTensor([1.0]).link_nodes
    t._if_normal_run_qvm = True  # no __slots__


def test_shape_is_a_fresh_list():
    t = QTensor(np.zeros((2, 3)))
    s = t.shape
    assert s == [2, 3] and s is not t.shape
    s.append(3)
    assert t.shape == [2, 3]
    assert (t.ndim, t.size, t.dim(), t.numel(), len(t)) == (2, 6, 2, 6, 2)


def test_identity_hash_and_device_queries():
    a, b = QTensor([1.0]), QTensor([1.0])
    assert len({a: 1, b: 2}) == 2
    assert a.isGPU() is False and a.isCPU() is True


@pytest.mark.parametrize("data,value", [([2.5], 2.5), (np.array([3]), 3), ([True], True), (np.array([1 + 2j]), 1 + 2j)])
def test_item_and_conversions(data, value):
    t = QTensor(data)
    assert t.item() == value and type(t.item()) is type(value)
    assert bool(t) is bool(value)


def test_item_and_bool_refuse_several_elements():
    with pytest.raises(ValueError):
        QTensor([1.0, 2.0]).item()
    with pytest.raises(ValueError):
        bool(QTensor([1.0, 2.0]))


def test_copies_leave_the_graph():
    x = QTensor(np.arange(3.0), requires_grad=True)
    for c in (x.copy(), x.detach()):
        assert c.nodes == [] and c.requires_grad is False
        np.testing.assert_array_equal(c.to_numpy(), x.to_numpy())
    assert x.copy().data is not x.data
    detached = x.detach()
    detached.data.fill_(5.0)
    assert detached.data is not x.data and x.to_numpy().tolist() == [5.0, 5.0, 5.0]


DEVICE_MOVES = {
    "host toGPU": (0, lambda t, gpu: t.toGPU(gpu)),
    "host GPU default": (0, lambda t, gpu: t.GPU()),
    "host toCPU": (0, lambda t, gpu: t.toCPU()),
    "host there and back": (0, lambda t, gpu: t.toGPU(gpu).toCPU()),
    "gpu toCPU": (1000, lambda t, gpu: t.toCPU()),
    "gpu CPU": (1000, lambda t, gpu: t.CPU()),
    "gpu toGPU": (1000, lambda t, gpu: t.toGPU(gpu)),
}


@pytest.mark.parametrize("start, move", DEVICE_MOVES.values(), ids=DEVICE_MOVES.keys())
def test_device_moves_carry_the_gradient_back_to_the_leaf(gpu, start, move):
    x = QTensor([1.0, -2.0, 3.0], requires_grad=True, device=start)
    moved = move(x, gpu)
    assert moved.requires_grad is True
    weights = QTensor([2.0, 5.0, -7.0], device=moved.device)
    (moved * weights).sum().backward()
    assert x.grad is not None and x.grad.device == start
    assert x.grad.to_numpy().tolist() == [2.0, 5.0, -7.0]


def test_array_protocol_repr_and_pickle():
    t = QTensor(np.array([[1.0, 2.0]]), requires_grad=True)
    np.testing.assert_array_equal(np.array(t), [[1.0, 2.0]])
    text = repr(t)
    assert "[1, 2]" in text and "kfloat64" in text
    back = pickle.loads(pickle.dumps(t))
    assert back.shape == [1, 2] and back.dtype == kfloat64 and back.requires_grad is True
    np.testing.assert_array_equal(back.to_numpy(), t.to_numpy())


def test_to_tensor_spellings():
    t = QTensor([1.0])
    for f in (tensor.to_tensor, tensor._to_tensor, QTensor.to_tensor, QTensor._to_tensor):
        assert f is tensor.to_tensor
        assert f(t) is t
    sentinel = object()
    assert tensor.to_tensor(sentinel) is sentinel
    assert isinstance(tensor.to_tensor([1, 2]), QTensor)
    assert QTensor._to_numpy(t)[0] == 1.0


def test_creation_functions():
    z = tensor.zeros([2, 3])
    assert z.shape == [2, 3] and z.dtype == get_default_dtype()
    assert tensor.ones(4, dtype=kcomplex128).to_numpy().tolist() == [1, 1, 1, 1]
    f = tensor.full((2,), 0.1, dtype=kfloat64)
    assert f.to_numpy()[0] == 0.1  # exact in double precision
    like = tensor.zeros_like(f)
    assert like.dtype == kfloat64 and like.data is not f.data


def test_fill_returns_self():
    t = QTensor(np.zeros(3))
    assert t.fill_(2) is t
    assert t.to_numpy().tolist() == [2, 2, 2]


def test_packed_sequence_keeps_its_fields():
    from zazezad.tensor.tensor import PackedSequence
    p = PackedSequence("d", [3, 2], [1, 0], None)
    assert (p.data, p.batch_sizes, p.sort_indice, p.unsorted_indice) == ("d", [3, 2], [1, 0], None)


def test_native_tensors_offer_getdata():
    native = _core.Tensor(np.arange(3.0))
    out = native.getdata()
    out[0] = 5
    assert np.asarray(native)[0] == 0 and out.tolist() == [5, 1, 2]


def _module_to(device):
    from zazezad.nn import Linear
    Linear(2, 2).toGPU(device)


# Every package function that takes a device, called with a code that names none.
DEVICE_TAKERS = {
    "zeros": lambda d: tensor.zeros([2], d),
    "zeros(2, code)": lambda d: tensor.zeros(2, d),
    "ones": lambda d: tensor.ones([2], d),
    "full": lambda d: tensor.full([2], 1.5, d),
    "empty": lambda d: tensor.empty([2], d),
    "eye": lambda d: tensor.eye(2, 0, d),
    "arange": lambda d: tensor.arange(3, device=d),
    "linspace": lambda d: tensor.linspace(0, 1, 3, device=d),
    "randu": lambda d: tensor.randu([2], device=d),
    "randn": lambda d: tensor.randn([2], device=d),
    "QTensor(list)": lambda d: QTensor([1.0, 2.0], device=d),
    "QTensor(number)": lambda d: QTensor(1.0, device=d),
    "QTensor(array)": lambda d: QTensor(np.ones(2), device=d),
    "QTensor(native)": lambda d: QTensor(_core.Tensor(np.ones(2)), device=d),
    "QTensor.GPU": lambda d: QTensor([1.0]).GPU(d),
    "to_device": lambda d: tensor.to_device(QTensor([1.0]), d),
    "Parameter": lambda d: __import__("zazezad.nn", fromlist=["Parameter"]).Parameter((2,), device=d),
    "Module.toGPU": _module_to,
}


@pytest.mark.parametrize("code", [3, 1, -1, 999])
@pytest.mark.parametrize("make", DEVICE_TAKERS.values(), ids=DEVICE_TAKERS.keys())
def test_a_code_that_names_no_device_is_refused_with_the_engine_error(make, code):
    with pytest.raises(RuntimeError, match="Not exist device: %d , out of range!" % code):
        make(code)


def test_zeros_with_a_gpu_code_lands_there(gpu):
    t = tensor.zeros([2, 3], gpu)
    assert t.shape == [2, 3] and t.device == gpu
