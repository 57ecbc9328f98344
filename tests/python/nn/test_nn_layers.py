"""Layer modules and loss classes: each gradient the graph delivers against central
finite differences of the module's own forward, and a small model that trains."""
import numpy as np
import pytest

from zazezad import _core, nn
from zazezad.dtype import kfloat32, kfloat64, kint64
from zazezad.tensor import QTensor, tensor as T

rng = np.random.default_rng(11)
H = 1e-6


def f64_layer(make):
    layer = make()
    for p in layer.parameters():
        p.data = _core.Tensor(rng.normal(size=p.shape))
    return layer


LAYERS = [
    ("linear", lambda: nn.Linear(4, 3), (2, 4)),
    ("linear_nd", lambda: nn.Linear(4, 3), (2, 2, 4)),
    ("linear_no_bias", lambda: nn.Linear(4, 3, use_bias=False), (2, 4)),
    ("conv2d", lambda: nn.Conv2D(2, 3, (2, 2)), (1, 2, 3, 4)),
    ("conv2d_same_stride", lambda: nn.Conv2D(2, 2, (3, 3), stride=(2, 2), padding="same"), (1, 2, 5, 5)),
    ("conv2d_groups", lambda: nn.Conv2D(4, 2, (1, 1), group=2), (1, 4, 2, 2)),
    ("conv1d", lambda: nn.Conv1D(2, 3, 2), (2, 2, 5)),
    ("convT2d", lambda: nn.ConvT2D(2, 3, (2, 2)), (1, 2, 3, 3)),
    ("relu", nn.ReLu, (3, 4)),
    ("tanh", nn.Tanh, (3, 4)),
    ("sigmoid", nn.Sigmoid, (3, 4)),
    ("leaky_relu", lambda: nn.LeakyReLu(0.2), (3, 4)),
    ("softplus", nn.Softplus, (3, 4)),
    ("softsign", nn.Softsign, (3, 4)),
    ("softmax", nn.Softmax, (3, 4)),
    ("softmax_axis0", lambda: nn.Softmax(0), (3, 4)),
    ("maxpool2d", lambda: nn.MaxPool2D([2, 2], [2, 2]), (2, 1, 4, 4)),
    ("avgpool2d", lambda: nn.AvgPool2D([2, 2], [2, 2]), (2, 1, 4, 4)),
    ("maxpool1d", lambda: nn.MaxPool1D([2], [2]), (2, 3, 6)),
    ("avgpool1d", lambda: nn.AvgPool1D([2], [2]), (2, 3, 6)),
    ("elu", lambda: nn.ELU(0.7), (3, 4)),
    ("batchnorm1d", lambda: nn.BatchNorm1d(3, dtype=kfloat64), (4, 3)),
    ("batchnorm1d_3d", lambda: nn.BatchNorm1d(2, dtype=kfloat64), (3, 2, 4)),
    ("batchnorm2d", lambda: nn.BatchNorm2d(2, dtype=kfloat64), (2, 2, 3, 2)),
    ("batchnorm2d_eval", lambda: frozen_batchnorm(nn.BatchNorm2d(2, dtype=kfloat64)), (2, 2, 2, 2)),
    ("batchnorm1d_eval", lambda: frozen_batchnorm(nn.BatchNorm1d(3, dtype=kfloat64)), (3, 3, 2)),
    ("layernorm1d", lambda: nn.LayerNorm1d(4, dtype=kfloat64), (3, 4)),
    ("layernorm1d_3d", lambda: nn.LayerNorm1d(3, dtype=kfloat64), (2, 2, 3)),
    ("layernorm1d_no_affine", lambda: nn.LayerNorm1d(4, affine=False, dtype=kfloat64), (3, 4)),
    ("layernorm2d", lambda: nn.LayerNorm2d(12, dtype=kfloat64), (2, 3, 2, 2)),
    ("layernormNd", lambda: nn.LayerNormNd([2, 3], dtype=kfloat64), (2, 2, 3)),
    ("dropout_eval", lambda: nn.Dropout(0.5).eval(), (3, 4)),
    ("flatten", nn.Flatten, (2, 3, 2)),
    ("flatten_middle", lambda: nn.Flatten(0, 1), (2, 3, 2)),
]


