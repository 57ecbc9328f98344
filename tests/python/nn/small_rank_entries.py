"""Every loss and layer entry point of zazezad.nn called with 0-d and 1-d inputs,
run by test_small_rank_inputs.py in a child process (a crash there ends only the
child). Run as ``python small_rank_entries.py DEVICE NAME...``: for each case it
prints the case's name, then one JSON line: the refusal's type and message, or
the result with what NumPy gives for it and the shape of the input's gradient."""
import json
import sys

import numpy as np

from zazezad import _core, nn
from zazezad.nn.attention_layers import Self_Conv_Attention
from zazezad.nn.embedding import Embedding
from zazezad.nn.lipschitz_wrap import Lipschitz_Wrap
from zazezad.nn.rnn import RNN, Dynamic_RNN
from zazezad.nn.subpixel import Pixel_Unshuffle, Subpixel
from zazezad.tensor import QTensor, tensor as T

RANKS = (0, 1)


def floats(rank, value=0.5):
    return np.full((1,) * rank, value, np.float64) if rank else np.array(value)


def labels(rank):
    return np.ones((1,) * rank, np.int64) if rank else np.array(1)


def scores(rank):
    """A row of three class scores, or one."""
    return np.array([0.5, -1.0, 2.0]) if rank else np.array(0.5)


def one_hot(rank):
    return np.array([0, 1, 0], np.int64) if rank else np.array(1)


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def _weights(layer):
    return [p.to_numpy() for p in layer.parameters()]


# name: (make the layer, NumPy of the layer and its input, or None where the rank
# is refused, per rank). Each layer gets one-feature inputs of the rank, float64.
LAYERS = {
    "Linear": (lambda: nn.Linear(1, 2, dtype=7), [None, lambda m, x: x @ _weights(m)[0] + _weights(m)[1]]),
    "Conv1D": (lambda: nn.Conv1D(1, 1, 1, dtype=7), [None, None]),
    "Conv2D": (lambda: nn.Conv2D(1, 1, 1, dtype=7), [None, None]),
    "ConvT2D": (lambda: nn.ConvT2D(1, 1, 1, dtype=7), [None, None]),
    "MaxPool1D": (lambda: nn.MaxPool1D([1], [1]), [None, None]),
    "AvgPool1D": (lambda: nn.AvgPool1D([1], [1]), [None, None]),
    "MaxPool2D": (lambda: nn.MaxPool2D([1, 1], [1, 1]), [None, None]),
    "AvgPool2D": (lambda: nn.AvgPool2D([1, 1], [1, 1]), [None, None]),
    "BatchNorm1d": (lambda: nn.BatchNorm1d(1, dtype=7), [None, None]),
    "BatchNorm2d": (lambda: nn.BatchNorm2d(1, dtype=7), [None, None]),
    "LayerNorm1d": (lambda: nn.LayerNorm1d(1, dtype=7), [None, None]),
    "LayerNorm2d": (lambda: nn.LayerNorm2d(1, dtype=7), [None, None]),
    "LayerNormNd": (lambda: nn.LayerNormNd([1], dtype=7), [None, None]),
    "Dropout": (lambda: nn.Dropout(1.0), [lambda m, x: 0 * x] * 2),
    "Flatten": (nn.Flatten, [None, None]),
    "ReLu": (nn.ReLu, [lambda m, x: np.maximum(x, 0)] * 2),
    "Tanh": (nn.Tanh, [lambda m, x: np.tanh(x)] * 2),
    "Sigmoid": (nn.Sigmoid, [lambda m, x: sigmoid(x)] * 2),
    "Softplus": (nn.Softplus, [lambda m, x: np.log1p(np.exp(x))] * 2),
    "Softsign": (nn.Softsign, [lambda m, x: x / (1 + np.abs(x))] * 2),
    "HardSigmoid": (nn.HardSigmoid, [lambda m, x: np.clip(x / 6 + 0.5, 0, 1)] * 2),
    "LeakyReLu": (nn.LeakyReLu, [lambda m, x: np.where(x > 0, x, 0.01 * x)] * 2),
    "ELU": (nn.ELU, [lambda m, x: np.where(x > 0, x, np.expm1(x))] * 2),
    "Softmax": (nn.Softmax, [None, lambda m, x: np.ones_like(x)]),
    "Embedding": (lambda: Embedding(3, 2, dtype=7), [lambda m, i: _weights(m)[0][np.atleast_1d(i)]] * 2),
    "RNN": (lambda: RNN(1, 2, dtype=7), [None, None]),
    "Dynamic_RNN": (lambda: Dynamic_RNN(1, 2, dtype=7), [None, None]),
    "Self_Conv_Attention": (lambda: Self_Conv_Attention(1, 1), [None, None]),
    "Subpixel": (lambda: Subpixel(1), [None, None]),
    "Pixel_Unshuffle": (lambda: Pixel_Unshuffle(1), [None, None]),
    "Lipschitz_Wrap": (lambda: Lipschitz_Wrap(nn.Linear(1, 2, dtype=7)),
                       [None, lambda m, x: x @ m.module.weights.to_numpy() + m.module.bias.to_numpy()]),
}


def log_softmax_last(y):
    return y - y.max(-1, keepdims=True) - np.log(np.exp(y - y.max(-1, keepdims=True)).sum(-1, keepdims=True))


