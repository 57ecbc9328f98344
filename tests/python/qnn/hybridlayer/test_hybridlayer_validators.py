"""The validators turn tensors, arrays and numbers into fresh host arrays."""
from collections import OrderedDict

import numpy as np
import pytest

from zazezad import _core
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor


def _forms(values, device):
    """The same values as a QTensor and as a native tensor on ``device``."""
    arr = np.asarray(values)
    return [QTensor(arr, device=device), QTensor(arr, device=device).data]


@pytest.fixture(params=["host", "gpu"])
def device(request):
    if request.param == "host":
        return 0
    return request.getfixturevalue("gpu")


@pytest.mark.parametrize("values,shape", [
    (0.5, (1, 1)),
    ([[1.0, 2.0, 3.0, 4.0]], (4,)),
    (np.zeros((1, 0)), (0,)),
    (np.zeros((3, 4)), (3, 4)),
    (np.zeros((0, 4)), (0, 4)),
    ([1.0, 2.0, 3.0], (3,)),
])
def test_input_shapes(values, shape, device):
    arr = np.asarray(values, dtype=np.float64)
    # The engine has no empty tensors: those cases come as arrays only.
    for form in [arr] + (_forms(arr, device) if arr.ndim and arr.size else []):
        out = hl._validate_kelto_input(form)
        assert out.shape == shape
        np.testing.assert_array_equal(out.reshape(-1), arr.reshape(-1))


def test_input_of_three_dimensions_is_refused(device):
    for form in [np.zeros((2, 2, 2))] + _forms(np.zeros((2, 2, 2)), device):
        with pytest.raises(ValueError, match="^Input data for quantum circuits should not more than two dim.$"):
            hl._validate_kelto_input(form)


@pytest.mark.parametrize("batch_or_not,shape", [(False, (1, 2)), (True, (2, 1))])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_output_of_two_values_becomes_a_row_or_a_column(batch_or_not, shape, dtype):
    out = hl._validate_kelto_output([0.25, 0.75], dtype=dtype, batch_or_not=batch_or_not)
    assert out.shape == shape and out.dtype == dtype
    np.testing.assert_array_equal(out.reshape(-1), [0.25, 0.75])


@pytest.mark.parametrize("data,shape", [(0.5, (1, 1)), (np.zeros((2, 3, 4)), (2, 3, 4))])
def test_output_number_and_higher_ranks(data, shape):
    for batch_or_not in (True, False):
        assert hl._validate_kelto_output(data, np.float64, batch_or_not).shape == shape


def test_output_tensor_keeps_its_own_dtype(device):
    t = QTensor(np.array([[1.0, 2.0]], dtype=np.float32), device=device)
    out = hl._validate_kelto_output(t, dtype=np.float64, batch_or_not=True)
    assert out.dtype == np.float32 and out.shape == (1, 2)


def test_output_needs_all_three_arguments():
    with pytest.raises(TypeError):
        hl._validate_kelto_output([1.0], np.float64)


def test_grad_keeps_any_shape(device):
    g = np.arange(30.0).reshape(3, 2, 5)
    for form in [g] + _forms(g, device):
        out = hl._validate_kelto_grad(form)
        assert out.shape == (3, 2, 5)
        np.testing.assert_array_equal(out, g)


VALIDATORS = [
    ("input", lambda v: hl._validate_kelto_input(v)),
    ("output", lambda v: hl._validate_kelto_output(v, np.float64, True)),
    ("grad", lambda v: hl._validate_kelto_grad(v)),
    ("weights", lambda v: hl._validate_kelto_weights(v)),
]


@pytest.mark.parametrize("name,validate", VALIDATORS, ids=[v[0] for v in VALIDATORS])
def test_results_are_fresh_and_sources_stay_put(name, validate, device):
    values = np.array([1.0, 2.0, 3.0])
    for source in [values.copy()] + _forms(values, device):
        out = validate(source)
        out.reshape(-1)[0] = 99.0
        if isinstance(source, np.ndarray):
            np.testing.assert_array_equal(source, values)
        else:
            assert source.device == device
            np.testing.assert_array_equal(np.asarray(QTensor(source).to_numpy()), values)


def test_weights_keep_dtype_and_refuse_two_dimensions(device):
    t = QTensor(np.array([1.0, 2.0, 3.0]), device=device)
    out = hl._validate_kelto_weights(t)
    assert out.dtype == np.float64 and out.shape == (3,)
    assert hl._validate_kelto_weights(np.array(2.5)).shape == ()
    for bad in (QTensor(np.zeros((1, 3)), device=device), np.zeros((2, 2))):
        with pytest.raises(ValueError, match="^parameter data in quantum circuits should not more than 1 dim$"):
            hl._validate_kelto_weights(bad)
    with pytest.raises(AttributeError):
        hl._validate_kelto_weights([1.0, 2.0])


def test_weights_of_an_ordered_dict_are_converted_without_rank_check(device):
    two_d = QTensor(np.ones((2, 2)), device=device)
    plain = np.array([5.0])
    source = OrderedDict([("b", two_d), ("a", plain), ("c", two_d.data)])
    out = hl._validate_kelto_weights(source)
    assert isinstance(out, OrderedDict) and list(out) == ["b", "a", "c"]
    assert out["b"].shape == (2, 2) and out["c"].shape == (2, 2)
    out["a"][0] = 7.0
    assert plain[0] == 5.0
    assert isinstance(source["c"], _core.Tensor)
