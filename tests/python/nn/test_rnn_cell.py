"""What both recurrent layers share: construction, parameter names and order, the
flat weight list, initial-state checks and the cell step."""
import math

import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64
from zazezad.nn import Module, Parameter, rnn
from zazezad.nn.rnn import RNN, Dynamic_RNN, reset_params_names, reset_zeros
from zazezad.tensor import QTensor

CLASSES = [RNN, Dynamic_RNN]
both = pytest.mark.parametrize("cls", CLASSES, ids=[c.__name__ for c in CLASSES])


@both
def test_two_layer_bidirectional_parameters(cls):
    layer = cls(4, 6, num_layers=2, bidirectional=True)
    assert cls.__bases__ == (Module,)
    names = list(layer._parameters)
    assert names == layer._flat_weights_names and len(names) == 16
    assert names[:5] == ["weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0", "weight_ih_l0_reverse"]
    shapes = {n: getattr(layer, n).shape for n in names}
    for suffix in ("", "_reverse"):
        assert shapes["weight_ih_l0" + suffix] == [4, 6] and shapes["weight_ih_l1" + suffix] == [12, 6]
        for k in (0, 1):
            assert shapes["weight_hh_l%d%s" % (k, suffix)] == [6, 6]
            assert shapes["bias_ih_l%d%s" % (k, suffix)] == shapes["bias_hh_l%d%s" % (k, suffix)] == [6]
    assert [w is getattr(layer, n) for w, n in zip(layer._flat_weights, names)] == [True] * 16
    assert layer._all_weights == [names[0:4], names[4:8], names[8:12], names[12:16]]
    values = np.concatenate([w.to_numpy().reshape(-1) for w in layer._flat_weights])
    bound = 1 / math.sqrt(6)
    assert np.all(np.abs(values) <= bound) and values.std() > bound / 3
    assert all(w.dtype == kfloat32 and w.device == 0 for w in layer._flat_weights)


@both
def test_configuration_attributes(cls):
    layer = cls(3, 5, 2, "relu", False, 0, 1, kfloat64, None)
    assert (layer.backend, layer.mode, layer.n_inputs, layer.hidden_size, layer.concat_size) == (0, "relu", 3, 5, 8)
    assert (layer.batch_first, layer.num_layers, layer.use_bias, layer.num_directions) == (False, 2, 0, 2)
    assert len(layer._flat_weights) == 8 and all(w.dtype == kfloat64 for w in layer._flat_weights)
    assert not any("bias" in n for n in layer._flat_weights_names)


@both
def test_zero_layers_construct_empty(cls):
    layer = cls(3, 5, num_layers=0)
    assert layer._flat_weights_names == layer._all_weights == layer._flat_weights == []
    assert layer.parameters() == []


@both
@pytest.mark.parametrize("nonlinearity", ["Tanh", "sigmoid", None, "RNN_RELU"])
def test_unknown_nonlinearity(cls, nonlinearity):
    with pytest.raises(ValueError) as err:
        cls(3, 5, nonlinearity=nonlinearity)
    assert str(err.value) == "Unknown nonlinearity '%s'" % nonlinearity


class Text(str):
    pass


@both
@pytest.mark.parametrize("name", [5, Text("x"), b"x"])
def test_name_must_be_exactly_a_str(cls, name):
    with pytest.raises(TypeError):
        cls(3, 5, name=name)


@both
def test_name_none_and_directions_by_truth(cls):
    assert cls(3, 5, name=None, bidirectional=1).num_directions == 2
    assert cls(3, 5, bidirectional=0).num_directions == 1


NAMES = [
    ((0, 1, True), ["weight_ih_l0_reverse", "weight_hh_l0_reverse", "bias_ih_l0_reverse", "bias_hh_l0_reverse"]),
    ((1, 0, False), ["weight_ih_l1", "weight_hh_l1"]),
    ((2, 2, False), ["weight_ih_l2", "weight_hh_l2"]),
]


@pytest.mark.parametrize("args, names", NAMES)
def test_reset_params_names(args, names):
    assert reset_params_names(*args) == names


