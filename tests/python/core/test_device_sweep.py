"""Every bound reduction, sort and conversion, on the host and on an emulated GPU,
for every dtype: the GPU gives the host's result or raises the host's error."""
import numpy as np
import pytest

from zazezad import _core
from zazezad._core import Tensor, kelto

GPU = 1000
DTYPES = {0: np.bool_, 1: np.uint8, 2: np.int8, 3: np.int16, 4: np.int32, 5: np.int64,
          6: np.float32, 7: np.float64, 8: np.complex64, 9: np.complex128}

# A 2x3 matrix with repeated values and a negative entry (wrapped for unsigned
# types); the complex dtypes also get an imaginary part.
BASE = np.array([[3, -1, 2], [2, 5, 0]], dtype=np.float64)


def sample(code):
    values = BASE + (0.5j * BASE[::-1] if code >= 8 else 0)
    if code == 0:
        return values != 0
    return values.astype(DTYPES[code])


def to_host(result):
    """Native results as NumPy values, so both devices compare equal."""
    if isinstance(result, Tensor):
        if result.device != 0:
            result = result.CPU()
        return ("tensor", result.dtype, result.shape, np.asarray(result).tolist())
    if isinstance(result, (list, tuple)):
        return [to_host(r) for r in result]
    return result


CALLS = {
    "sum": lambda t: t.sum(),
    "sum_axis": lambda t: t.sum([1], False),
    "mean": lambda t: t.mean(),
    "mean_axis": lambda t: t.mean([0], True),
    "median": lambda t: t.median(),
    "median_axis": lambda t: t.median([1], False),
    "max": lambda t: t.max(),
    "max_axis": lambda t: t.max([1], False),
    "min": lambda t: t.min(),
    "min_axis": lambda t: t.min([0], False),
    "argmax": lambda t: t.argmax(),
    "argmax_axis": lambda t: t.argmax([1], False),
    "argmin": lambda t: t.argmin(),
    "argmin_axis": lambda t: t.argmin([0], False),
    "std": lambda t: t.std(),
    "std_axis": lambda t: t.std([1], False, True),
    "var": lambda t: t.var(False),
    "var_axis": lambda t: t.var([0], True, True),
    "l2_norm": lambda t: t.l2_norm(),
    "trace": lambda t: t.trace(0),
    "flip": lambda t: t.flip([1]),
    "sort": lambda t: t.sort(1),
    "sort_descending": lambda t: t.sort(0, True),
    "argsort": lambda t: t.argsort(1),
    "argsort_descending": lambda t: t.argsort(0, True),
    "topK": lambda t: kelto.topK(t, 2),
    "argtopK": lambda t: kelto.argtopK(t, 2),
    "cumsum": lambda t: kelto.cumsum(t, 1),
    "log_softmax": lambda t: kelto.log_softmax(t, 1),
    "real": lambda t: kelto.real(t),
    "imag": lambda t: kelto.imag(t),
}
CALLS.update({"astype_%d" % code: (lambda code: lambda t: t.astype(code))(code) for code in DTYPES})
CALLS["numpy"] = lambda t: np.asarray(t.CPU() if t.device else t).tolist()


def run(call, code, device):
    t = Tensor(sample(code), device)
    try:
        return "result", to_host(call(t))
    except Exception as e:  # the error itself is what is compared
        return "error", type(e), str(e)


@pytest.mark.parametrize("code", list(DTYPES))
@pytest.mark.parametrize("name", list(CALLS))
def test_gpu_gives_the_host_result_or_error(name, code):
    host = run(CALLS[name], code, 0)
    gpu = run(CALLS[name], code, GPU)
    if host[0] == "result" and gpu[0] == "result" and code >= 6:
        # Floating results may differ in the last bits where the order of
        # accumulation differs; everything else must match exactly.
        np.testing.assert_allclose(np.asarray(flatten(gpu[1]), dtype=complex),
                                   np.asarray(flatten(host[1]), dtype=complex), rtol=1e-6)
        assert structure(gpu[1]) == structure(host[1])
    else:
        assert gpu == host


def flatten(value):
    if isinstance(value, tuple) and value and value[0] == "tensor":
        return flatten(value[3])
    if isinstance(value, (list, tuple)):
        return [x for v in value for x in flatten(v)]
    return [value]


def structure(value):
    if isinstance(value, tuple) and value and value[0] == "tensor":
        return ("tensor", value[1], value[2])
    if isinstance(value, list):
        return [structure(v) for v in value]
    return type(value)


@pytest.mark.parametrize("code", list(DTYPES))
def test_gpu_tensors_refuse_numpy_conversion_until_moved(code):
    t = Tensor(sample(code), GPU)
    for convert in (np.array, np.asarray, np.zeros_like):
        with pytest.raises(ValueError, match=r"^tensor --> numpy device not supported, toCPU\(\) first\.$"):
            convert(t)
    t.toCPU()
    np.testing.assert_array_equal(np.array(t), sample(code))
    assert np.zeros_like(t).dtype == sample(code).dtype
