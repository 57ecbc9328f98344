"""Normalisation and dropout layers: each call's gradient uses that call's statistics,
training and evaluation modes, and the op records the export reads."""
import numpy as np
import pytest

from zazezad import _core, nn
from zazezad.dtype import kfloat64
from zazezad.tensor import QTensor, tensor as T

rng = np.random.default_rng(23)


def randomised(layer):
    for p in layer.parameters():
        p.data = _core.Tensor(rng.normal(size=p.shape))
    return layer


def gradients(layer, x, y, w):
    """The gradients of sum(y * w) for x (when it takes one) and every parameter."""
    for t in [x] + layer.parameters():
        t.grad = None
    T.sums(y * QTensor(w)).backward()
    leaves = ([x] if x.requires_grad else []) + layer.parameters()
    return [t.grad.to_numpy() for t in leaves]


# Two calls of unlike statistics through one module; the BatchNorm1d pair mixes ranks.
INTERLEAVED = [
    ("batchnorm1d", lambda: nn.BatchNorm1d(3, dtype=kfloat64), (4, 3), (2, 3, 5)),
    ("batchnorm2d", lambda: nn.BatchNorm2d(2, dtype=kfloat64), (2, 2, 2, 3), (3, 2, 1, 2)),
    ("layernorm1d", lambda: nn.LayerNorm1d(3, dtype=kfloat64), (4, 3), (2, 5, 3)),
    ("layernorm2d", lambda: nn.LayerNorm2d(6, dtype=kfloat64), (2, 1, 2, 3), (3, 1, 2, 3)),
    ("layernormNd", lambda: nn.LayerNormNd([2, 2], dtype=kfloat64), (3, 2, 2), (1, 4, 2, 2)),
]


@pytest.mark.parametrize("x_grad", [True, False], ids=["input_grad", "parameter_grads_only"])
@pytest.mark.parametrize("make, shape_a, shape_b", [c[1:] for c in INTERLEAVED], ids=[c[0] for c in INTERLEAVED])
def test_two_forwards_then_both_backwards_give_each_its_own_gradient(make, shape_a, shape_b, x_grad):
    layer = randomised(make())
    xa = QTensor(rng.normal(size=shape_a), requires_grad=x_grad)
    xb = QTensor(rng.normal(2.0, 3.0, size=shape_b), requires_grad=x_grad)
    wa, wb = rng.normal(size=shape_a), rng.normal(size=shape_b)
    expected = [gradients(layer, x, layer(x), w) for x, w in ((xa, wa), (xb, wb))]

    ya, yb = layer(xa), layer(xb)
    got_a = gradients(layer, xa, ya, wa)
    got_b = gradients(layer, xb, yb, wb)
    for got, want in zip(got_a + got_b, expected[0] + expected[1]):
        np.testing.assert_allclose(got, want, rtol=1e-10, atol=1e-12)


def test_batchnorm_training_updates_running_statistics_and_eval_uses_them():
    bn = randomised(nn.BatchNorm2d(2, momentum=0.75, dtype=kfloat64))
    x = rng.normal(1.0, 2.0, size=(3, 2, 2, 2))
    gamma, beta = bn.gamma.to_numpy(), bn.beta.to_numpy()
    mean, var = x.mean(axis=(0, 2, 3)), x.var(axis=(0, 2, 3))
    c = (1, 2, 1, 1)

    y = bn(QTensor(x)).to_numpy()
    np.testing.assert_allclose(y, (x - mean.reshape(c)) / np.sqrt(var.reshape(c) + 1e-5) * gamma.reshape(c)
                               + beta.reshape(c), rtol=1e-6)
    running_mean = 0.75 * 0 + 0.25 * mean
    running_var = 0.75 * 1 + 0.25 * var
    np.testing.assert_allclose(bn.running_mean.to_numpy(), running_mean, rtol=1e-12)
    np.testing.assert_allclose(bn.running_var.to_numpy(), running_var, rtol=1e-12)

    stored_mean = bn.running_mean.to_numpy()
    assert bn.eval() is bn and not bn.training
    x2 = rng.normal(size=(1, 2, 2, 2))
    y2 = bn(QTensor(x2)).to_numpy()
    np.testing.assert_allclose(y2, (x2 - running_mean.reshape(c)) / np.sqrt(running_var.reshape(c) + 1e-5)
                               * gamma.reshape(c) + beta.reshape(c), rtol=1e-6)
    np.testing.assert_array_equal(bn.running_mean.to_numpy(), stored_mean)