def softmax_cross_entropy(t, y):
    # Summed over the classes and divided by the first extent.
    return -(t * log_softmax_last(y)).sum() / y.shape[0]


# name: (make the loss, the target of a rank, the output of a rank, NumPy of the
# loss of (target, output), or None where the rank is refused, per rank).
LOSSES = {
    "MeanSquaredError": (nn.MeanSquaredError, floats, lambda r: floats(r, 0.25),
                         [lambda t, y: np.mean((t - y) ** 2)] * 2),
    "BinaryCrossEntropy": (nn.BinaryCrossEntropy, lambda r: floats(r, 1.0), lambda r: floats(r, 0.25),
                           [lambda t, y: -np.mean(t * np.log(y) + (1 - t) * np.log(1 - y))] * 2),
    "CategoricalCrossEntropy": (nn.CategoricalCrossEntropy, one_hot, scores, [None, softmax_cross_entropy]),
    "SoftmaxCrossEntropy": (nn.SoftmaxCrossEntropy, one_hot, scores, [None, softmax_cross_entropy]),
    "NLL_Loss": (nn.NLL_Loss, lambda r: labels(r) * 0, floats, [None, None]),
    "CrossEntropyLoss": (nn.CrossEntropyLoss, lambda r: labels(r) * 0, floats, [None, None]),
}
# The one-operand losses.
OUTPUT_LOSSES = {
    "fidelityLoss": (nn.fidelityLoss, [lambda y: np.mean(1 / y)] * 2),
    "qgrnnLoss": (nn.qgrnnLoss, [lambda y: -np.sum(y)] * 2),
}
# The engine's own losses, called directly: (name for getLoss, target, output,
# NumPy, per rank).
NATIVE_LOSSES = {
    "native sce": ("sce", one_hot, scores, [None, softmax_cross_entropy]),
    "native nll_loss": ("nll_loss", lambda r: labels(r) * 0, floats, [None, None]),
    "native mse": ("mse", floats, lambda r: floats(r, 0.25), [lambda t, y: np.mean((t - y) ** 2)] * 2),
    "native bce": ("bce", lambda r: floats(r, 1.0), lambda r: floats(r, 0.25),
                   [lambda t, y: -np.mean(t * np.log(y) + (1 - t) * np.log(1 - y))] * 2),
}


def cases():
    """Every case: its name and whether a refusal is what it should give."""
    table = [(name, references) for name, (_, references) in LAYERS.items()]
    table += [(name, entry[-1]) for name, entry in LOSSES.items()]
    table += [(name, references) for name, (_, references) in OUTPUT_LOSSES.items()]
    table += [(name, entry[-1]) for name, entry in NATIVE_LOSSES.items()]
    return [("%s rank %d" % (name, rank), references[rank] is None) for name, references in table for rank in RANKS]


def run(name, rank, device):
    """The result, a function giving its NumPy reference (None where the case should
    refuse), the input's gradient shape and the input's shape."""
    if name in LAYERS:
        make, references = LAYERS[name]
        x = labels(rank) if name == "Embedding" else floats(rank)
        q = QTensor(x, device=device, requires_grad=name != "Embedding")
        layer = make()
        if device:
            layer.toGPU(device)
        out = layer(q)
        out = out[0] if isinstance(out, tuple) else out
        T.sums(out).backward()
        grad = None if q.grad is None else q.grad.shape
        return out.to_numpy(), references[rank] and (lambda: references[rank](layer, x)), grad, list(x.shape)
    if name in LOSSES:
        make, target, output, references = LOSSES[name]
        t, y = target(rank), output(rank)
        q = QTensor(y, device=device, requires_grad=True)
        out = make()(QTensor(t, device=device), q)
        out.backward()
        return out.to_numpy(), references[rank] and (lambda: references[rank](t, y)), q.grad.shape, list(y.shape)
    if name in OUTPUT_LOSSES:
        make, references = OUTPUT_LOSSES[name]
        y = floats(rank)
        q = QTensor(y, device=device, requires_grad=True)
        out = make()(q)
        out.backward()
        return out.to_numpy(), references[rank] and (lambda: references[rank](y)), q.grad.shape, list(y.shape)
    native_name, target, output, references = NATIVE_LOSSES[name]
    t, y = target(rank), output(rank)
    loss = _core.kelto.getLoss(native_name)
    nt, ny = QTensor(t, device=device).data, QTensor(y, device=device).data
    out = QTensor(loss._forward(nt, ny))
    grad = loss._backward(nt, ny, QTensor(np.array(1.0), device=device).data)
    return out.to_numpy(), references[rank] and (lambda: references[rank](t, y)), list(grad.shape), list(y.shape)


def main():
    device = int(sys.argv[1])
    for case in sys.argv[2:]:
        print(case, flush=True)
        name, rank = case.rsplit(" rank ", 1)
        try:
            got, reference, grad, shape = run(name, int(rank), device)
        except Exception as e:  # the refusal the test looks at
            print(json.dumps({"refused": type(e).__name__, "message": str(e)}), flush=True)
            continue
        want = None if reference is None else np.asarray(reference(), np.float64).ravel().tolist()
        report = {"got": np.asarray(got, np.float64).ravel().tolist(), "want": want, "grad": grad, "shape": shape}
        print(json.dumps(report), flush=True)


if __name__ == "__main__":
    main()
