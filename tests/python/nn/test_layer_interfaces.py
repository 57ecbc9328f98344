"""What the losses and layers rely on of the tensor and module interfaces."""
import subprocess
import sys
import os

import numpy as np
import pytest

from zazezad import _core, nn
from zazezad.dtype import kfloat32, kfloat64, get_default_dtype
from zazezad.nn.activation import ReLu, Tanh
from zazezad.tensor import PackedSequence, QTensor, tensor
from zazezad.utils import initializer

rng = np.random.default_rng(5)


def test_qtensor_from_a_native_tensor_with_keywords(device):
    native = _core.Tensor(np.arange(6.0).reshape(2, 3))
    node = QTensor.GraphNode(tensor=QTensor(np.ones(1)), df=None, name="n")
    t = QTensor(native, requires_grad=True, nodes=[node], device=device)
    assert t.device == device and t.requires_grad and t.nodes == [node]
    assert t.shape == [2, 3] and str(t.shape) == "[2, 3]" and t.size == 6 and t.dtype == kfloat64
    t.nodes = []
    t.oplinkinfo = "record"
    assert t.oplinkinfo == "record" and t.grad is None


def test_list_of_ints_selects_along_an_axis(device):
    t = QTensor(np.arange(12.0).reshape(1, 4, 3), device=device, requires_grad=True)
    index = QTensor([3, 0, 0, 2])
    out = tensor.index_select(t, 1, index)
    np.testing.assert_array_equal(out.to_numpy(), t.to_numpy()[:, [3, 0, 0, 2]])
    out.backward()
    np.testing.assert_array_equal(t.grad.to_numpy()[0, :, 0], [2, 0, 1, 1])


def test_reshape_methods():
    t = QTensor(np.arange(6.0))
    r = t.reshape([2, 3])
    assert r is not t and r.shape == [2, 3] and t.shape == [6]
    data = t.data
    assert t.reshape_([3, 2]) is t and t.shape == [3, 2]
    data.fill_(1.0)
    assert t.to_numpy().tolist() == [[1.0, 1.0]] * 3
    assert t.transpose().shape == [2, 3]


def test_l2_norm_and_bounded_fill():
    np.testing.assert_allclose(QTensor([3.0, 4.0]).l2_norm().to_numpy().reshape(-1), [5.0])
    t = QTensor(np.zeros(500))
    t.fill_rand_uniform_with_bound_(-0.25, 0.25)
    values = t.to_numpy()
    assert values.min() >= -0.25 and values.max() <= 0.25 and values.std() > 0.1


OPERATORS = [
    ("plus", lambda a, b: a + b, lambda a, b: a + b),
    ("times", lambda a, b: a * b, lambda a, b: a * b),
    ("divide", lambda a, b: a / b, lambda a, b: a / b),
    ("one_over", lambda a, b: 1 / a, lambda a, b: 1 / a),
    ("minus_one_times", lambda a, b: -1 * a, lambda a, b: -1 * a),
]


@pytest.mark.parametrize("op, reference", [c[1:] for c in OPERATORS], ids=[c[0] for c in OPERATORS])
def test_operators_broadcast_and_differentiate(op, reference):
    a0, b0 = rng.uniform(1, 2, size=(2, 3)), rng.uniform(1, 2, size=(3,))
    a, b = QTensor(a0, requires_grad=True), QTensor(b0, requires_grad=True)
    out = op(a, b)
    np.testing.assert_allclose(out.to_numpy(), reference(a0, b0))
    out.backward()
    assert a.grad.shape == [2, 3]


def test_axis_zero_reads():
    t = QTensor(np.arange(24.0).reshape(4, 3, 2), requires_grad=True)
    assert t[1, :, :].shape == [3, 2] and t[1:3].shape == [2, 3, 2]
    (t[1, :, :].sum() + t[1:3].sum()).backward()
    np.testing.assert_array_equal(t.grad.to_numpy()[:, 0, 0], [0, 2, 1, 0])


def test_graph_node_gradient_is_added_into_the_tensor_grad():
    x = QTensor(np.ones(3), requires_grad=True)
    seen = []

    def df(g):
        seen.append(g)
        return _core.Tensor(np.full(3, 2.0))
    y = QTensor(_core.Tensor(np.zeros(3)), requires_grad=True,
                nodes=[QTensor.GraphNode(tensor=x, df=df, name="double")])
    y.backward()
    y.backward()
    assert isinstance(seen[0], _core.Tensor) and seen[0].shape == [3]
    np.testing.assert_array_equal(x.grad.to_numpy(), [4, 4, 4])


def test_to_tensor_keeps_the_graph():
    x = QTensor(np.ones(2), requires_grad=True)
    assert tensor.to_tensor(x) is x
    a = tensor.to_tensor(np.array([1, 2], dtype=np.int64))
    assert isinstance(a, QTensor) and a.to_numpy().tolist() == [1, 2]


FUNCTIONS = [
    ("mean_keep", lambda t: tensor.mean(t, 0, True), lambda a: a.mean(0, keepdims=True)),
    ("sums", lambda t: tensor.sums(t), lambda a: a.sum()),
    ("log_softmax", lambda t: tensor.log_softmax(t, axis=1),
     lambda a: a - np.log(np.exp(a).sum(1, keepdims=True))),
    ("matmul", lambda t: tensor.matmul(t, t.transpose()), lambda a: a @ a.T),
    ("reshape", lambda t: tensor.reshape(t, [3, 2]), lambda a: a.reshape(3, 2)),
    ("permute", lambda t: tensor.permute(tensor.unsqueeze(t, 0), [2, 0, 1]),
     lambda a: a[None].transpose(2, 0, 1)),
    ("concatenate", lambda t: tensor.concatenate((t, t * 2), 1), lambda a: np.concatenate([a, a * 2], 1)),
    ("flip", lambda t: tensor.flip(t, [0]), lambda a: a[::-1]),
]