def frozen_batchnorm(layer):
    """An evaluation-mode batch normalisation with running statistics of its own."""
    n = layer.channel_num
    layer.running_mean.data = _core.Tensor(rng.normal(size=n))
    layer.running_var.data = _core.Tensor(rng.uniform(0.5, 2.0, size=n))
    return layer.eval()


@pytest.mark.parametrize("make, xshape", [c[1:] for c in LAYERS], ids=[c[0] for c in LAYERS])
def test_layer_gradients_match_finite_differences(make, xshape):
    layer = f64_layer(make)
    x = QTensor(rng.normal(size=xshape), requires_grad=True)
    y = layer(x)
    w = rng.normal(size=y.shape)
    (T.sums(y * QTensor(w))).backward()

    def loss():
        return float(np.sum(layer(x).to_numpy() * w))

    for leaf in [x] + layer.parameters():
        values = leaf.to_numpy()
        numeric = np.zeros_like(values)
        for j in np.ndindex(values.shape):
            for step in (H, -H):
                shifted = values.copy()
                shifted[j] += step
                leaf.data = _core.Tensor(shifted)
                numeric[j] += np.sign(step) * loss() / (2 * H)
            leaf.data = _core.Tensor(values)
        assert leaf.grad is not None and leaf.grad.shape == list(values.shape)
        np.testing.assert_allclose(leaf.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-7)


def test_activation_instance_keeps_no_state_between_calls():
    relu = nn.ReLu()
    a = QTensor(np.array([1.0, -1.0]), requires_grad=True)
    b = QTensor(np.array([-1.0, 1.0]), requires_grad=True)
    ya, yb = relu(a), relu(b)
    T.sums(ya).backward()
    T.sums(yb).backward()
    np.testing.assert_array_equal(a.grad.to_numpy(), [1, 0])
    np.testing.assert_array_equal(b.grad.to_numpy(), [0, 1])


def test_pool_gradient_uses_its_own_call_routing():
    pool = nn.MaxPool2D([2, 2], [2, 2])
    a = QTensor(np.arange(16.0).reshape(1, 1, 4, 4), requires_grad=True)
    ya = pool(a)
    pool(QTensor(-np.arange(16.0).reshape(1, 1, 4, 4)))
    T.sums(ya).backward()
    expected = np.zeros((4, 4))
    expected[[1, 1, 3, 3], [1, 3, 1, 3]] = 1
    np.testing.assert_array_equal(a.grad.to_numpy()[0, 0], expected)


@pytest.mark.parametrize("axis", [-1, -2, 1])
def test_softmax_counts_its_axis_for_each_input_rank(axis):
    softmax = nn.Softmax(axis)
    for shape in [(2, 3), (2, 3, 4), (3, 4)]:
        x = rng.normal(size=shape).astype(np.float32)
        e = np.exp(x - x.max(axis, keepdims=True))
        np.testing.assert_allclose(softmax(QTensor(x)).to_numpy(), e / e.sum(axis, keepdims=True),
                                   rtol=1e-5, atol=1e-7)


def softmax_layer_gradient(x, g, axis, device):
    xq = QTensor(x, device=device, requires_grad=True)
    nn.Softmax(axis)(xq).backward(QTensor(g, device=device))
    return xq.grad.to_numpy()


# Lines of one element, of a few, and longer than one block of the engine's sums,
# along the last axis and across a strided one.
@pytest.mark.parametrize("shape, axis", [((3, 1), -1), ((4, 7), -1), ((2, 5000), -1), ((5000, 3), 0)])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_softmax_layer_gradient_is_the_softmax_jacobian_product_on_both_devices(gpu, shape, axis, dtype):
    x = rng.normal(size=shape).astype(dtype)
    g = rng.normal(size=shape).astype(dtype)
    host = softmax_layer_gradient(x, g, axis, 0)
    assert host.tobytes() == softmax_layer_gradient(x, g, axis, gpu).tobytes()
    e = np.exp(x - x.max(axis, keepdims=True).astype(np.float64))
    y = e / e.sum(axis, keepdims=True)
    want = y * g - y * (y * g).sum(axis, keepdims=True)
    scale = (np.abs(y * g).sum(axis, keepdims=True) + np.abs(y * g)) * np.finfo(dtype).eps
    assert (np.abs(host - want) <= 8 * scale).all()


