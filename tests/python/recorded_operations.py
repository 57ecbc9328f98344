"""A catalogue of calls that record graph nodes: one entry per way the package makes a
node (each tensor function's paths, the classical layers, the losses, the simulator's
engine operations). An entry builds fresh leaf operands on a device and the forward
that reads them, the same values on every build."""
import numpy as np

from zazezad import nn
from zazezad.dtype import kcomplex128, kfloat32, kint64
from zazezad.nn.embedding import Embedding
from zazezad.nn.subpixel import Pixel_Unshuffle, Subpixel
from zazezad.qnn.vqc.gate_matrices import rx_matrix
from zazezad.tensor import QTensor, tensor as T
from zazezad.utils.initializer import set_random_seed
import zazezad.qnn.vqc as V


def _values(shape, seed, low=0.2, high=0.9, kind="f"):
    rng = np.random.default_rng(seed)
    if kind == "c":
        return rng.uniform(low, high, shape) + 1j * rng.uniform(-high, -low, shape)
    return rng.uniform(low, high, shape)


def _leaf(values, device, dtype=None):
    return QTensor(np.asarray(values), device=device, dtype=dtype)


def case(fn, *arrays):
    """``fn`` of leaves holding ``arrays`` (an array, or (array, dtype))."""
    def build(device):
        operands = [_leaf(a[0], device, a[1]) if isinstance(a, tuple) else _leaf(a, device) for a in arrays]
        return operands, lambda: fn(*operands)
    return build


def layer_case(make, *arrays, mode="train"):
    """A layer made by ``make()`` with its parameters set to fixed values, applied to the
    leaves holding ``arrays`` (float32 unless given as (array, dtype)); its parameters
    are operands after them."""
    def build(device):
        layer = make()
        if device:
            layer.toGPU(device)
        layer.train() if mode == "train" else layer.eval()
        params = list(layer.parameters())
        for i, p in enumerate(params):
            p.copy_value_from(QTensor(_values(p.shape, 100 + i, -0.8, 0.8), device=p.device, dtype=p.dtype))
        inputs = [_leaf(a[0], device, a[1]) if isinstance(a, tuple) else _leaf(a, device, kfloat32) for a in arrays]
        return inputs + params, lambda: layer(*inputs)
    return build


def _written(x, w):
    y = x * 2.0
    y[1] = w
    return y


def _seeded_dropout():
    set_random_seed(11)
    return nn.Dropout(0.5)


def _expval(state):
    m = V.SimMachine(2, dtype=kcomplex128)
    m.set_states(state)
    return V.expval(m, [0, 1], [V.PauliZ(), V.PauliZ()])


X = _values((2, 3), 1)
W = _values((2, 3), 2, -0.9, 0.9)
R = _values((3,), 3, -0.9, 0.9)
# Across the bends of the activations
WIDE = _values((2, 3), 12, -4.0, 4.0)
Z = _values((2, 3), 4, kind="c")
MASK = np.array([[True, False, True], [False, False, True]])
SYMMETRIC = np.array([[2.0, 0.5, -0.3], [0.5, 1.0, 0.2], [-0.3, 0.2, 3.0]])
IMAGES = _values((2, 2, 4, 4), 5, -0.9, 0.9)
SEQUENCES = _values((2, 3, 4), 6, -0.9, 0.9)
CLASSES = np.array([[0, 1, 0], [1, 0, 0]])
# Two samples of a two-wire state, and a gate
STATES = _values((2, 2, 2), 3, -0.9, 0.9, "c")
STATES /= np.sqrt((np.abs(STATES) ** 2).reshape(2, -1).sum(1)).reshape(2, 1, 1)
GATE = np.array([[0.6, 0.8j], [0.8j, 0.6]])