def test_float64_batchnorm_on_a_gpu_agrees_with_the_host_to_float64_rounding(gpu):
    # 1 / (N S) = 1 / 12 and the running weight 1 - 0.1 have no exact float32 value:
    # a single-precision step on either device shows as a relative error near 1e-8.
    x = rng.normal(2.5, 0.3, size=(3, 2, 2, 2))
    w = rng.normal(size=x.shape)
    gamma, beta = rng.normal(size=2), rng.normal(size=2)
    runs = []
    for device in (0, gpu):
        bn = nn.BatchNorm2d(2, momentum=0.1, dtype=kfloat64)
        bn.gamma.data, bn.beta.data = _core.Tensor(gamma), _core.Tensor(beta)
        if device:
            bn.toGPU(device)
        xq = QTensor(x, device=device, requires_grad=True)
        y = bn(xq)
        T.sums(y * QTensor(w, device=device)).backward()
        runs.append([y.to_numpy(), xq.grad.to_numpy(), bn.gamma.grad.to_numpy(), bn.beta.grad.to_numpy(),
                     bn.running_mean.to_numpy(), bn.running_var.to_numpy()])
    for on_gpu, on_host in zip(*reversed(runs)):
        np.testing.assert_allclose(on_gpu, on_host, rtol=1e-13, atol=1e-15)


def test_running_statistics_are_persistent_buffers():
    bn = nn.BatchNorm1d(4)
    assert list(bn.state_dict()) == ["gamma", "beta", "running_mean", "running_var"]
    assert bn.parameters() == [bn.gamma, bn.beta]
    assert bn.running_var.to_numpy().tolist() == [1, 1, 1, 1]


def test_train_and_eval_reach_nested_layers():
    model = nn.ModuleList([nn.Dropout(0.5), nn.ModuleList([nn.BatchNorm1d(2)])])
    assert model.eval() is model
    assert [m.training for m in model.modules()] == [False] * 4
    model.train()
    assert all(m.training for m in model.modules())


@pytest.mark.parametrize("make, shape", [
    (lambda: nn.BatchNorm1d(3), (2, 3, 4, 1)),
    (lambda: nn.BatchNorm2d(3), (2, 3, 4)),
    (lambda: nn.LayerNorm1d(3), (2, 4)),
    (lambda: nn.LayerNorm2d(6), (2, 6)),
    (lambda: nn.LayerNormNd([2, 3]), (2, 3, 2)),
])
def test_inputs_that_do_not_fit_are_refused(make, shape):
    with pytest.raises(ValueError):
        make()(QTensor(np.zeros(shape, np.float32)))


# ---- dropout

def test_dropout_keeps_scaled_elements_and_routes_the_gradient_through_them():
    rate = 0.25
    x = QTensor(rng.uniform(1.0, 2.0, size=(50, 40)), requires_grad=True)
    y = nn.Dropout(rate)(x)
    ratio = y.to_numpy() / x.to_numpy()
    kept = ratio != 0
    np.testing.assert_allclose(ratio[kept], 1 / (1 - rate), rtol=1e-12)
    assert abs(kept.mean() - (1 - rate)) < 0.05
    w = rng.normal(size=(50, 40))
    T.sums(y * QTensor(w)).backward()
    np.testing.assert_allclose(x.grad.to_numpy(), w * ratio, rtol=1e-12)


def test_dropout_masks_follow_the_engine_seed():
    from zazezad.utils.initializer import set_random_seed
    x = QTensor(np.ones((8, 8), np.float32))
    try:
        set_random_seed(42)
        first = nn.Dropout(0.5)(x).to_numpy()
        set_random_seed(42)
        second = nn.Dropout(0.5)(x).to_numpy()
    finally:
        set_random_seed(0)
    np.testing.assert_array_equal(first, second)


@pytest.mark.parametrize("rate, kept", [(0.0, 1.0), (1.0, 0.0)])
def test_dropout_rate_bounds(rate, kept):
    x = QTensor(np.full(6, 3.0))
    np.testing.assert_array_equal(nn.Dropout(rate)(x).to_numpy(), np.full(6, 3.0 * kept))


