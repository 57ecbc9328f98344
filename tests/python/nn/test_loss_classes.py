"""Loss classes on the host and on a GPU: values of the reference fixtures, refusals,
and how the classes are put together."""

import numpy as np
import pytest

from zazezad import nn
from zazezad.nn import loss as loss_module
from zazezad.tensor import QTensor

NLL_OUTPUT = np.array([
    [0.9476322568516703, 0.226547421131723, 0.5944201443911326, 0.42830868492969476, 0.76414068655387],
    [0.00286059168094277, 0.3574236812873617, 0.9096948856639084, 0.4560809854582528, 0.9818027091583286],
    [0.8673569904602182, 0.9860275114020933, 0.9232667066664217, 0.303693313961628, 0.8461034903175555],
]).reshape(1, 3, 1, 5)
NLL_TARGET = np.array([[[2, 1, 0, 0, 2]]], dtype=np.int64)
SCE_OUTPUT = np.tile(np.arange(1.0, 6.0), (3, 1))
SCE_TARGET = np.eye(5, dtype=np.int64)[[1, 1, 0]]

VALUES = [
    ("mse", nn.MeanSquaredError, np.array([[0, 0, 1, 0, 0, 0, 0, 0, 0, 0]], np.float32),
     np.array([[0.1, 0.05, 0.7, 0, 0.05, 0.1, 0, 0, 0, 0]], np.float32), 0.0115),
    ("bce", nn.BinaryCrossEntropy, np.array([[0, 1, 0], [0, 0, 1]], np.float32),
     np.array([[0.3, 0.7, 0.2], [0.2, 0.3, 0.1]], np.float32), 0.636483),
    ("sce", nn.SoftmaxCrossEntropy, SCE_TARGET, SCE_OUTPUT, 3.785248),
    ("cce", nn.CategoricalCrossEntropy, SCE_TARGET, SCE_OUTPUT, 3.785248),
    ("nll", nn.NLL_Loss, NLL_TARGET, NLL_OUTPUT, -0.6187226),
    ("cross_entropy", nn.CrossEntropyLoss, NLL_TARGET, NLL_OUTPUT, 1.1508200),
]


@pytest.mark.parametrize("make, target, output, value", [c[1:] for c in VALUES], ids=[c[0] for c in VALUES])
def test_reference_values_on_each_device(device, make, target, output, value):
    y = QTensor(output, device=device, requires_grad=True)
    out = make()(QTensor(target, device=device), y)
    assert out.device == device and out.requires_grad
    np.testing.assert_allclose(out.to_numpy().reshape(-1), [value], rtol=1e-5)
    out.backward()
    assert y.grad.shape == y.shape and y.grad.device == device


def test_gradients_agree_between_host_and_gpu(gpu):
    rng = np.random.default_rng(3)
    target, output = np.array([0, 2, 1, 2]), rng.normal(size=(4, 3))
    grads = []
    for device in (0, gpu):
        y = QTensor(output, device=device, requires_grad=True)
        nn.CrossEntropyLoss()(QTensor(target, device=device), y).backward()
        grads.append(y.grad.to_numpy())
    np.testing.assert_allclose(grads[1], grads[0], rtol=1e-12)


@pytest.mark.parametrize("edge", [0.0, 1.0])
def test_bce_accepts_outputs_at_the_bounds(edge):
    # log 0 counts as -100: a wrong target at the bound costs 100 / n.
    out = nn.BinaryCrossEntropy()(np.array([1.0 - edge, 0.5]), np.array([edge, 0.5]))
    np.testing.assert_allclose(out.to_numpy().reshape(-1), [(100 - np.log(0.5)) / 2], rtol=1e-12)


def test_bce_refuses_an_output_above_one():
    with pytest.raises(RuntimeError, match="all elements of input should be between 0 and 1"):
        nn.BinaryCrossEntropy()(np.array([1.0]), np.array([1.5]))


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_bce_gradient_at_the_bounds_divides_by_the_hosts_floor_on_each_device(device, dtype):
    # A wrong target at p = 0 or 1: p (1 - p) = 0 is replaced by the single-precision 1e-12.
    y = QTensor(np.array([0.0, 1.0, 0.5], dtype), device=device, requires_grad=True)
    nn.BinaryCrossEntropy()(QTensor(np.array([1.0, 0.0, 1.0], dtype), device=device), y).backward()
    floor = dtype(np.float32(1e-12))
    np.testing.assert_array_equal(y.grad.to_numpy(), np.array(
        [dtype(-1) / (floor * dtype(3)), dtype(1) / (floor * dtype(3)), dtype(-0.5) / (dtype(0.25) * dtype(3))], dtype))


@pytest.mark.parametrize("outside", [1.5, -0.1, np.inf])
def test_bce_refuses_outputs_outside_the_unit_interval_on_each_device(device, outside):
    y = QTensor(np.array([0.5, outside]), device=device, requires_grad=True)
    with pytest.raises(RuntimeError, match="all elements of input should be between 0 and 1"):
        nn.BinaryCrossEntropy()(QTensor(np.array([1.0, 0.0]), device=device), y)


def test_bce_of_a_nan_output_is_nan_on_each_device(device):
    y = QTensor(np.array([0.5, np.nan]), device=device)
    assert np.isnan(nn.BinaryCrossEntropy()(QTensor(np.array([1.0, 0.0]), device=device), y).to_numpy()).all()