@pytest.mark.parametrize("fn, reference", [c[1:] for c in FUNCTIONS], ids=[c[0] for c in FUNCTIONS])
def test_tensor_functions_give_new_differentiable_tensors(fn, reference):
    a = rng.normal(size=(2, 3))
    t = QTensor(a, requires_grad=True)
    out = fn(t)
    np.testing.assert_allclose(np.asarray(out.to_numpy()).reshape(np.shape(reference(a))), reference(a),
                               rtol=1e-12)
    out.backward()
    assert t.grad.shape == [2, 3]


def test_batched_matmul_randn_and_zeros(gpu):
    a = QTensor(rng.normal(size=(2, 3, 4)))
    b = QTensor(rng.normal(size=(2, 4, 5)))
    np.testing.assert_allclose(tensor.matmul(a, b).to_numpy(), a.to_numpy() @ b.to_numpy())
    r = tensor.randn([7])
    assert r.shape == [7] and r.dtype == get_default_dtype()
    z = tensor.zeros([2, 3], device=gpu)
    assert z.device == gpu and z.dtype == get_default_dtype() and not z.to_numpy().any()


def test_packed_sequence_keeps_its_four_fields():
    data = QTensor(np.ones((3, 2)))
    packed = PackedSequence(data, [2, 1], [1, 0], [1, 0])
    assert (packed.data, packed.batch_sizes, packed.sort_indice, packed.unsorted_indice) == \
        (data, [2, 1], [1, 0], [1, 0])


# ---- modules

class Pair(nn.Module):
    def __init__(self):
        super().__init__()
        self.order = []
        self.b = nn.Parameter([2])
        self.a = nn.Linear(2, 2)

    def __setattr__(self, attr, value):
        if isinstance(value, (nn.Parameter, nn.Module)):
            self.__dict__["order"].append(attr)
        super().__setattr__(attr, value)

    def forward(self, x):
        return x, self.b


def test_module_registration_and_call():
    m = Pair()
    assert m.order == ["b", "a"] and list(m._parameters) == ["b"] and list(m._modules) == ["a"]
    extra = nn.Parameter([1])
    m.register_parameter("c", extra)
    assert m.c is extra and m.parameters()[0] is m.b and any(p is extra for p in m.parameters())
    del m._parameters["c"]
    assert not any(p is extra for p in m.parameters())
    x = QTensor([1.0])
    out = m(x)
    assert isinstance(out, tuple) and out[0] is x and out[1] is m.b


PARAMETER_FORMS = [
    ("shape_alone", lambda: nn.Parameter([2, 3]), [2, 3], None),
    ("int_shape", lambda: nn.Parameter(1, initializer=initializer.zeros), [1], None),
    ("keywords", lambda: nn.Parameter(shape=(2, 3), initializer=initializer.ones, device=0, dtype=kfloat64),
     [2, 3], kfloat64),
    ("list_and_initializer", lambda: nn.Parameter([4], np.zeros, device=0, dtype=None), [4], None),
]


@pytest.mark.parametrize("make, shape, dtype", [c[1:] for c in PARAMETER_FORMS], ids=[c[0] for c in PARAMETER_FORMS])
def test_parameter_forms(make, shape, dtype):
    p = make()
    assert p.shape == shape and p.requires_grad and p.device == 0
    assert p.dtype == (get_default_dtype() if dtype is None else dtype)


def test_parameter_initializer_gets_the_shape():
    shapes = []
    nn.Parameter((3, 2), lambda shape: shapes.append(shape) or np.ones(shape))
    assert shapes == [[3, 2]]


def test_one_by_one_convolution_and_softmax_keep_shapes():
    x = QTensor(rng.normal(size=(2, 3, 4, 5)).astype(np.float32))
    y = nn.Conv2D(input_channels=3, output_channels=6, kernel_size=(1, 1))(x)
    assert y.shape == [2, 6, 4, 5]
    assert nn.Softmax()(x).shape == [2, 3, 4, 5]


@pytest.mark.parametrize("cls, arg, reference", [(Tanh, "RNN_TANH", np.tanh),
                                                 (ReLu, "RNN_RELU", lambda a: np.maximum(a, 0))])
def test_shared_activation_objects(cls, arg, reference):
    act = cls(arg)
    a, b = rng.normal(size=(3, 4)), rng.normal(size=(2, 2))
    ta, tb = QTensor(a, requires_grad=True), QTensor(b, requires_grad=True)
    ya = act(ta)
    yb = act(tb)
    # One object serves many graphs: the first result's gradient is its own.
    ya.backward()
    np.testing.assert_allclose(ya.to_numpy(), reference(a))
    slope = (1 - np.tanh(a) ** 2) if cls is Tanh else (a > 0).astype(float)
    np.testing.assert_allclose(ta.grad.to_numpy(), slope, rtol=1e-12)
    assert yb.shape == [2, 2]


def test_nn_offers_the_losses_without_loading_onnx():
    code = ("import sys\nfrom zazezad.nn import MeanSquaredError, CategoricalCrossEntropy, SoftmaxCrossEntropy, "
            "BinaryCrossEntropy, NLL_Loss, CrossEntropyLoss, fidelityLoss, qgrnnLoss\n"
            "import zazezad.nn.loss as l\nassert MeanSquaredError is l.MeanSquaredError\n"
            "assert 'onnx' not in sys.modules and 'zazezad.onnx.export' not in sys.modules\n")
    root = os.path.dirname(os.path.dirname(os.path.dirname(nn.__file__)))
    done = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=root),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
