import numpy as np
import pytest

from zazezad import _core

DTYPES = [
    (np.bool_, 0), (np.uint8, 1), (np.int8, 2), (np.int16, 3), (np.int32, 4),
    (np.int64, 5), (np.float32, 6), (np.float64, 7), (np.complex64, 8), (np.complex128, 9),
]


def sample(dtype):
    base = np.array([[0, 1, -2], [3, -4, 127]])
    if np.dtype(dtype).kind == "c":
        return (base + 1j * (base[::-1] + 0.5)).astype(dtype)
    if np.dtype(dtype).kind == "f":
        return (base * 1.25).astype(dtype)
    if dtype is np.uint8:
        return np.abs(base).astype(dtype)
    return base.astype(dtype)


@pytest.mark.parametrize("dtype,code", DTYPES)
def test_round_trip_keeps_values_shape_and_dtype(dtype, code):
    arr = sample(dtype)
    t = _core.Tensor(arr)
    assert t.dtype == code
    assert t.shape == [2, 3]
    assert t.stride == [3, 1]
    assert t.size == 6 and t.ndim == 2
    back = np.asarray(t)
    assert back.dtype == arr.dtype
    np.testing.assert_array_equal(back, arr)


def test_complex_elements_are_real_part_first():
    t = _core.Tensor(np.array([1.5 - 2.0j, 3.0 + 4.0j], dtype=np.complex64))
    view = memoryview(t)
    assert view.format == "Zf" and view.itemsize == 8
    raw = np.frombuffer(bytes(view), dtype=np.float32)
    np.testing.assert_array_equal(raw, [1.5, -2.0, 3.0, 4.0])


def test_constructor_copies_and_export_aliases():
    arr = np.arange(4, dtype=np.float64)
    t = _core.Tensor(arr)
    arr[0] = 99.0
    assert np.asarray(t)[0] == 0.0
    np.asarray(t)[1] = 7.0  # the export writes through
    assert np.asarray(t)[1] == 7.0
    assert np.array(t)[1] == 7.0


def test_requested_dtype_converts_on_the_host():
    t = _core.Tensor(np.array([1, -2, 3], dtype=np.int32), dtype=6)
    assert t.dtype == 6
    np.testing.assert_array_equal(np.asarray(t), np.array([1.0, -2.0, 3.0], np.float32))
    b = _core.Tensor(np.array([0.0, 0.5, np.nan]), 0, 0)
    np.testing.assert_array_equal(np.asarray(b), [False, True, True])


@pytest.mark.parametrize("dev", [0, 5, -3])
def test_device_codes_below_1000_mean_the_host(dev):
    assert _core.Tensor(np.ones(2), dev).device == 0


def test_non_contiguous_and_zero_dim_arrays():
    a = np.arange(6.0).reshape(2, 3).T
    np.testing.assert_array_equal(np.asarray(_core.Tensor(a)), a)
    s = _core.Tensor(np.array(2.5))
    assert s.shape == [] and s.size == 1
    assert np.asarray(s).shape == () and float(np.asarray(s)) == 2.5


def test_unsupported_element_types_are_widened_not_wrapped():
    t = _core.Tensor(np.array([65535, 1], dtype=np.uint16))
    assert t.dtype == 4
    np.testing.assert_array_equal(np.asarray(t), [65535, 1])
    h = _core.Tensor(np.array([0.5], dtype=np.float16))
    assert h.dtype == 6
    lst = _core.Tensor([1.5, 2.5])
    assert lst.dtype == 7


@pytest.mark.parametrize("dtype", [10, -2])
def test_invalid_dtype_is_a_runtime_error(dtype):
    with pytest.raises(RuntimeError) as err:
        _core.Tensor(np.ones(2), 0, dtype)
    assert str(err.value) == "Kelto runtimeError: Not valid data type."


@pytest.mark.parametrize("dev", [-1, 0, 1, 999])
@pytest.mark.parametrize("dtype", [-1, 6])
def test_codes_below_the_first_gpu_make_a_host_tensor(dev, dtype):
    t = _core.Tensor(np.arange(3, dtype=np.int32), dev, dtype)
    assert t.device == 0 and t.dtype == (4 if dtype == -1 else dtype)
    np.testing.assert_array_equal(np.asarray(t), [0, 1, 2])


@pytest.mark.parametrize("dev", [1009, 1015, 1016, 1017, 2000, 9999])
@pytest.mark.parametrize("dtype", [-1, 6])
def test_unknown_gpu_codes_are_refused_not_sent_to_another_device(dev, dtype):
    with pytest.raises(RuntimeError) as err:
        _core.Tensor(np.ones(2), dev, dtype)
    assert str(err.value).startswith(f"Kelto runtimeError: Not exist device: {dev} , out of range!")


def test_native_error_with_location_reaches_python():
    with pytest.raises(RuntimeError) as err:
        _core.Tensor(np.ones(2), 1009)
    text = str(err.value)
    assert text.startswith("Kelto runtimeError: Not exist device: 1009 , out of range!")
    assert " ( FILE: src/utils/error.cpp. LINE: " in text and text.endswith(". FUNC: CheckDev\n)")


def test_device_setter_refuses_a_code_that_does_not_match_the_storage():
    t = _core.Tensor(np.ones(2))
    with pytest.raises(ValueError, match="does not match the tensor's storage"):
        t.device = 1000
    t.device = 0
    assert t.device == 0 and np.asarray(t).sum() == 2


def test_shape_is_a_fresh_list_and_attributes_are_closed():
    t = _core.Tensor(np.ones((2, 2)))
    s = t.shape
    s.append(5)
    assert t.shape == [2, 2]
    with pytest.raises(AttributeError):
        t.extra = 1


def test_clone_is_independent():
    t = _core.Tensor(np.arange(3, dtype=np.int64))
    c = t.clone()
    np.asarray(t)[0] = 42
    np.testing.assert_array_equal(np.asarray(c), [0, 1, 2])


def test_complex_scalar_classes_take_two_numbers():
    _core.complex64(1, 2.5)
    _core.complex128(1.0, -2)
    with pytest.raises(TypeError):
        _core.complex64(real=1, imag=2)


@pytest.mark.parametrize("operation", [
    lambda e: e.add(1), lambda e: e.sum(), lambda e: e.astype(6), lambda e: e.exp(), lambda e: e.clone(),
    lambda e: _core.Tensor(np.ones(3)).add(e), lambda e: e.fill_(1.0),
], ids=["add", "sum", "astype", "exp", "clone", "add_other", "fill"])
def test_operations_refuse_the_empty_handle(operation):
    # A Tensor() without storage must raise, never reach a kernel.
    with pytest.raises((RuntimeError, ValueError)):
        operation(_core.Tensor())


@pytest.mark.parametrize("on_gpu", [False, True])
@pytest.mark.parametrize("dtype,code", DTYPES)
def test_getdata_is_a_fresh_host_copy(on_gpu, dtype, code, request):
    arr = sample(dtype)
    t = _core.Tensor(arr)
    if on_gpu:
        t = t.GPU(request.getfixturevalue("gpu"))
    got = t.getdata()
    assert type(got) is np.ndarray and got.dtype == arr.dtype and got.shape == (2, 3)
    np.testing.assert_array_equal(got, np.array(t.CPU()))
    got[0, 0] = got[0, 1]
    np.testing.assert_array_equal(t.getdata(), arr)
    assert t.device == (1000 if on_gpu else 0)
