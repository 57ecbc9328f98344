"""What the simulator's circuits and the optimizers rely on in QTensor, Module and ModuleList."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64, kint64
from zazezad.nn import Module, ModuleList, Parameter
from zazezad.tensor import QTensor, tensor


def test_data_is_the_native_tensor_and_in_place_changes_show():
    t = QTensor([1.0, 2.0, 3.0])
    assert isinstance(t.data, _core.Tensor)
    t.data.fill_(4.0)
    assert t.to_numpy().tolist() == [4.0, 4.0, 4.0]


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64, kcomplex64, kcomplex128])
def test_grad_is_a_qtensor_of_the_parameters_shape_dtype_and_device(dtype, device, request):
    if device:
        request.getfixturevalue("gpu")
    p = QTensor(np.ones((2, 3)), dtype=dtype, device=device, requires_grad=True)
    assert p.grad is None
    tensor.sums(tensor.real(p * p)).backward()
    assert isinstance(p.grad, QTensor)
    assert (p.grad.shape, p.grad.dtype, p.grad.device) == ([2, 3], dtype, device)


def test_queries():
    t = QTensor(np.zeros((2, 3, 4)))
    assert isinstance(t.ndim, int) and t.ndim == 3
    assert all(isinstance(n, int) for n in t.shape) and t.shape[1] == 3
    assert t.numel() == 24
    r = QTensor(np.arange(6.0)).reshape([2, 3])
    assert r.to_numpy().tolist() == [[0, 1, 2], [3, 4, 5]]


@pytest.mark.parametrize("value, dtype, expected", [
    (0.1, kfloat64, 0.1),
    (-np.pi / 2, kcomplex128, -np.pi / 2),
    (3, kint64, 3),
    (0.5, kfloat32, 0.5),
    (2, None, 2.0),
])
def test_number_with_dtype_is_one_element_exact_in_that_dtype(value, dtype, expected):
    t = QTensor(value, dtype=dtype)
    assert t.shape == [1]
    if dtype is not None:
        assert t.dtype == dtype
    assert t.item() == expected


@pytest.mark.parametrize("sequence", [[1, 0, 1], (1, 0, 1), [[1, 0, 1]]])
def test_to_tensor_of_a_sequence(sequence):
    t = QTensor.to_tensor(sequence)
    assert isinstance(t, QTensor)
    assert t.to_numpy().reshape(-1).tolist() == [1, 0, 1]


def test_iterated_elements_compare_with_ints():
    bits = [bool(e == 1) for e in QTensor.to_tensor([1, 0, 2, 1.0])]
    assert bits == [True, False, False, True]


def test_element_read_compares_and_takes_an_added_float():
    t = QTensor([0.5, 1.5, 2.5])
    e = t[1]
    assert bool(e <= 2.0) and not bool(e <= 1.0)
    e += 0.25
    assert e.item() == pytest.approx(1.75)
    assert t.to_numpy().tolist() == [0.5, 1.5, 2.5]


@pytest.mark.parametrize("dtype, value, stored", [
    (kfloat32, 9.0, 9.0), (kfloat64, QTensor([7.25]), 7.25), (kint64, 4.7, 4), (kfloat64, 0.1, 0.1),
])
def test_element_write_converts_into_the_same_object(dtype, value, stored):
    t = QTensor([1, 2, 3], dtype=dtype)
    native = t.data
    t[1] = value
    assert t.data is native and t.dtype == dtype
    assert t.to_numpy()[1] == stored


def test_column_and_slices_stay_in_the_graph():
    x = QTensor(np.arange(6.0).reshape(3, 2), dtype=kfloat64, requires_grad=True)
    column = x[:, [1]]
    assert column.shape == [3, 1]
    assert column.to_numpy().reshape(-1).tolist() == [1, 3, 5]
    v = QTensor([0.5, 2.0, -1.0], dtype=kfloat64, requires_grad=True)
    # a slice, an int index, * and / of tensors, / by an int, unary minus, a float minus a tensor
    y = tensor.sums(x[0:2] * 2.0) + (1.0 - v[0]) * v[1] / v[2] / 2 + -v[1]
    y.backward()
    np.testing.assert_allclose(x.grad.to_numpy(), [[2, 2], [2, 2], [0, 0]])
    a, b, c = 0.5, 2.0, -1.0
    np.testing.assert_allclose(v.grad.to_numpy(), [-b / c / 2, (1 - a) / c / 2 - 1, -(1 - a) * b / c ** 2 / 2])


@pytest.mark.parametrize("dtype", [kfloat32, kcomplex128, kint64])
def test_zeros_like_has_storage_of_its_own(dtype):
    t = QTensor(np.ones((2, 2)), dtype=dtype)
    z = tensor.zeros_like(t)
    assert (z.shape, z.dtype, z.device) == ([2, 2], dtype, 0)
    z.data.fill_(5)
    assert t.to_numpy().tolist() == [[1, 1], [1, 1]]
    assert not np.any(tensor.zeros_like(t).to_numpy())


def test_atan_is_the_principal_value():
    values = np.array([-1e6, -1.0, 0.0, 0.3, 1.0, 1e6])
    np.testing.assert_allclose(tensor.atan(QTensor(values, dtype=kfloat64)).to_numpy(), np.arctan(values),
                               atol=1e-15)


class Holder(Module):
    def __init__(self, gates, name=None):
        if name is None:
            super().__init__()
        else:
            super().__init__(name)
        self.count = len(gates)
        self.vqc = ModuleList(gates)


def trainable():
    from zazezad.qnn.vqc import RX
    return RX(has_params=True, trainable=True, wires=[0])


def test_module_keeps_attributes_and_registers_a_module_list():
    gates = [trainable(), trainable()]
    holder = Holder(gates, name="holder")
    assert holder.name == "holder" and holder.count == 2
    assert holder.vqc in holder.children()
    assert [id(p) for p in holder.parameters()] == [id(g.params) for g in gates]
    outer = Holder([holder])
    assert len(outer.parameters()) == 2
    assert all(isinstance(p, Parameter) for p in outer.parameters())


def test_module_list_order_length_indexing_and_iteration():
    gates = [trainable() for _ in range(3)]
    lst = ModuleList(gates)
    assert len(lst) == 3
    assert [lst[k] for k in range(3)] == gates
    assert list(lst) == gates
    assert lst.children() == gates
    empty = ModuleList([])
    assert len(empty) == 0 and list(empty) == [] and empty.parameters() == []
