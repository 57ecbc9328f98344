"""Lipschitz_Wrap: the power iteration against NumPy's singular values, parameters it
adds, the gradient of the normalised weight, element types and refusals."""
import numpy as np
import pytest

from zazezad import _core, nn
from zazezad.dtype import kfloat32, kfloat64, kint64
from zazezad.nn.lipschitz_wrap import Lipschitz_Wrap, pykleto_l2normalize
from zazezad.optim import Adam
from zazezad.tensor import QTensor
from zazezad.utils.initializer import set_random_seed

rng = np.random.default_rng(41)
WEIGHT = rng.normal(size=(3, 5))


class Dense(nn.Module):
    """y = x W^T with W [out, in], so the weight's first extent is its height."""

    def __init__(self, values, dtype=kfloat64):
        super().__init__()
        self.weights = nn.Parameter(list(values.shape), lambda shape: values, dtype=dtype)

    def forward(self, x):
        return x @ self.weights.transpose()


def top_singular(w):
    return np.linalg.svd(w.reshape(w.shape[0], -1), compute_uv=False)[0]


def test_sigma_converges_to_the_top_singular_value(device):
    dense = Dense(WEIGHT)
    if device:
        dense.toGPU(device)
    wrap = Lipschitz_Wrap(dense)
    x = QTensor(np.eye(5), device=device)
    for _ in range(50):
        y = wrap(x)
    sigma = (WEIGHT / dense.weights.to_numpy()).reshape(-1)
    np.testing.assert_allclose(sigma, top_singular(WEIGHT), rtol=1e-4)
    np.testing.assert_allclose(y.to_numpy(), (WEIGHT / sigma[0]).T, rtol=1e-12)
    assert abs(np.linalg.norm(dense.weights_u.to_numpy()) - 1) < 1e-9
    assert dense.weights_u.device == dense.weights_bar.device == device


def test_registered_parameters_and_their_order():
    dense = Dense(WEIGHT)
    wrap = Lipschitz_Wrap(dense, power_iterations=3)
    assert list(dense._parameters) == ["weights_u", "weights_v", "weights_bar"]
    assert (dense.weights_u.shape, dense.weights_v.shape) == ([3], [5])
    np.testing.assert_array_equal(dense.weights_bar.to_numpy(), WEIGHT)
    with pytest.raises(AttributeError):
        dense.weights
    assert (wrap.module, wrap.name, wrap.power_iterations) == (dense, "weights", 3)
    assert list(wrap._parameters) == [] and wrap.parameters() == list(dense._parameters.values())


@pytest.mark.parametrize("make, u_size, v_size", [
    (lambda: nn.Conv2D(3, 4, (2, 3)), 4, 3 * 2 * 3),
    (lambda: Dense(rng.normal(size=7)), 7, 1),
])
def test_matrix_of_other_ranks(make, u_size, v_size):
    layer = make()
    shape = layer.weights.shape
    Lipschitz_Wrap(layer)._update_u_v()
    assert (layer.weights_u.shape, layer.weights_v.shape) == ([u_size], [v_size])
    assert layer.weights.shape == shape and not isinstance(layer.weights, nn.Parameter)


def test_second_wrap_shares_the_parameters():
    dense = Dense(WEIGHT)
    first = Lipschitz_Wrap(dense)
    u = dense.weights_u
    Lipschitz_Wrap(dense)
    assert list(dense._parameters) == ["weights_u", "weights_v", "weights_bar"] and dense.weights_u is u
    first(QTensor(np.eye(5)))
    assert dense.weights_u is u


def test_weights_bar_gradient_without_iterations_matches_finite_differences():
    dense = Dense(WEIGHT)
    wrap = Lipschitz_Wrap(dense, power_iterations=0)
    # Own generator: the shared one's state depends on which tests ran first on this worker.
    local = np.random.default_rng(83)
    x0 = local.normal(size=(4, 5))
    target = local.normal(size=(4, 3))

    def loss():
        d = wrap(QTensor(x0)) - QTensor(target)
        return d * d

    u, v = dense.weights_u.to_numpy(), dense.weights_v.to_numpy()
    loss().sum().backward()
    bar = dense.weights_bar
    w0 = bar.to_numpy()
    eps = 1e-6
    numeric = np.zeros_like(w0)
    for j in np.ndindex(w0.shape):
        for sign in (1, -1):
            shifted = w0.copy()
            shifted[j] += sign * eps
            bar._copy_c_data_from(QTensor(shifted))
            numeric[j] += sign * loss().sum().item() / (2 * eps)
    # Central differences of a loss near 1e3 carry about 1e-7 of rounding.
    np.testing.assert_allclose(bar.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-6)
    # Without iterations the vectors stay as they were made, and receive no gradient.
    np.testing.assert_array_equal(dense.weights_u.to_numpy(), u)
    np.testing.assert_array_equal(dense.weights_v.to_numpy(), v)
    assert dense.weights_u.grad is None and dense.weights_v.grad is None


