"""QTensor operators, indexing, element writes, dtype rules and in-place copies."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import (
    kbool, kint32, kint64, kfloat32, kfloat64, kcomplex64, kcomplex128, get_default_dtype,
)
from zazezad.tensor import QTensor, tensor as T

M = np.arange(12, dtype=np.float64).reshape(3, 4)


@pytest.mark.parametrize("key", [
    1, -1, (1, 2), (slice(None), 2), (slice(None), [2]), slice(0, 2), slice(None, None, -1),
    (slice(2, 0, -1), slice(None, None, -2)), (Ellipsis, 1), ([2, 0, 2],), (slice(None), [3, -4, 1]),
    (1, slice(1, 3)), np.array([[0, 2], [1, 1]]),
])
def test_reads_equal_numpy(key):
    got = QTensor(M)[key]
    want = M[key]
    np.testing.assert_array_equal(got.to_numpy().reshape(want.shape), want)
    assert got.shape == (list(want.shape) or [1])


def test_scalar_like_reads_have_shape_one():
    v = QTensor(np.arange(4.0))
    assert v[1].shape == [1] and QTensor(M)[0, 1].shape == [1]
    assert QTensor(M)[:, [1]].shape == [3, 1] and QTensor(M)[:, 1].shape == [3]
    assert QTensor(2.5).shape == [1]


def test_index_tensors_of_a_float_dtype_are_positions():
    x = QTensor(M)
    np.testing.assert_array_equal(x[QTensor([2, 0])].to_numpy(), M[[2, 0]])
    np.testing.assert_array_equal(T.index_select(x, 1, QTensor([2, 0])).to_numpy(), M[:, [2, 0]])
    with pytest.raises(IndexError):
        x[QTensor([0.5])]


@pytest.mark.parametrize("key", [3, -4, (0, 4), [0, 3], (slice(None), [4]), slice(2, 2), (0, 0, 0)])
def test_bad_keys_raise_index_error(key):
    with pytest.raises(IndexError):
        QTensor(M)[key]


def test_iteration_yields_rows_and_one_element_tensors():
    items = list(QTensor([1.0, 2.0, 1.0]))
    assert [i.shape for i in items] == [[1]] * 3
    assert [bool(i == 1) for i in items] == [True, False, True]
    assert [r.shape for r in QTensor(M)] == [[4]] * 3
    with pytest.raises(TypeError):
        iter(QTensor(np.array(1.0)))
    assert len(QTensor(M)) == 3


@pytest.mark.parametrize("key,value", [
    (1, 5.0), ((0, 2), QTensor([7.0])), ([2, 0], 1), ((slice(None), 1), np.float64(-3.0)),
    ((slice(None), [0]), QTensor(np.ones((3, 1), np.float32))), (0, np.arange(4)), (slice(1, None), [9.0] * 4),
])
def test_writes_go_in_place_in_the_target_dtype(key, value):
    t = QTensor(M.copy())
    data = t.data
    t[key] = value
    want = M.copy()
    want[key] = value.to_numpy() if isinstance(value, QTensor) else value
    assert t.data is data and t.dtype == kfloat64
    np.testing.assert_array_equal(t.to_numpy(), want)


def test_writes_reach_parameters_and_complex_tensors():
    from zazezad.nn import Parameter
    p = Parameter([3], np.zeros)
    p[1] = 2.0
    assert p.to_numpy().tolist() == [0.0, 2.0, 0.0]
    z = QTensor(np.zeros(2, np.complex64))
    z[0] = 1 + 0.5j
    assert z.to_numpy().tolist() == [1 + 0.5j, 0j] and z.dtype == kcomplex64
    with pytest.raises(ValueError):
        QTensor(M.copy())[0] = np.ones(3)


@pytest.mark.parametrize("make,dtype", [
    (lambda: QTensor(np.ones(2, np.complex64)) * 1j, kcomplex64),
    (lambda: QTensor(np.ones(2, np.float32)) * 2.0, kfloat32),
    (lambda: 2 * QTensor(np.ones(2, np.float32)), kfloat32),
    (lambda: QTensor(np.ones(2, np.float32)) * 1j, kcomplex64),
    (lambda: QTensor(np.ones(2)) * (1 - 1j), kcomplex128),
    (lambda: QTensor(np.arange(2, dtype=np.int32)) * 2, kint32),
    (lambda: QTensor(np.arange(2)) * 0.5, get_default_dtype()),
    (lambda: QTensor(np.arange(2)) / QTensor(np.arange(1, 3)), get_default_dtype()),
    (lambda: QTensor(np.ones(2, np.float32)) + QTensor(np.ones(2)), kfloat64),
    (lambda: QTensor(np.ones(2)) > 1e-8, kbool),
    (lambda: np.float64(2.0) * QTensor(np.ones(2, np.float32)), kfloat32),
])
def test_result_dtypes(make, dtype):
    assert make().dtype == dtype


def test_scalar_constants_keep_double_precision():
    x = QTensor(np.array([1.0]))
    assert (x * 0.1).item() == 0.1 and (x + 0.1).item() == 1.1 and (0.1 - x).item() == 0.1 - 1.0
    assert (QTensor(np.array([1.0 + 0j])) * (0.1 + 0.1j)).item() == 0.1 + 0.1j


def test_arange_divided_gives_the_default_float(default_float64):
    np.testing.assert_array_equal((T.arange(100, 103) / 10000).to_numpy(), [0.01, 0.0101, 0.0102])
    assert T.arange(3).dtype == kfloat64


def test_division_by_zero_gives_inf_and_nan():
    out = (QTensor([1.0, 0.0]) / 0).to_numpy()
    assert np.isinf(out[0]) and np.isnan(out[1])


def test_devices_must_match(gpu):
    a = QTensor([1.0])
    b = QTensor([1.0], device=gpu)
    with pytest.raises(RuntimeError, match="Tensors in different devices"):
        a + b


def test_comparisons_with_foreign_objects_and_identity_hash():
    a, b = QTensor([1.0]), QTensor([1.0])
    assert (a == None) is False and (a != None) is True  # noqa: E711
    assert len({a: 1, b: 2}) == 2
    assert bool(a == b)


def test_in_place_rebinding_operators_make_new_tensors():
    a = QTensor([1.0], requires_grad=True)
    b = a
    b += 2.0
    b *= 3
    assert b is not a and a.to_numpy().tolist() == [1.0] and b.to_numpy().tolist() == [9.0]
    b.backward()
    assert a.grad.to_numpy().tolist() == [3.0]


def test_matmul_refuses_unequal_inner_sizes():
    with pytest.raises(ValueError, match="inner sizes"):
        T.matmul(QTensor(np.ones((2, 3))), QTensor(np.ones((2, 3))))


@pytest.mark.parametrize("call,shape", [
    (lambda x: T.sums(x), [1]), (lambda x: T.sums(x, (0, 1)), [1]), (lambda x: T.sums(x, ()), [3, 4]),
    (lambda x: T.sums(x, -1), [3]), (lambda x: T.mean(x, 0, True), [1, 4]), (lambda x: x.l2_norm(), [1]),
    (lambda x: T.trace(x[:, :3]), [1]), (lambda x: T.max(x), [1]), (lambda x: T.argmax(x, 1), [3]),
    (lambda x: x.squeeze(0), [3, 4]), (lambda x: x.unsqueeze(-1), [3, 4, 1]), (lambda x: x.transpose(), [4, 3]),
    (lambda x: T.tile(x, [2, 1, 1]), [2, 3, 4]), (lambda x: T.broadcast_to(x[0], [2, 4]), [2, 4]),
    (lambda x: T.tensordot(x, x, dim1=[0, 1], dim2=[0, 1]), [1]), (lambda x: T.diag(x[:, :3]), [3]),
    (lambda x: T.matmul(x[0], x[1]), [1]), (lambda x: T.matmul(x, x[0]), [3]), (lambda x: x[0] @ x.transpose(), [3]),
])
def test_result_shapes(call, shape):
    assert call(QTensor(M)).shape == shape


@pytest.mark.parametrize("order", [[0, 3, 1, 2], [0, 2, 3, 1], [2, 3, 0, 1], [3, 2, 1, 0], [0, 1, 2, 3],
                                   [1, 2, 3, 0]])
def test_permute_values_and_gradient(order):
    x = np.random.default_rng(0).standard_normal((2, 3, 4, 5)) * (1 + 2j)
    t = QTensor(x, requires_grad=True)
    out = T.permute(t, order)
    np.testing.assert_array_equal(out.to_numpy(), x.transpose(order))
    weights = np.random.default_rng(1).standard_normal(out.shape)
    T.sums(T.real(out) * QTensor(weights)).backward()
    np.testing.assert_allclose(t.grad.to_numpy(), weights.transpose(np.argsort(order)))


def test_sums_of_empty_axes_copies_values():
    x = QTensor(M)
    s = T.sums(x, ())
    assert s.data is not x.data
    np.testing.assert_array_equal(s.to_numpy(), M)


def test_stack_and_broadcast_refusals():
    with pytest.raises(ValueError):
        T.stack([])
    with pytest.raises(ValueError):
        T.broadcast_to(QTensor(np.ones(3)), [2, 2])
    assert T.stack([QTensor([1.0, 2.0])], 0).shape == [1, 2]


def test_scatter_and_nonzero_values():
    target = np.zeros((3, 2))
    index = np.array([[2, 0], [0, 2]])
    src = np.array([[1.0, 2.0], [3.0, 4.0]])
    expected = target.copy()
    np.put_along_axis(expected, index, src, axis=0)
    out = T.scatter(QTensor(target), 0, QTensor(index), QTensor(src))
    np.testing.assert_array_equal(out.to_numpy(), expected)
    np.testing.assert_array_equal(T.nonzero(out).to_numpy(), np.argwhere(expected))
    with pytest.raises(RuntimeError, match="src of scatter"):
        T.scatter(QTensor(target), 0, QTensor(index), QTensor(np.ones((1, 2))))


def test_real_imag_of_real_and_multinomial():
    x = QTensor([1.0, 2.0])
    assert T.real(x).to_numpy().tolist() == [1.0, 2.0] and T.imag(x).to_numpy().tolist() == [0.0, 0.0]
    picks = T.multinomial(QTensor([0.1, 0.0, 0.5, 0.4]), 3)
    assert picks.dtype == kint64 and picks.size == 3 and len(set(picks.to_numpy().tolist())) == 3
    assert 1 not in picks.to_numpy().tolist()


class TestCopies:
    def test_copy_value_from_same_shape_and_number(self):
        t = QTensor(np.zeros((1, 2), np.float32))
        data = t.data
        t.copy_value_from(QTensor(np.array([[1.5, 2.5]])))
        assert t.data is data and t.dtype == kfloat32 and t.to_numpy().tolist() == [[1.5, 2.5]]
        one = QTensor([0.0])
        one.copy_value_from(0.3)
        assert one.item() == pytest.approx(0.3)

    @pytest.mark.parametrize("source", [QTensor([12.0]), QTensor(np.array([[[12.0]]])), _core.Tensor(np.array([12.0]))])
    def test_copy_value_from_one_element_tensor_of_another_shape(self, source):
        t = QTensor(np.zeros((1, 1), np.float32))
        data = t.data
        t.copy_value_from(source)
        assert t.data is data and t.shape == [1, 1] and t.to_numpy().tolist() == [[12.0]]

    @pytest.mark.parametrize("bad", [[1.0, 2.0], np.ones((1, 2)), QTensor(np.ones((4, 2))), QTensor([1.0]), 0.3])
    def test_copy_value_from_refuses_other_values(self, bad):
        with pytest.raises(ValueError):
            QTensor(np.zeros((1, 2))).copy_value_from(bad)

    def test_copy_c_data_from_equal_count_converts(self):
        t = QTensor(np.zeros((2, 2), np.float32))
        t._copy_c_data_from(_core.Tensor(np.arange(4.0)))
        assert t.shape == [2, 2] and t.dtype == kfloat32 and t.to_numpy().tolist() == [[0, 1], [2, 3]]
        with pytest.raises(ValueError):
            t._copy_c_data_from(QTensor([1.0]))
        scalar = QTensor(np.array(0.0))
        scalar._copy_c_data_from(QTensor([4.0]))
        assert scalar.shape == [] and scalar.item() == 4.0

    def test_reshape_in_place_keeps_the_object(self):
        t = QTensor(M)
        data = t.data
        assert t.reshape_([4, 3]) is t and t.shape == [4, 3]
        # Its values stay where they were: a write through the native tensor held before shows.
        data.fill_(5.0)
        assert t.to_numpy().tolist() == np.full((4, 3), 5.0).tolist()


def test_zero_grad_fills_in_place():
    x = QTensor([1.0, 2.0], requires_grad=True)
    (x * 3).backward()
    g = x.grad
    x.zero_grad()
    assert x.grad is g and g.to_numpy().tolist() == [0.0, 0.0]


def test_module_function_names_resolve_on_the_package():
    import zazezad.tensor as package
    for name in T.__all__:
        assert getattr(package, name) is getattr(T, name)
    assert "tensor" not in T.__all__


def test_device_copies_and_gradient_across_devices(gpu):
    x = QTensor([1.0, 2.0], requires_grad=True)
    g = x.toGPU()
    assert g.isGPU() is True and x.isGPU() is False and g.device == gpu and g.data is not x.data
    assert g.CPU().isCPU() is True and g.to_numpy().tolist() == [1.0, 2.0]
    moved = x.to_device(gpu)
    moved.backward(QTensor([3.0, 4.0], device=gpu))
    assert x.grad.device == 0 and x.grad.to_numpy().tolist() == [3.0, 4.0]


@pytest.mark.parametrize("device", [0, 1000], ids=["host", "gpu"])
@pytest.mark.parametrize("change", [
    lambda t: t.reshape([1] * 20),
    lambda t: T.reshape(t, [1] * 20),
    lambda t: t.reshape([1] * 19).unsqueeze(0),
    lambda t: T.unsqueeze(t.reshape([1] * 19), 0),
    lambda t: T.broadcast_to(t, [1] * 20),
    lambda t: T.tile(t, [1] * 20),
], ids=["method reshape", "reshape", "method unsqueeze", "unsqueeze", "broadcast_to", "tile"])
def test_no_shape_change_makes_more_axes_than_a_tensor_may_have(device, change):
    t = QTensor(np.ones(1, np.float32), device=device)
    with pytest.raises(RuntimeError, match=r"^Kelto runtimeError: shape\.size\(\) 20 not supported$"):
        change(t)
    assert t.shape == [1]
    nineteen = t.reshape([1] * 19)
    assert nineteen.shape == [1] * 19 and "QTensor" in repr(nineteen)
