"""One layer object applied twice in one graph: each call's gradients are those of two
independent copies of the layer holding the same values, each copy called once."""
import numpy as np
import pytest

from zazezad import nn
from zazezad.nn.attention_layers import Self_Conv_Attention
from zazezad.nn.embedding import Embedding
from zazezad.nn.lipschitz_wrap import Lipschitz_Wrap
from zazezad.nn.rnn import RNN, Dynamic_RNN
from zazezad.nn.subpixel import Subpixel, Pixel_Unshuffle
from zazezad.tensor import QTensor, tensor as T


def _packed_rnn(layer, x):
    """Dynamic_RNN over a padded batch packed with descending lengths."""
    lengths = list(range(x.shape[1], x.shape[1] - x.shape[0], -1))
    out, h = layer(T.pack_padded_sequence(x, lengths, batch_first=True))
    return out.data, h


def _indices(*shape):
    return lambda rng: rng.integers(0, 6, size=shape).astype(np.int64)


def _floats(*shape):
    return lambda rng: rng.standard_normal(shape).astype(np.float32)


# (id, layer maker, input of the first call, inputs of the second call (same shape and,
# where the layer accepts one, another shape)[, how a call applies the layer])
_CASES = [
    ("Linear", lambda: nn.Linear(4, 3), _floats(2, 4), [_floats(2, 4), _floats(5, 2, 4)]),
    ("Conv2D", lambda: nn.Conv2D(2, 3, (2, 2)), _floats(2, 2, 5, 5), [_floats(2, 2, 5, 5), _floats(1, 2, 6, 4)]),
    ("Conv2D-padded-strided", lambda: nn.Conv2D(2, 4, (3, 3), stride=(2, 2), padding=(1, 1), group=2),
     _floats(2, 2, 5, 5), [_floats(2, 2, 5, 5), _floats(1, 2, 7, 4)]),
    ("Conv2D-same", lambda: nn.Conv2D(2, 3, (3, 3), padding="same"),
     _floats(1, 2, 4, 4), [_floats(1, 2, 4, 4), _floats(2, 2, 3, 5)]),
    ("Conv1D", lambda: nn.Conv1D(2, 3, 2), _floats(2, 2, 6), [_floats(2, 2, 6), _floats(1, 2, 9)]),
    ("ConvT2D", lambda: nn.ConvT2D(2, 3, (2, 2)), _floats(2, 2, 3, 3), [_floats(2, 2, 3, 3), _floats(1, 2, 4, 5)]),
    ("MaxPool2D", lambda: nn.MaxPool2D([2, 2], [2, 2]), _floats(2, 2, 4, 4),
     [_floats(2, 2, 4, 4), _floats(1, 2, 6, 4)]),
    ("MaxPool2D-padded", lambda: nn.MaxPool2D([3, 3], [1, 1], padding=[1, 1]), _floats(1, 2, 3, 3),
     [_floats(1, 2, 3, 3), _floats(2, 1, 4, 2)]),
    ("AvgPool2D", lambda: nn.AvgPool2D([2, 2], [2, 2]), _floats(2, 2, 4, 4),
     [_floats(2, 2, 4, 4), _floats(1, 2, 6, 4)]),
    ("AvgPool2D-same", lambda: nn.AvgPool2D([2, 2], [2, 2], padding="same"), _floats(1, 2, 4, 4),
     [_floats(1, 2, 4, 4), _floats(2, 1, 6, 2)]),
    ("MaxPool1D", lambda: nn.MaxPool1D([2], [2]), _floats(2, 2, 6), [_floats(2, 2, 6), _floats(1, 3, 8)]),
    ("AvgPool1D", lambda: nn.AvgPool1D([2], [2]), _floats(2, 2, 6), [_floats(2, 2, 6), _floats(1, 3, 8)]),
    ("BatchNorm1d", lambda: nn.BatchNorm1d(3), _floats(4, 3), [_floats(4, 3), _floats(5, 3, 2)]),
    ("BatchNorm1d-eval", lambda: nn.BatchNorm1d(3).eval(), _floats(4, 3), [_floats(4, 3), _floats(5, 3, 2)]),
    ("BatchNorm2d", lambda: nn.BatchNorm2d(2), _floats(3, 2, 2, 2), [_floats(3, 2, 2, 2), _floats(2, 2, 3, 1)]),
    ("BatchNorm2d-eval", lambda: nn.BatchNorm2d(2).eval(), _floats(3, 2, 2, 2),
     [_floats(3, 2, 2, 2), _floats(2, 2, 3, 1)]),
    ("LayerNorm1d", lambda: nn.LayerNorm1d(4), _floats(3, 4), [_floats(3, 4), _floats(2, 3, 4)]),
    ("LayerNorm2d", lambda: nn.LayerNorm2d(12), _floats(2, 3, 2, 2), [_floats(2, 3, 2, 2), _floats(3, 2, 3, 2)]),
    ("LayerNormNd", lambda: nn.LayerNormNd([2, 3]), _floats(4, 2, 3), [_floats(4, 2, 3), _floats(2, 5, 2, 3)]),
    ("LayerNormNd-no-affine", lambda: nn.LayerNormNd([3], affine=False), _floats(4, 3),
     [_floats(4, 3), _floats(2, 2, 3)]),
    ("Embedding", lambda: Embedding(6, 3), _indices(2), [_indices(2), _indices(2, 3)]),
    ("RNN", lambda: RNN(3, 4), _floats(2, 5, 3), [_floats(2, 5, 3), _floats(3, 2, 3)]),
    ("RNN-bidirectional-stacked", lambda: RNN(3, 2, num_layers=2, nonlinearity="relu", bidirectional=True),
     _floats(2, 3, 3), [_floats(2, 3, 3), _floats(1, 4, 3)]),
    ("Dynamic_RNN", lambda: Dynamic_RNN(3, 4, bidirectional=True), _floats(3, 4, 3),
     [_floats(3, 4, 3), _floats(2, 3, 3)], _packed_rnn),
    ("Self_Conv_Attention", lambda: Self_Conv_Attention(2, 3), _floats(2, 2, 3, 3),
     [_floats(2, 2, 3, 3), _floats(1, 2, 2, 4)]),
    ("Softmax", lambda: nn.Softmax(), _floats(2, 3), [_floats(2, 3), _floats(4, 2, 5)]),
    ("Softmax-axis", lambda: nn.Softmax(axis=1), _floats(2, 3), [_floats(2, 3), _floats(4, 2, 5)]),
    ("Dropout-eval", lambda: nn.Dropout(0.5).eval(), _floats(2, 3), [_floats(2, 3), _floats(3, 1, 2)]),
    ("Flatten", lambda: nn.Flatten(), _floats(2, 3, 4), [_floats(2, 3, 4), _floats(2, 5)]),
    ("Subpixel", lambda: Subpixel(2), _floats(1, 8, 2, 2), [_floats(1, 8, 2, 2), _floats(2, 1, 4, 3, 3)]),
    ("Pixel_Unshuffle", lambda: Pixel_Unshuffle(2), _floats(1, 2, 4, 4),
     [_floats(1, 2, 4, 4), _floats(2, 1, 2, 6, 2)]),
    ("Lipschitz_Wrap-Linear", lambda: Lipschitz_Wrap(nn.Linear(4, 3)), _floats(2, 4),
     [_floats(2, 4), _floats(3, 4)]),
    ("Lipschitz_Wrap-Conv2D", lambda: Lipschitz_Wrap(nn.Conv2D(2, 3, (2, 2))), _floats(1, 2, 3, 3),
     [_floats(1, 2, 3, 3), _floats(2, 2, 4, 3)]),
] + [(cls.__name__, cls, _floats(2, 3), [_floats(2, 3), _floats(4, 1, 5)])
     for cls in (nn.ReLu, nn.Tanh, nn.Sigmoid, nn.LeakyReLu, nn.Softplus, nn.Softsign, nn.HardSigmoid, nn.ELU)]