def test_wrapped_linear_trains():
    set_random_seed(11)  # the starting weights come from the engine's fills
    model = Lipschitz_Wrap(nn.Linear(4, 1))
    x = rng.uniform(-1, 1, size=(32, 4)).astype(np.float32)
    # A target weight of norm 1, which a normalised weight can reach.
    y = (x @ np.array([[0.5], [-0.5], [0.5], [0.5]]) + 0.3).astype(np.float32)
    loss_fn = nn.MeanSquaredError()
    opt = Adam(model.parameters(), lr=0.05)
    losses = []
    for _ in range(60):
        opt.zero_grad()
        loss = loss_fn(y, model(QTensor(x)))
        loss.backward()
        opt.step()
        losses.append(loss.item())
    assert losses[-1] < 0.01 * losses[0]
    np.testing.assert_allclose(model.module.weights.to_numpy().reshape(-1), [0.5, -0.5, 0.5, 0.5], atol=0.05)


@pytest.mark.parametrize("weight_dtype", [kfloat64, kfloat32])
def test_weight_of_another_type_than_the_default_copies_exactly(weight_dtype):
    values = rng.normal(size=(3, 5))
    dense = Dense(values, dtype=weight_dtype)
    exact = dense.weights.to_numpy()
    Lipschitz_Wrap(dense)
    for p in dense.parameters():
        assert p.dtype == weight_dtype
    np.testing.assert_array_equal(dense.weights_bar.to_numpy(), exact)


def test_non_float_weights_are_refused_before_anything_is_registered():
    dense = Dense(np.arange(6).reshape(2, 3), dtype=kint64)
    with pytest.raises(TypeError):
        Lipschitz_Wrap(dense)
    assert list(dense._parameters) == ["weights"]


def test_construction_failures_register_nothing():
    dense = Dense(WEIGHT)
    with pytest.raises(AttributeError):
        Lipschitz_Wrap(dense, name="kernel")
    dense.plain = QTensor(WEIGHT)
    with pytest.raises(KeyError):
        Lipschitz_Wrap(dense, name="plain")
    assert list(dense._parameters) == ["weights"]
    with pytest.raises(TypeError):
        Lipschitz_Wrap(dense, name=3)


def test_a_failed_call_restores_the_vector_shapes():
    dense = Dense(WEIGHT)
    wrap = Lipschitz_Wrap(dense)
    dense.weights_u = nn.Parameter([4], np.ones, dtype=kfloat64)
    with pytest.raises(Exception):
        wrap(QTensor(np.eye(5)))
    assert dense.weights_u.shape == [4] and dense.weights_v.shape == [5]


def test_forward_takes_positional_arguments_and_runs_in_evaluation():
    dense = Dense(WEIGHT)
    wrap = Lipschitz_Wrap(dense).eval()
    with pytest.raises(TypeError):
        wrap.forward(x=QTensor(np.eye(5)))
    before = dense.weights_v.to_numpy()
    wrap(QTensor(np.eye(5)))
    assert not np.array_equal(before, dense.weights_v.to_numpy())


def test_l2normalize():
    np.testing.assert_allclose(pykleto_l2normalize(QTensor([3.0, 4.0])).to_numpy(), [0.6, 0.8], rtol=1e-6)
    np.testing.assert_array_equal(pykleto_l2normalize(QTensor(np.zeros(3))).to_numpy(), np.zeros(3))


@pytest.mark.xfail(strict=True, reason="the native copyTensor does not yet refuse tensors of different "
                                       "element types")
def test_native_copy_refuses_mixed_element_types():
    src, dst = _core.Tensor(np.ones(3)), _core.Tensor(np.zeros(3, np.float32))
    with pytest.raises(RuntimeError):
        _core.kelto.copyTensor(src, dst)
