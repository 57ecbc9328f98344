"""Conversion of layer inputs, weights, circuit results and gradients to NumPy data."""
from collections import OrderedDict

import numpy as np
import pytest

from zazezad import _core
from zazezad.nn import Parameter
from zazezad.qnn.qgan.gan_toolkit import (_validate_kelto_grad, _validate_kelto_input, _validate_kelto_output,
                                          _validate_kelto_weights)
from zazezad.tensor import QTensor

A4 = np.arange(4, dtype=np.float64)
A14 = A4.reshape(1, 4)
A34 = np.arange(12, dtype=np.float64).reshape(3, 4)
A234 = np.arange(24, dtype=np.float64).reshape(2, 3, 4)

AS = {"array": lambda a: a, "QTensor": lambda a: QTensor(a), "native": lambda a: _core.Tensor(a),
      "list": lambda a: a.tolist()}


@pytest.mark.parametrize("form", list(AS))
@pytest.mark.parametrize("value, shape", [(A4, [4]), (A14, [4]), (A34, [3, 4])])
def test_input_keeps_rank_one_and_two_and_flattens_a_single_row(form, value, shape):
    out = _validate_kelto_input(AS[form](value))
    assert list(out.shape) == shape
    assert np.array_equal(out.reshape(-1), value.reshape(-1))


@pytest.mark.parametrize("value", [2.5, np.float32(2.5), np.array(2.5)])
def test_numbers_become_one_by_one(value):
    assert _validate_kelto_input(value).shape == (1, 1)
    for switch in (True, False):
        assert _validate_kelto_output(value, switch).shape == (1, 1)


@pytest.mark.parametrize("form", ["array", "QTensor", "list"])
def test_input_of_three_dims_is_refused(form):
    with pytest.raises(ValueError, match=r"^Input data for quantum circuits should not more than two dim\.$"):
        _validate_kelto_input(AS[form](A234))


@pytest.mark.parametrize("value, switch, shape", [
    (A4, True, (4, 1)), (A4, False, (1, 4)), (A4, 1, (1, 4)), (A4, None, (1, 4)), (A4, np.bool_(True), (1, 4)),
    (A34, True, (3, 4)), (A234, False, (2, 3, 4)), ([[0.1, 0.9], [0.4, 0.6]], True, (2, 2)),
    ([[0.1, 0.9]], False, (1, 2)),
])
def test_output_layout(value, switch, shape):
    out = _validate_kelto_output(value, switch)
    assert out.shape == shape
    assert np.array_equal(out.reshape(-1), np.array(value).reshape(-1))


def test_output_switch_has_no_default():
    with pytest.raises(TypeError):
        _validate_kelto_output(A4)


@pytest.mark.parametrize("value", [np.array(1.5), A4, QTensor(A4), Parameter([6])])
def test_weights_of_rank_zero_and_one_are_accepted(value):
    out = _validate_kelto_weights(value)
    assert list(out.shape) == list(np.shape(np.array(value)))


@pytest.mark.parametrize("value", [A14.copy(), QTensor(np.zeros((1, 6))), Parameter([2, 3])])
def test_weights_of_two_dims_are_refused_whatever_their_size(value):
    with pytest.raises(ValueError, match="^parameter data in quantum circuits should not more than 1 dim$"):
        _validate_kelto_weights(value)


@pytest.mark.parametrize("value", [[1.0, 2.0], {"a": np.zeros(2)}])
def test_weights_without_a_shape_fail(value):
    with pytest.raises(AttributeError):
        _validate_kelto_weights(value)


def test_a_weight_dictionary_comes_back_as_a_new_one_in_order():
    weights = OrderedDict([("b", QTensor(np.array([1.0, 2.0]))), ("a", np.array([3.0]))])
    out = _validate_kelto_weights(weights)
    assert type(out) is OrderedDict and out is not weights
    assert list(out) == ["b", "a"]
    assert np.array_equal(out["b"], [1.0, 2.0]) and isinstance(out["b"], np.ndarray)
    out["a"][0] = 99.0
    assert weights["a"][0] == 3.0


@pytest.mark.parametrize("g", [np.float32(2.0), np.zeros((3,), np.float32), np.ones((2, 3), np.int64),
                               np.ones((2, 3, 4)), [[1.0, 2.0]]])
def test_gradients_keep_shape_and_element_type(g):
    out = _validate_kelto_grad(g)
    ref = np.array(g)
    assert out.shape == ref.shape and out.dtype == ref.dtype


@pytest.mark.parametrize("convert", [_validate_kelto_grad, _validate_kelto_input, _validate_kelto_weights,
                                     lambda v: _validate_kelto_output(v, True)])
@pytest.mark.parametrize("form", ["array", "QTensor"])
def test_results_share_no_storage_with_the_argument(convert, form):
    value = AS[form](A4.copy())
    out = convert(value)
    out.reshape(-1)[0] = 42.0
    assert np.array(value).reshape(-1)[0] == 0.0


@pytest.mark.parametrize("convert, shape", [
    (_validate_kelto_grad, [3, 4]), (_validate_kelto_input, [3, 4]),
    (lambda v: _validate_kelto_output(v, True), [3, 4]),
])
def test_tensors_on_a_gpu_are_copied_to_the_host(gpu, convert, shape):
    on_gpu = QTensor(A34, device=gpu)
    for value in (on_gpu, on_gpu.data):
        out = convert(value)
        assert isinstance(out, np.ndarray) and out.dtype == np.float64
        assert list(out.shape) == shape and np.array_equal(out, A34)


def test_gpu_weights_are_copied_to_the_host(gpu):
    weights = Parameter([5], device=gpu)
    out = _validate_kelto_weights(weights)
    assert np.array_equal(out, weights.to_numpy())
    assert np.array_equal(_validate_kelto_weights(OrderedDict(w=weights))["w"], out)
