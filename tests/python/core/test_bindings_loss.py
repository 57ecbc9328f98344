"""The Loss class of _core and getLoss: names, values and gradients of every
native loss against NumPy, and the Loss object semantics."""
import numpy as np
import pytest

from zazezad import _core

kelto = _core.kelto
Tensor = _core.Tensor


@pytest.mark.parametrize(
    "lookup, name",
    [
        ("mean_squared_error", "mean_squared_error"),
        ("mse", "mean_squared_error"),
        ("binary_cross_entropy", "binary_cross_entropy"),
        ("bce", "binary_cross_entropy"),
        ("soft_cross_entropy", "softmax_cross_entropy"),
        ("softmax_cross_entropy", "softmax_cross_entropy"),
        ("sce", "softmax_cross_entropy"),
        ("nll_loss", "nll_loss"),
        ("none", "none"),
    ],
)
def test_getloss_names(lookup, name):
    loss = kelto.getLoss(lookup)
    assert isinstance(loss, _core.Loss)
    assert loss.name == name


@pytest.mark.parametrize("unknown", ["MSE", "mse ", "", "l1"])
def test_getloss_unknown_name_is_none(unknown):
    assert kelto.getLoss(unknown) is None


def test_getloss_returns_distinct_losses():
    assert kelto.getLoss("mse") is not kelto.getLoss("mse")


def softmax(x):
    e = np.exp(x - x.max(axis=1, keepdims=True))
    return e / e.sum(axis=1, keepdims=True)


RNG = np.random.default_rng(3)
LOGITS = RNG.normal(size=(4, 3))
LABELS = np.array([0, 2, 1, 2])
ONE_HOT = np.eye(3, dtype=np.int64)[LABELS]
PROBS = RNG.uniform(0.1, 0.9, size=(4, 3))
BITS = (RNG.uniform(size=(4, 3)) > 0.5).astype(np.float64)
LOG_PROBS = np.log(softmax(LOGITS))
N = 4


# (name, target, output, loss, d loss / d output) with NumPy's own arithmetic.
CASES = [
    ("mse", PROBS, BITS, np.mean((PROBS - BITS) ** 2), 2 * (BITS - PROBS) / BITS.size),
    (
        "bce",
        BITS,
        PROBS,
        -np.mean(BITS * np.log(PROBS) + (1 - BITS) * np.log(1 - PROBS)),
        (PROBS - BITS) / (PROBS * (1 - PROBS) * PROBS.size),
    ),
    ("sce", ONE_HOT, LOGITS, -np.sum(ONE_HOT * LOG_PROBS) / N, (softmax(LOGITS) - ONE_HOT) / N),
    (
        "nll_loss",
        LABELS.astype(np.int64),
        LOG_PROBS,
        -np.mean(LOG_PROBS[np.arange(N), LABELS]),
        -np.eye(3)[LABELS] / N,
    ),
]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("name, target, output, value, grad", CASES, ids=[c[0] for c in CASES])
def test_loss_value_and_gradient(name, target, output, value, grad, dtype):
    loss = kelto.getLoss(name)
    t = Tensor(target if target.dtype == np.int64 else target.astype(dtype))
    y = Tensor(output.astype(dtype))
    tol = 1e-5 if dtype == np.float32 else 1e-10
    result = loss._forward(t, y)
    assert result.dtype == (6 if dtype == np.float32 else 7)
    np.testing.assert_allclose(np.asarray(result), value, rtol=tol)
    upstream = Tensor(np.array([0.5], dtype=dtype))
    np.testing.assert_allclose(np.asarray(loss._backward(t, y, upstream)), 0.5 * grad, rtol=tol, atol=tol)


def f32(values):
    return Tensor(np.array(values, dtype=np.float32))


def test_mse_examples():
    mse = kelto.getLoss("mse")
    assert np.asarray(mse._forward(f32([1, 2]), f32([3, 2]))) == 2
    assert np.asarray(mse._forward(f32([1, 2]), f32([1, 2]))) == 0
    np.testing.assert_array_equal(np.asarray(mse._backward(f32([1, 2]), f32([3, 2]), f32([1]))), [2, 0])


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda m: m._forward(Tensor(np.array([1, 2])), Tensor(np.array([3, 2]))),
            "LMeanSquaredError() is only implemented for float32 or float64.  (",
        ),
        (lambda m: m._forward(f32([1, 2]), Tensor(np.array([3.0, 2.0]))), "Not same data type ("),
        (lambda m: m._backward(f32([1, 2]), Tensor(np.array([3.0, 2.0])), f32([1])), "Not same data type ("),
        (
            lambda m: m._backward(f32(np.ones((2, 3))), Tensor(np.ones((3, 2), dtype=np.int64)), f32([1])),
            "Incompatible dims (",
        ),
    ],
    ids=["int64", "forward_mixed_float", "backward_mixed_float", "backward_shapes_first"],
)
def test_mse_refusals_name_their_check(call, message):
    with pytest.raises(RuntimeError) as info:
        call(kelto.getLoss("mse"))
    text = str(info.value)
    assert text.startswith("Kelto runtimeError: " + message)
    assert "FILE: src/losses/loss_mse" in text


def test_none_loss_computes_nothing_and_clones_to_itself():
    none = kelto.getLoss("none")
    assert none._forward(f32([1]), f32([2])) is None
    assert none._backward(f32([1]), f32([2]), f32([1])) is None
    assert none.clone() is none
    assert _core.Loss("plain").clone()._forward(f32([1]), f32([1])) is None


def test_assign_renames_but_keeps_the_arithmetic():
    mse = kelto.getLoss("mse")
    assert mse.assign(kelto.getLoss("none")) is mse
    assert mse.name == "none"
    assert np.asarray(mse._forward(f32([1, 2]), f32([3, 2]))) == 2
    assert mse.clone().name == "mean_squared_error"


def test_copy_constructor_copies_the_name_only():
    copy = _core.Loss(kelto.getLoss("bce"))
    assert copy.name == "binary_cross_entropy"
    assert copy._forward(f32([1]), f32([0.5])) is None


def test_python_subclass_clone_is_called_from_native_code():
    class Renamed(_core.Loss):
        def clone(self):
            return kelto.getLoss("nll_loss")

    # The bound native clone dispatches through the trampoline to Python.
    assert _core.Loss.clone(Renamed("mine")).name == "nll_loss"
    assert _core.Loss.clone(_core.Loss(kelto.getLoss("mse"))).name == "mean_squared_error"


def test_tensor_arguments_must_not_be_none():
    with pytest.raises(TypeError):
        kelto.getLoss("mse")._forward(None, f32([1]))