@pytest.mark.parametrize("label", [3, -1, -100])
def test_nll_refuses_a_class_out_of_range_on_each_device(device, label):
    # There is no ignore label: -100 is out of range like any other negative class.
    y = QTensor(np.log(np.full((2, 3), 1 / 3)), device=device, requires_grad=True)
    loss = nn.NLL_Loss()
    with pytest.raises(RuntimeError, match="label should not be out of bounds."):
        loss(QTensor(np.array([0, label]), device=device), y)


def test_softmax_cross_entropy_of_an_all_minus_infinity_row_on_each_device(device):
    # The empty exponential sum of row 0 has its logarithm taken at 1e-7: the
    # target's log-probability is -inf (not NaN), and the gradient stays finite.
    y = QTensor(np.array([[-np.inf, -np.inf, -np.inf], [1.0, 2.0, 3.0]]), device=device, requires_grad=True)
    out = nn.SoftmaxCrossEntropy()(QTensor(np.eye(3, dtype=np.int64)[[0, 2]], device=device), y)
    assert out.to_numpy().reshape(-1).tolist() == [np.inf]
    out.backward()
    assert y.grad.to_numpy()[0].tolist() == [-0.5, 0.0, 0.0]


def test_softmax_cross_entropy_refuses_a_float_target():
    with pytest.raises(RuntimeError, match="Target should be int64 data type "):
        nn.SoftmaxCrossEntropy()(SCE_TARGET.astype(np.float64), SCE_OUTPUT)


@pytest.mark.parametrize("make", [nn.CategoricalCrossEntropy, nn.SoftmaxCrossEntropy])
def test_multi_dimension_output_is_refused_before_the_type_test(make):
    loss = make()
    with pytest.raises(RuntimeError, match="not support multi-dimension input,use CrossEntropyLoss "
                                           "or NLL_loss instead."):
        loss.loss_forward([1], np.zeros((2, 3, 4)))
    assert loss.output is None and loss.target is None


def test_loss_forward_needs_tensors_but_the_call_converts():
    loss = nn.MeanSquaredError()
    with pytest.raises(ValueError, match="target and output should be QTensor."):
        loss.loss_forward(np.zeros(2), QTensor(np.ones(2)))
    assert loss.target is None
    np.testing.assert_allclose(loss(np.zeros(2), np.ones(2)).to_numpy().reshape(-1), [1.0])
    assert isinstance(loss.target, QTensor) and isinstance(loss.output, QTensor)


def test_graph_node_of_a_call():
    y = QTensor(np.ones((2, 3)), requires_grad=True)
    out = nn.SoftmaxCrossEntropy()(np.eye(3, dtype=np.int64)[[0, 1]], y)
    (node,) = out.nodes
    assert node.tensor is y and node.name == "[2, 3] grad SCE"


def test_cross_entropy_keeps_the_log_softmax_and_reaches_the_caller_output():
    y = QTensor(NLL_OUTPUT, requires_grad=True)
    loss = nn.CrossEntropyLoss()
    loss(NLL_TARGET, y).backward()
    assert loss.output is not y and loss.output.nodes[0].tensor is y
    assert y.grad is not None and y.grad.shape == [1, 3, 1, 5]


CLASSES = [
    (nn.MeanSquaredError, "MSE", "mean_squared_error"),
    (nn.CategoricalCrossEntropy, "CCE", "softmax_cross_entropy"),
    (nn.SoftmaxCrossEntropy, "SCE", "softmax_cross_entropy"),
    (nn.BinaryCrossEntropy, "BCE", "binary_cross_entropy"),
    (nn.NLL_Loss, "NLL_Loss", "nll_loss"),
    (nn.CrossEntropyLoss, "NLL_Loss", "nll_loss"),
    (nn.fidelityLoss, "fidelityLoss", None),
    (nn.qgrnnLoss, "qgrnnLoss", None),
]


@pytest.mark.parametrize("cls, code, native", CLASSES, ids=[c[0].__name__ for c in CLASSES])
def test_classes_derive_from_loss_and_own_a_native_loss(cls, code, native):
    assert cls.__bases__ == (loss_module.Loss,) and not issubclass(cls, nn.Module)
    first, second = cls(), cls("named")
    assert (first.name, second.name, first.loss_type) == ("", "named", code)
    assert (first.output, first.target) == (None, None)
    if native is None:
        assert first.ComputeLoss is None
    else:
        assert first.ComputeLoss.name == native and first.ComputeLoss is not second.ComputeLoss


def test_bare_loss_needs_a_name_and_has_no_native_loss():
    with pytest.raises(TypeError):
        loss_module.Loss()
    bare = loss_module.Loss("plain")
    assert (bare.ComputeLoss, bare.loss_type) == (None, None)
    with pytest.raises(AttributeError):
        bare(np.zeros(2), np.zeros(2))


@pytest.mark.parametrize("cls", [nn.fidelityLoss, nn.qgrnnLoss])
def test_output_only_losses_take_no_target(cls):
    with pytest.raises(TypeError):
        cls()(QTensor([0.5]), QTensor([0.5]))


def test_output_only_loss_gradients():
    out = QTensor(np.array([0.5, 0.25]), requires_grad=True)
    nn.fidelityLoss()(out).backward()
    np.testing.assert_allclose(out.grad.to_numpy(), [-0.5 / 0.25, -0.5 / 0.0625])
    out = QTensor(np.array([0.5, 0.25]), requires_grad=True)
    nn.qgrnnLoss()(out).backward()
    np.testing.assert_allclose(out.grad.to_numpy(), [-1.0, -1.0])