def test_dropout_in_eval_mode_is_a_copy_of_the_input():
    x = QTensor(np.arange(4.0), requires_grad=True)
    d = nn.Dropout(0.9).eval()
    y = d(x)
    assert y.data is not x.data
    np.testing.assert_array_equal(y.to_numpy(), x.to_numpy())
    T.sums(y).backward()
    np.testing.assert_array_equal(x.grad.to_numpy(), np.ones(4))


@pytest.mark.parametrize("rate", [-0.1, 1.5])
def test_dropout_refuses_rates_outside_the_unit_interval(rate):
    with pytest.raises(ValueError):
        nn.Dropout(rate)


# ---- export records

def _bn(layer):
    return [layer.gamma, layer.beta, layer.running_mean, layer.running_var]


RECORDS = [
    ("elu", lambda: nn.ELU(0.5), (2, 3), "ELU", lambda m: [], {"alpha": 0.5}),
    ("batchnorm1d", lambda: nn.BatchNorm1d(3), (2, 3, 4), "BatchNorm1d", _bn, {"epsilon": 1e-5}),
    ("batchnorm2d", lambda: nn.BatchNorm2d(3, epsilon=1e-3), (2, 3, 1, 1), "BatchNorm2d", _bn, {"epsilon": 1e-3}),
    ("layernorm1d", lambda: nn.LayerNorm1d(3), (2, 3), "LayerNorm1d", lambda m: [m.gamma, m.beta],
     {"norm_shape": [3], "epsilon": 1e-5, "affine": True}),
    ("layernorm1d_no_affine", lambda: nn.LayerNorm1d(3, affine=False), (2, 3), "LayerNorm1d", lambda m: [],
     {"norm_shape": [3], "epsilon": 1e-5, "affine": False}),
    ("layernorm2d", lambda: nn.LayerNorm2d(12), (2, 3, 2, 2), "LayerNorm2d", lambda m: [m.gamma, m.beta],
     {"norm_shape": [3, 2, 2], "epsilon": 1e-5, "affine": True}),
    ("layernormNd", lambda: nn.LayerNormNd([2, 2]), (1, 2, 2), "LayerNormNd", lambda m: [m.gamma, m.beta],
     {"norm_shape": [2, 2], "epsilon": 1e-5, "affine": True}),
    ("dropout", lambda: nn.Dropout(0.5), (2, 3), "Dropout", lambda m: [], {"ratio": 0.5, "training_mode": True}),
    ("dropout_eval", lambda: nn.Dropout(0.5).eval(), (2, 3), "Dropout", lambda m: [],
     {"ratio": 0.5, "training_mode": False}),
    ("flatten", nn.Flatten, (2, 3, 2), "flatten", lambda m: [], (1, -1)),
]


@pytest.mark.parametrize("make, shape, opname, extra_inputs, attrs", [c[1:] for c in RECORDS],
                         ids=[c[0] for c in RECORDS])
def test_layer_records(export_module, make, shape, opname, extra_inputs, attrs):
    layer = make()
    x = QTensor(np.ones(shape, np.float32))
    y = layer(x)
    fields = y.oplinkinfo.fields
    inputs = [x] + extra_inputs(layer)
    assert fields[1] == opname and fields[0] == str(id(y)) + "_" + opname
    assert fields[2] == [str(id(t)) for t in inputs] and fields[3] == [t.shape for t in inputs]
    assert fields[4] == [str(id(y))] and fields[5] == [y.shape]
    assert fields[9] == [t.dtype for t in inputs] and fields[10] == [y.dtype]
    if isinstance(attrs, dict) and "epsilon" in attrs:
        assert fields[6].keys() == attrs.keys()
        np.testing.assert_allclose(fields[6]["epsilon"], attrs["epsilon"], rtol=1e-6)
        assert {k: v for k, v in fields[6].items() if k != "epsilon"} == \
            {k: v for k, v in attrs.items() if k != "epsilon"}
    else:
        assert fields[6] == attrs
    assert [n.tensor for n in y.link_nodes] == inputs


def test_no_layer_record_outside_an_export():
    y = nn.LayerNorm1d(2)(QTensor(np.ones((1, 2), np.float32)))
    assert y.oplinkinfo is None and y.link_nodes == []