def test_layer_shapes_and_registration():
    lin = nn.Linear(4, 3)
    assert lin.weights.shape == [4, 3] and lin.bias.shape == [3]
    assert lin.parameters() == [lin.weights, lin.bias]
    assert nn.Linear(4, 3, use_bias=False).parameters()[0].shape == [4, 3]
    assert nn.Conv2D(4, 6, (3, 3), group=2).weights.shape == [6, 2, 3, 3]
    assert nn.ConvT2D(4, 6, (3, 3), group=2).weights.shape == [4, 3, 3, 3]
    assert nn.Conv1D(2, 5, 3).weights.shape == [5, 2, 3, 1]
    assert nn.Conv2D(3, 4, (1, 1))(np.ones((1, 3, 5, 6), np.float32)).shape == [1, 4, 5, 6]
    assert nn.Linear(4, 2, dtype=kfloat64).weights.dtype == kfloat64


def test_linear_takes_a_numpy_array_in_its_weight_dtype():
    lin = nn.Linear(3, 2)
    y = lin(np.ones((5, 3), np.float64))
    assert y.dtype == kfloat32 and y.shape == [5, 2]


# ---- losses

def f32(values):
    return QTensor(np.array(values, dtype=np.float32))


NLL_OUTPUT = np.array([
    [0.9476322568516703, 0.226547421131723, 0.5944201443911326, 0.42830868492969476, 0.76414068655387],
    [0.00286059168094277, 0.3574236812873617, 0.9096948856639084, 0.4560809854582528, 0.9818027091583286],
    [0.8673569904602182, 0.9860275114020933, 0.9232667066664217, 0.303693313961628, 0.8461034903175555],
]).reshape(1, 3, 1, 5)
NLL_TARGET = np.array([[[2, 1, 0, 0, 2]]], dtype=np.int64)

LOSS_VALUES = [
    ("mse", nn.MeanSquaredError, [[0, 0, 1, 0, 0, 0, 0, 0, 0, 0]],
     [[0.1, 0.05, 0.7, 0, 0.05, 0.1, 0, 0, 0, 0]], 0.0115),
    ("bce", nn.BinaryCrossEntropy, [[0, 1, 0], [0, 0, 1]], [[0.3, 0.7, 0.2], [0.2, 0.3, 0.1]], 0.636483),
]


@pytest.mark.parametrize("make, target, output, value", [c[1:] for c in LOSS_VALUES],
                         ids=[c[0] for c in LOSS_VALUES])
def test_native_loss_values(make, target, output, value):
    np.testing.assert_allclose(make()(f32(target), f32(output)).to_numpy(), value, rtol=1e-5)


def test_nll_and_cross_entropy_values():
    np.testing.assert_allclose(nn.NLL_Loss()(NLL_TARGET, NLL_OUTPUT).to_numpy(), -0.6187226, rtol=1e-6)
    ce = nn.CrossEntropyLoss()
    np.testing.assert_allclose(ce(NLL_TARGET, NLL_OUTPUT).to_numpy(), 1.1508200, rtol=1e-6)
    np.testing.assert_allclose(ce.output.to_numpy(), np.log(np.exp(NLL_OUTPUT) / np.exp(NLL_OUTPUT).sum(1, keepdims=True)))


def test_softmax_cross_entropy_value_and_target_type():
    rows = QTensor(np.tile(np.arange(1.0, 6.0), (3, 1)))
    one_hot = np.eye(5, dtype=np.int64)[[1, 1, 0]]
    np.testing.assert_allclose(nn.SoftmaxCrossEntropy()(one_hot, rows).to_numpy(), 3.785248, rtol=1e-6)
    with pytest.raises(RuntimeError, match="Target should be int64 data type "):
        nn.SoftmaxCrossEntropy()(one_hot.astype(np.float64), rows)


def test_loss_refusals():
    with pytest.raises(RuntimeError, match="not support multi-dimension input"):
        nn.CategoricalCrossEntropy().loss_forward(np.zeros(2), QTensor(np.zeros((2, 3, 4))))
    with pytest.raises(ValueError, match="target and output should be QTensor."):
        nn.MeanSquaredError().loss_forward(np.zeros(2), QTensor(np.zeros(2)))
    with pytest.raises(TypeError):
        nn.Loss()
    with pytest.raises(RuntimeError, match="all elements of input should be between 0 and 1"):
        nn.BinaryCrossEntropy()(f32([1.0]), f32([1.5]))


