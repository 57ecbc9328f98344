"""A model exported in training mode: the graph's normalisation runs on the running
statistics the model holds, not on those the export's own pass moved."""
import numpy as np
import pytest
from onnx import numpy_helper

from zazezad import nn
from zazezad import tensor as T
from zazezad.nn.linear import Linear
from zazezad.nn.lipschitz_wrap import Lipschitz_Wrap
from zazezad.onnx.export import export_model

from engine_compare import Traced, assert_same
from onnx_harness import check, run

STATISTICS = ("running_mean", "running_var")


def trained(layer):
    """``layer`` (two channels, training mode) with the statistics and affine values of
    a layer that has already seen data."""
    for name, values in (("running_mean", [0.5, -0.25]), ("running_var", [2.0, 0.5]),
                         ("gamma", [1.5, -1.0]), ("beta", [0.1, 0.2])):
        getattr(layer, name)._copy_c_data_from(T.QTensor(np.array(values, np.float32)))
    return layer


def ramp(*shape):
    return np.linspace(-2.0, 3.0, int(np.prod(shape)), dtype=np.float32).reshape(shape)


# (forward, layers, input): single results and a tuple of results, the two ways the
# export collects a trace.
CASES = {
    "BatchNorm2d": (lambda m, x: m.bn(x), lambda: {"bn": trained(nn.BatchNorm2d(2))},
                    np.array([[[[1.]], [[2.]]], [[[3.]], [[6.]]]], np.float32)),
    "BatchNorm1d [N, C]": (lambda m, x: m.bn(x), lambda: {"bn": trained(nn.BatchNorm1d(2))},
                           ramp(4, 2)),
    "BatchNorm1d [N, C, L]": (lambda m, x: m.bn(x), lambda: {"bn": trained(nn.BatchNorm1d(2))},
                              ramp(2, 2, 3)),
    "one layer twice": (lambda m, x: m.bn(m.bn(x) * 2.0), lambda: {"bn": trained(nn.BatchNorm2d(2))},
                        ramp(3, 2, 2, 2)),
    "two results": (lambda m, x: (m.a(x), m.b(x).exp()),
                    lambda: {"a": trained(nn.BatchNorm1d(2)), "b": trained(nn.BatchNorm1d(2))},
                    ramp(4, 2)),
    "after a power iteration": (lambda m, x: m.bn(m.l(x)),
                                lambda: {"l": Lipschitz_Wrap(Linear(3, 2)), "bn": trained(nn.BatchNorm1d(2))},
                                ramp(4, 3)),
}


@pytest.fixture(params=["cpu", "gpu"])
def device(request):
    return 0 if request.param == "cpu" else request.getfixturevalue("gpu")


def results(model, x):
    y = model(x)
    return [t.to_numpy() for t in (y if isinstance(y, tuple) else (y,))]


def built(case, device):
    """The case's model on ``device`` and its input array."""
    forward, layers, array = CASES[case]
    model = Traced(forward, **layers())
    if device:
        model.toGPU(device)
    return model, array


@pytest.mark.parametrize("case", list(CASES))
def test_training_mode_export_runs_the_statistics_the_model_holds(case, device):
    model, array = built(case, device)
    x = T.QTensor(array, device=device)
    held = {k: v.to_numpy() for k, v in model.state_dict().items()}

    onnx_model = check(export_model(model, x))

    assert model.training
    for name, t in model.state_dict().items():
        np.testing.assert_array_equal(t.to_numpy(), held[name], err_msg=name)
    initializers = {i.name: numpy_helper.to_array(i) for i in onnx_model.graph.initializer}
    for name in held:
        if name.endswith(STATISTICS):
            np.testing.assert_array_equal(initializers[name], held[name], err_msg=name)
    outputs = run(onnx_model, {onnx_model.graph.input[0].name: array})
    model.eval()
    expected = results(model, x)
    assert len(outputs) == len(expected)
    for got, want in zip([outputs[o.name] for o in onnx_model.graph.output], expected):
        assert_same(got, want)


def weighted_sum_backward(model, x):
    """The backward of a weighted sum of the first result (a plain sum of a batch
    normalisation has no gradient but rounding) from a forward of ``model``."""
    y = model(x)
    y = y[0] if isinstance(y, tuple) else y
    weights = T.QTensor(np.linspace(0.5, 2.0, y.size, dtype=np.float32).reshape(y.shape), device=x.device)
    return lambda: T.tensor.sums(y * weights).backward()


@pytest.mark.parametrize("case", list(CASES))
def test_a_forward_before_the_export_keeps_its_backward(case, device):
    model, array = built(case, device)
    twin = built(case, device)[0]
    twin.load_state_dict(model.state_dict())
    x, x_twin = (T.QTensor(array, device=device, requires_grad=True) for _ in range(2))
    weighted_sum_backward(twin, x_twin)()
    backward = weighted_sum_backward(model, x)
    export_model(model, T.QTensor(array, device=device))
    # The export puts back what its own pass moved; the graph made before it still runs.
    backward()
    np.testing.assert_array_equal(x.grad.to_numpy(), x_twin.grad.to_numpy())


@pytest.mark.parametrize("case", list(CASES))
def test_aliases_taken_before_the_export_share_the_statistics_after_it(case, device):
    model, array = built(case, device)
    backward = weighted_sum_backward(model, T.QTensor(array, device=device, requires_grad=True))
    aliases = {name: t.detach() for name, t in model.state_dict().items() if name.endswith(STATISTICS)}
    held = {name: alias.to_numpy() for name, alias in aliases.items()}

    export_model(model, T.QTensor(array, device=device))

    backward()  # the values are back with the write count the forward left them at
    for name, alias in aliases.items():
        np.testing.assert_array_equal(alias.to_numpy(), held[name], err_msg=name)
    model(T.QTensor(array * 3.0 + 1.0, device=device))  # a training pass moves the statistics
    for name, t in model.state_dict().items():
        if name in aliases:
            assert not np.array_equal(t.to_numpy(), held[name]), name
            np.testing.assert_array_equal(aliases[name].to_numpy(), t.to_numpy(), err_msg=name)