OPERATIONS = {
    # elementwise functions of one tensor
    **{name: case(getattr(T, name), X) for name in (
        "exp", "log", "sqrt", "sin", "cos", "tan", "sinh", "cosh", "tanh", "atan", "asin", "acos", "sigmoid",
        "square", "reciprocal", "neg", "sign", "floor", "ceil", "round", "conj", "real", "imag")},
    "abs": case(T.abs, W),
    **{name + " complex": case(getattr(T, name), Z) for name in ("abs", "sign", "conj", "real", "imag", "exp")},
    # arithmetic: same shapes, broadcast, with a number on either side
    "add": case(T.add, X, W),
    "add broadcast": case(T.add, X, R),
    "add a number": case(lambda x: x + 2.0, X),
    "sub": case(T.sub, X, W),
    "sub broadcast": case(T.sub, X, R),
    "sub a number": case(lambda x: x - 2.0, X),
    "a number minus": case(lambda x: 2.0 - x, X),
    "mul": case(T.mul, X, W),
    "mul broadcast": case(T.mul, X, R),
    "mul by a number": case(lambda x: x * 3.0, X),
    "div": case(T.div, X, W),
    "div broadcast": case(T.div, W, X[0]),
    "div by a number": case(lambda x: x / 4.0, X),
    "a number divided": case(lambda x: 2.0 / x, X),
    "pow": case(T.pow, X, W),
    "pow by a number": case(lambda x: x ** 3.0, X),
    "a number to a power": case(lambda x: 2.0 ** x, X),
    "maximum": case(T.maximum, X, W),
    "minimum": case(T.minimum, X, W),
    "where": case(T.where, MASK, X, W),
    "masked_fill": case(lambda x, m: T.masked_fill(x, m, 9.0), X, MASK),
    "clip": case(lambda x: T.clip(x, 0.4, 0.7), X),
    # shapes
    "reshape": case(lambda x: T.reshape(x, [3, 2]), X),
    "squeeze": case(lambda x: T.squeeze(x), X.reshape(2, 1, 3)),
    "squeeze an axis of more": case(lambda x: T.squeeze(x, 0), X),
    "unsqueeze": case(lambda x: T.unsqueeze(x, 1), X),
    "permute": case(lambda x: T.permute(x, [1, 0]), X),
    "swapaxis": case(lambda x: T.swapaxis(x, 0, 1), X),
    "broadcast_to": case(lambda x: T.broadcast_to(x, [2, 2, 3]), X),
    "tile": case(lambda x: T.tile(x, [2, 1]), X),
    "flip": case(lambda x: T.flip(x, [1]), X),
    "cat": case(lambda x, w: T.cat([x, w], 1), X, W),
    "stack": case(lambda x, w: T.stack([x, w], 1), X, W),
    "index_select": case(lambda x: T.index_select(x, 1, [2, 0]), X),
    "index_select repeated": case(lambda x: T.index_select(x, 1, [2, 0, 2]), X),
    "gather": case(lambda x: T.gather(x, 0, [[1, 0, 1], [0, 0, 1]]), X),
    "scatter": case(lambda x, s: T.scatter(x, 0, [[1, 0, 1]], s), X, W[:1]),
    "triu": case(T.triu, X),
    "tril": case(T.tril, X),
    "getitem": case(lambda x: x[:, 1:], X),
    "getitem by a list": case(lambda x: x[:, [2, 0, 2]], X),
    "setitem": case(lambda x, w: _written(x, w), X, W[0]),
    # reductions
    "sums": case(T.sums, X),
    "sums over an axis": case(lambda x: T.sums(x, 1), X),
    "sums over no axis": case(lambda x: T.sums(x, ()), X),
    "mean": case(T.mean, X),
    "mean over an axis": case(lambda x: T.mean(x, 0), X),
    "var": case(T.var, X),
    "std over an axis": case(lambda x: T.std(x, 1), X),
    "max": case(T.max, X),
    "min over an axis": case(lambda x: T.min(x, 1), X),
    "cumsum": case(lambda x: T.cumsum(x, 1), X),
    "softmax": case(lambda x: T.softmax(x, 1), X),
    "log_softmax": case(lambda x: T.log_softmax(x, 1), X),
    "l2_norm": case(T.l2_norm, X),
    "sort": case(lambda x: T.sort(x, 1), X),
    "topk": case(lambda x: T.topk(x, 2, 1), X),
    # products
    "matmul": case(T.matmul, X, W.T),
    "matmul batched": case(T.matmul, SEQUENCES, SEQUENCES.transpose(0, 2, 1)),
    "matmul of four axes": case(T.matmul, SEQUENCES.reshape(1, 2, 3, 4), SEQUENCES.reshape(1, 2, 4, 3)),
    "trace": case(T.trace, SYMMETRIC),
    "diag": case(T.diag, R),
    "eigvalsh": case(T.eigvalsh, SYMMETRIC),
    "kron": case(T.kron, X, W),
    # copies
    "astype": case(lambda x: x.astype(kfloat32), X),
    "clone": case(lambda x: x.clone(), X),
    "to_device": case(lambda x: x.to_device(1000 if x.device == 0 else 0), X),
    "to the same device": case(lambda x: x.to_device(x.device), X),
    # sequences
    "pad_sequence": case(lambda a, b: T.pad_sequence([a, b]), X, W[:1]),
    "pack_padded_sequence": case(lambda x: T.pack_padded_sequence(x, [2, 1]).data, SEQUENCES[:, :2]),
    "pad_packed_sequence": case(lambda x: T.pad_packed_sequence(T.PackedSequence(x, [2, 1], None, None))[0],
                                SEQUENCES[0, :3]),
    # classical layers
    "Linear": layer_case(lambda: nn.Linear(3, 2), X),
    "Conv1D": layer_case(lambda: nn.Conv1D(2, 3, 3), IMAGES[:, :, 0]),
    "Conv2D": layer_case(lambda: nn.Conv2D(2, 3, (3, 3), padding="same"), IMAGES),
    "ConvT2D": layer_case(lambda: nn.ConvT2D(2, 3, (3, 3)), IMAGES),
    "BatchNorm1d": layer_case(lambda: nn.BatchNorm1d(3), _values((4, 3), 7, -0.9, 0.9)),
    "BatchNorm1d evaluated": layer_case(lambda: nn.BatchNorm1d(3), _values((4, 3), 7, -0.9, 0.9), mode="eval"),
    "BatchNorm2d": layer_case(lambda: nn.BatchNorm2d(2), IMAGES),
    "LayerNorm1d": layer_case(lambda: nn.LayerNorm1d(3), _values((4, 3), 8, -0.9, 0.9)),
    "LayerNorm1d without scale": layer_case(lambda: nn.LayerNorm1d(3, affine=False), _values((4, 3), 8, -0.9, 0.9)),
    "LayerNorm2d": layer_case(lambda: nn.LayerNorm2d(32), IMAGES),
    "LayerNormNd": layer_case(lambda: nn.LayerNormNd([4, 4]), IMAGES),
    "MaxPool1D": layer_case(lambda: nn.MaxPool1D(2, 2), IMAGES[:, :, 0]),
    "MaxPool2D": layer_case(lambda: nn.MaxPool2D((2, 2), (2, 2)), IMAGES),
    "AvgPool1D": layer_case(lambda: nn.AvgPool1D(2, 2), IMAGES[:, :, 0]),
    "AvgPool2D": layer_case(lambda: nn.AvgPool2D((2, 2), (2, 2)), IMAGES),
    **{name: layer_case(getattr(nn, name), WIDE) for name in (
        "ReLu", "Tanh", "Sigmoid", "Softplus", "Softsign", "HardSigmoid", "ELU", "LeakyReLu")},
    "Softmax layer": layer_case(nn.Softmax, WIDE),
    "Dropout": layer_case(lambda: _seeded_dropout(), X),
    "Dropout evaluated": layer_case(lambda: nn.Dropout(0.5), X, mode="eval"),
    "Flatten": layer_case(nn.Flatten, IMAGES),
    "Embedding": layer_case(lambda: Embedding(5, 3), (np.array([[4, 0, 2], [1, 3, 1]]), kint64)),
    "Subpixel": layer_case(lambda: Subpixel(2), _values((1, 8, 2, 2), 9)),
    "Pixel_Unshuffle": layer_case(lambda: Pixel_Unshuffle(2), _values((1, 2, 4, 4), 9)),
    # losses: (target, output)
    "MeanSquaredError": case(lambda t, y: nn.MeanSquaredError()(t, y), X, W),
    "CategoricalCrossEntropy": case(lambda t, y: nn.CategoricalCrossEntropy()(t, y), (CLASSES, kint64), X),
    "SoftmaxCrossEntropy": case(lambda t, y: nn.SoftmaxCrossEntropy()(t, y), (CLASSES, kint64), W),
    "BinaryCrossEntropy": case(lambda t, y: nn.BinaryCrossEntropy()(t, y), CLASSES * 1.0, X),
    "NLL_Loss": case(lambda t, y: nn.NLL_Loss()(t, y), (np.array([1, 0]), kint64), W - 2.0),
    "CrossEntropyLoss": case(lambda t, y: nn.CrossEntropyLoss()(t, y), (np.array([1, 2]), kint64), W),
    # the simulator's engine operations
    "rx_matrix": case(lambda a: rx_matrix(a), R.reshape(3, 1)),
    "rx_matrix of one angle": case(lambda a: rx_matrix(a), R[:1]),
    "apply_unitary_bmm": case(lambda s, m: V.apply_unitary_bmm(s, m, [1]), STATES, GATE),
    "probs": case(lambda s: V.probs(s, 2, [1, 0]), STATES),
    "marginal_prob": case(lambda p: V.marginal_prob(p, 2, [1]), _values((2, 4), 10)),
    "expval": case(_expval, STATES),
    "density_matrix": case(lambda s: V.VQC_DensityMatrixFromQstate(s, [1]), STATES),
}