LOSS_GRADS = [
    ("mse", nn.MeanSquaredError, rng.normal(size=(3, 4)), lambda: rng.normal(size=(3, 4))),
    ("bce", nn.BinaryCrossEntropy, rng.uniform(size=(3, 4)), lambda: rng.uniform(0.2, 0.8, size=(3, 4))),
    ("sce", nn.SoftmaxCrossEntropy, np.eye(4, dtype=np.int64)[[0, 3, 1]], lambda: rng.normal(size=(3, 4))),
    ("nll", nn.NLL_Loss, np.array([0, 3, 1]), lambda: rng.normal(size=(3, 4))),
    ("cross_entropy", nn.CrossEntropyLoss, np.array([[0, 2], [1, 1]]), lambda: rng.normal(size=(2, 3, 2))),
]


@pytest.mark.parametrize("make, target, output", [c[1:] for c in LOSS_GRADS], ids=[c[0] for c in LOSS_GRADS])
def test_loss_gradient_matches_finite_differences(make, target, output):
    loss, y0 = make(), output()
    y = QTensor(y0, requires_grad=True)
    out = loss(target, y)
    assert out.requires_grad and out.nodes[0].tensor is not None
    out.backward()
    numeric = np.zeros_like(y0)
    for j in np.ndindex(y0.shape):
        for step in (H, -H):
            shifted = y0.copy()
            shifted[j] += step
            numeric[j] += np.sign(step) * float(make()(target, shifted).to_numpy()) / (2 * H)
    np.testing.assert_allclose(y.grad.to_numpy(), numeric, rtol=1e-6, atol=1e-7)


def test_loss_backward_uses_its_own_call_operands():
    mse = nn.MeanSquaredError()
    y1 = QTensor(np.array([1.0, 2.0]), requires_grad=True)
    first = mse(np.array([0.0, 0.0]), y1)
    mse(np.array([5.0, 5.0]), QTensor(np.array([0.0, 0.0]), requires_grad=True))
    first.backward()
    np.testing.assert_allclose(y1.grad.to_numpy(), [1.0, 2.0])


def test_output_without_grad_gives_no_node():
    out = nn.MeanSquaredError()(QTensor(np.zeros(2), requires_grad=True), np.ones(2))
    assert not out.requires_grad and out.nodes == []


def test_fidelity_and_qgrnn_losses():
    out = QTensor(np.array([0.5, 0.25]))
    np.testing.assert_allclose(nn.fidelityLoss()(out).to_numpy(), [3.0])
    np.testing.assert_allclose(nn.qgrnnLoss()(out).to_numpy(), [-0.75])


# ---- training

class TwoLayer(nn.Module):
    def __init__(self):
        super().__init__()
        self.fc1 = nn.Linear(2, 16)
        self.act = nn.ReLu()
        self.fc2 = nn.Linear(16, 1)

    def forward(self, x):
        return self.fc2(self.act(self.fc1(x)))


def test_two_layer_model_trains_with_native_loss_and_update():
    from zazezad.utils.initializer import set_random_seed
    set_random_seed(1234)
    try:
        model = TwoLayer()
    finally:
        set_random_seed(0)
    data = np.random.default_rng(5)
    x = data.uniform(-1, 1, size=(64, 2)).astype(np.float32)
    y = (x[:, :1] * x[:, 1:] + 0.5 * x[:, :1]).astype(np.float32)
    loss_fn = nn.MeanSquaredError()
    params = model.parameters()
    momenta = [_core.Tensor.zeros(p.shape, 0, p.dtype) for p in params]
    losses = []
    for _ in range(200):
        for p in params:
            p.grad = None
        loss = loss_fn(y, model(x))
        loss.backward()
        losses.append(float(loss.to_numpy()))
        for p, m in zip(params, momenta):
            _core.kelto.SGDstep(p.data, p.grad.data, 0.1, m, 0.9, False)
    assert losses[-1] < 0.3 * losses[0]
