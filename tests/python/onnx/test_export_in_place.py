"""Writes in place during a traced forward: a method no record holds refuses the export
when it changes a value of the graph; the rebinding operators and indexed assignments
are traced as operations and export as before."""
import re

import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.nn.linear import Linear
from zazezad.onnx.export import export_model

from engine_compare import Traced, export_and_compare


def sample(device=0):
    x = T.QTensor(np.arange(12, dtype=np.float32).reshape(3, 4) / 10)
    return x if device == 0 else x.GPU(device)


def forward_fill(m, x):
    y = x * 1.0
    y.fill_(2.0)
    return y + x


def forward_copy(m, x):
    y = x * 1.0
    y.copy_value_from(x * 5.0)
    return y + x


def forward_reshape(m, x):
    y = x * 1.0
    y.reshape_([4, 3])
    return y + 1.0


def forward_random_fill(m, x):
    y = x * 1.0
    y.fill_rand_uniform_with_bound_(0.0, 1.0)
    return y.exp()


def forward_copy_data(m, x):
    y = m.fc(x)
    y._copy_c_data_from(T.QTensor(np.zeros(6, np.float32)))
    return y.abs()


def forward_writes_the_sample(m, x):
    x.fill_(0.5)
    return x.exp()


def forward_reshapes_the_sample(m, x):
    x.reshape_([2, 6])
    return x.exp()


def forward_writes_a_parameter_between_reads(m, x):
    y = m.fc(x)
    with T.no_grad():
        m.fc.weights.fill_(0.5)
    return y + m.fc(x)


def forward_writes_a_parameter_after_reading_it(m, x):
    y = m.fc(x)
    with T.no_grad():
        m.fc.bias.copy_value_from(T.QTensor(np.ones(2, np.float32)))
    return y.exp()


def forward_writes_through_a_detached_tensor(m, x):
    y = x * 1.0
    y.detach().fill_(9.0)
    return y + x


def forward_writes_through_the_native_tensor(m, x):
    y = m.fc(x)
    y.data.mult_(2.0)
    return y.exp()


def reshapes_a_tensor_over_the_same_values(m, x):
    # The new tensor shares the values, not the shape: the graph's tensor is unchanged.
    y = m.fc(x)
    T.QTensor(y).reshape_([2, 3])
    return y.exp()


@pytest.mark.parametrize("forward,method", [
    (forward_writes_through_a_detached_tensor, "a write through a tensor sharing its values"),
    (forward_writes_through_the_native_tensor, "a write through a tensor sharing its values or a native method"),
    (forward_writes_a_parameter_between_reads, "fill_()"),
    (forward_writes_a_parameter_after_reading_it, "copy_value_from()"), (forward_fill, "fill_()"),
    (forward_copy, "copy_value_from()"), (forward_reshape, "reshape_()"),
    (forward_random_fill, "fill_rand_uniform_with_bound_()"), (forward_copy_data, "_copy_c_data_from()"),
    (forward_writes_the_sample, "fill_()"), (forward_reshapes_the_sample, "reshape_()"),
])
@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
def test_a_write_in_place_into_the_graph_refuses_the_export(forward, method, on_gpu, request):
    device = request.getfixturevalue("gpu") if on_gpu else 0
    model = Traced(forward, fc=Linear(4, 2))
    if on_gpu:
        model.toGPU(device)
    x = sample(device)
    with pytest.raises(ValueError, match=r"in place with %s" % re.escape(method)):
        export_model(model, x)
    assert x.to_numpy().tolist() == sample().to_numpy().tolist()
    # The refusal is the trace's own: the next export starts clean.
    export_and_compare(Traced(lambda m, x: m.fc(x).exp(), fc=model.fc), sample(device))


def rebinding(m, x):
    y = x * 1.0
    y += 2.0
    y *= x
    y -= 0.5
    y /= 4.0
    return y


def indexed_assignment(m, x):
    y = x * 1.0
    y[1] = 7.0
    return y + x


def write_outside_the_graph(m, x):
    scratch = x * 1.0
    scratch.fill_(3.0)
    return x.exp()


def parameter_set_before_its_read(m, x):
    # The graph holds the parameter as the trace left it, which is what the forward read.
    with T.no_grad():
        m.fc.weights.fill_(0.25)
    return m.fc(x)


@pytest.mark.parametrize("forward", [rebinding, indexed_assignment, write_outside_the_graph,
                                     parameter_set_before_its_read, reshapes_a_tensor_over_the_same_values])
def test_traced_writes_and_writes_outside_the_graph_still_export(forward):
    export_and_compare(Traced(forward, fc=Linear(4, 2)), sample())