@both
def test_reassigned_weight_replaces_its_flat_entry(cls):
    layer = cls(3, 5)
    flat = layer._flat_weights
    new = Parameter([5, 5], np.ones)
    layer.weight_hh_l0 = new
    assert layer._flat_weights is flat and flat[1] is new and layer._parameters["weight_hh_l0"] is new
    before = list(flat)
    layer.extra = Parameter([2], np.ones)
    assert layer._flat_weights == before


@both
def test_check_init_states(cls):
    layer = cls(4, 6, num_layers=2, bidirectional=True)
    with pytest.raises(ValueError, match="init_states not valid"):
        layer._check_init_states(3, None)
    layer._check_init_states(3, QTensor(np.zeros((4, 3, 6))))
    with pytest.raises(AssertionError):
        layer._check_init_states(3, QTensor(np.zeros((2, 3, 6))))


@both
@pytest.mark.parametrize("mode, low, high", [("relu", 0.0, np.inf), ("tanh", -1.0, 1.0)])
def test_step_shape_and_range(cls, mode, low, high):
    layer = cls(3, 5, nonlinearity=mode)
    for w in layer._flat_weights:
        w.fill_rand_uniform_with_bound_(-3, 3)
    x = QTensor(np.random.default_rng(1).normal(size=(4, 3)).astype(np.float32))
    h = layer.step(x, QTensor(np.ones((4, 5), np.float32)), layer._flat_weights[:4])
    values = h.to_numpy()
    assert h.shape == [4, 5] and values.min() >= low and values.max() <= high


@both
def test_step_without_bias_reads_two_weights(cls):
    layer = cls(3, 5, use_bias=False)
    x, h = np.ones((2, 3), np.float32), np.ones((2, 5), np.float32)
    w_ih, w_hh = layer._flat_weights
    out = layer.step(QTensor(x), QTensor(h), (w_ih, w_hh))
    np.testing.assert_allclose(out.to_numpy(), np.tanh(x @ w_ih.to_numpy() + h @ w_hh.to_numpy()), rtol=1e-6)


def test_step_fails_on_an_unknown_mode():
    layer = RNN(3, 5)
    layer.mode = "gelu"
    with pytest.raises(KeyError):
        layer.step(QTensor(np.ones((1, 3))), QTensor(np.ones((1, 5))), layer._flat_weights)


def test_layers_share_the_activation_objects():
    assert isinstance(rnn._rnn_impls["tanh"], rnn.Tanh) and isinstance(rnn._rnn_impls["relu"], rnn.ReLu)
    calls = []
    original = rnn._rnn_impls["tanh"].forward
    rnn._rnn_impls["tanh"].forward = lambda z: calls.append(z) or original(z)
    try:
        for cls in CLASSES:
            layer = cls(2, 3)
            layer.step(QTensor(np.ones((1, 2))), QTensor(np.ones((1, 3))), layer._flat_weights)
    finally:
        del rnn._rnn_impls["tanh"].forward
    assert len(calls) == 2


@both
def test_reset_parameters_redraws_in_place(cls):
    layer = cls(3, 4)
    flat = list(layer._flat_weights)
    before = [w.to_numpy() for w in flat]
    layer.reset_parameters()
    assert all(a is b for a, b in zip(layer._flat_weights, flat))
    assert not np.array_equal(before[0], flat[0].to_numpy())
    assert all(np.abs(w.to_numpy()).max() <= 0.5 for w in flat)


def test_hidden_size_zero_divides_by_zero():
    # Tensors have no zero extents, so a layer of hidden size 0 is refused while its
    # parameters are made; the bound of the redraw divides by the attribute.
    with pytest.raises(RuntimeError, match="extent"):
        RNN(3, 0)
    layer = RNN(3, 2)
    layer.hidden_size = 0
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        layer.reset_parameters()
    with pytest.raises(ZeroDivisionError):
        reset_zeros(QTensor(np.ones(3)), 0)


def test_reset_zeros_draws_within_the_bound():
    t = QTensor(np.zeros(200))
    assert reset_zeros(t, 4) is None
    values = t.to_numpy()
    assert np.abs(values).max() <= 0.5 and values.std() > 0.1