def _table():
    for case in _CASES:
        name, make, first, seconds = case[:4]
        call = case[4] if len(case) > 4 else (lambda layer, x: layer(x))
        for second, shape_kind in zip(seconds, ("same-shape", "other-shape")):
            for in_loss in ((0, 1), (0,), (1,)):
                loss_kind = {(0, 1): "both", (0,): "first", (1,): "second"}[in_loss]
                yield pytest.param(make, call, (first, second), in_loss,
                                   id="-".join((name, shape_kind, loss_kind)))


def _random_state(layer, rng):
    """Values for every parameter and buffer of ``layer``: random, variances positive."""
    state = {}
    for key, t in layer.state_dict().items():
        values = rng.standard_normal(t.shape).astype(np.float32)
        state[key] = np.abs(values) + 0.5 if key.endswith("var") else values
    return state


def _loaded(layer, state, device):
    layer.load_state_dict({k: QTensor(v) for k, v in state.items()})
    return layer.toGPU(device) if device else layer


def _outputs(result):
    return list(result) if isinstance(result, (tuple, list)) else [result]


def _input(values, device):
    grad = values.dtype.kind == "f"
    return QTensor(values, requires_grad=grad, device=device)


def _weighted_sum(outputs, rng):
    """A loss whose gradient differs per output element (a plain sum would give a
    softmax or normalisation no gradient to pass back)."""
    total = None
    for y in outputs:
        c = QTensor(rng.standard_normal(y.shape), dtype=y.dtype, device=y.device)
        term = T.sums(y * c)
        total = term if total is None else total + term
    return total


def _grad(t):
    return None if t.grad is None else t.grad.to_numpy()


def _assert_close(got, expected, what):
    if expected is None:
        assert got is None or not np.any(got), what
        return
    assert got is not None, what
    np.testing.assert_allclose(got, expected, rtol=2e-5, atol=2e-5, err_msg=what)


@pytest.mark.parametrize("make, call, makers, in_loss", _table())
def test_each_call_gets_its_own_gradient(make, call, makers, in_loss, device):
    rng = np.random.default_rng(7)
    values = [m(rng) for m in makers]
    shared = make()
    states = []
    xs, outs = [], []
    _loaded(shared, _random_state(shared, rng), device)
    for v in values:
        # The values the layer holds as this call starts (power-iteration vectors move).
        states.append({k: t.to_numpy() for k, t in shared.state_dict().items()})
        xs.append(_input(v, device))
        outs.append(_outputs(call(shared, xs[-1])))
    _weighted_sum([y for i in in_loss for y in outs[i]], np.random.default_rng(11)).backward()

    copies, copy_xs, copy_outs = [], [], []
    for v, state in zip(values, states):
        copies.append(_loaded(make(), state, device))
        copy_xs.append(_input(v, device))
        copy_outs.append(_outputs(call(copies[-1], copy_xs[-1])))
    _weighted_sum([y for i in in_loss for y in copy_outs[i]], np.random.default_rng(11)).backward()

    for i, (x, cx) in enumerate(zip(xs, copy_xs)):
        _assert_close(_grad(x), _grad(cx), "input gradient of call %d" % i)
    copy_params = [dict(c.named_parameters()) for c in copies]
    for key, p in shared.named_parameters():
        parts = [_grad(params[key]) for i, params in enumerate(copy_params) if i in in_loss]
        parts = [g for g in parts if g is not None]
        _assert_close(_grad(p), sum(parts) if parts else None, "gradient of %s" % key)
