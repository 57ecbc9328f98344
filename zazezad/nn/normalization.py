"""Batch and layer normalisation over the engine's normalisation layers."""
from zazezad import _core
from zazezad.tensor import _native
from zazezad.tensor._op import tensor_arg
from zazezad.tensor.tensor import QTensor
from zazezad.utils.initializer import ones, zeros
from .module import Module
from .parameter import Parameter
from ._layer import normalization_result

__all__ = ["BatchNorm1d", "BatchNorm2d", "LayerNorm1d", "LayerNorm2d", "LayerNormNd"]

_kelto = _core.kelto
_ALL_NODES = (0, 1, 2)


class _BatchNorm(Module):
    """Per-channel normalisation of [N, C, ...]: batch statistics while training (the
    running statistics follow them), the running statistics in evaluation.

    ``momentum`` is the weight of the old running value in each update."""

    opname = ""
    ranks = ()

    def __init__(self, channel_num, momentum=0.99, epsilon=1e-5, beta_initializer=zeros,
                 gamma_initializer=ones, dtype=None, name=""):
        super().__init__(name)
        self.channel_num = channel_num
        self.momentum = momentum
        self.epsilon = epsilon
        self.gamma = Parameter([channel_num], gamma_initializer, dtype=dtype)
        self.beta = Parameter([channel_num], beta_initializer, dtype=dtype)
        dtype = _native.default_float(dtype)
        self.register_buffer("running_mean", QTensor(_native.full([channel_num], 0, dtype)))
        self.register_buffer("running_var", QTensor(_native.full([channel_num], 1, dtype)))
        self._layer = _kelto._BatchNormalization(True, momentum, epsilon)

    def forward(self, x):
        x = tensor_arg(x)
        if x.ndim not in self.ranks:
            raise ValueError("%s takes inputs of %s axes, got shape %s"
                             % (type(self).__name__, " or ".join(map(str, self.ranks)), x.shape))
        layer, training = self._layer, self.training
        w, b = self.gamma.data, self.beta.data
        # [N, C, L] runs as [N, C, L, 1]: the native layer would otherwise remember the
        # rank of its latest call, which a backward of an earlier call must not depend on.
        shape = x.shape
        view = shape + [1] if len(shape) == 3 else shape
        xv = x.data.reshape(view)
        y = layer._forward(w, b, xv, training, self.running_mean.data, self.running_var.data)
        # This call's normalised input and deviations; the layer keeps only the latest.
        cache = layer._get_fwd_cache()

        def gradients(g):
            g = g.reshape(view)
            if training:
                # All three nodes each time, so every computation starts afresh.
                grads = [layer._backward(w, b, xv, g, cache, node) for node in _ALL_NODES]
            else:
                grads = _frozen_statistics_gradients(g, w, cache)
            return [grads[0].reshape(shape)] + grads[1:]

        # The statistics and normalised input are this call's own: of the tensors a caller
        # may write, only the input gradient reads one, the scale.
        return normalization_result(y.reshape(shape), x, self.gamma, self.beta,
                                    [self.running_mean, self.running_var], gradients, ((w,), (), ()),
                                    self.opname, {"epsilon": self.epsilon})


def _frozen_statistics_gradients(g, gamma, cache):
    """Gradients of y = x_hat * gamma + beta with x_hat = (x - mean) / sigma for fixed
    (running) mean and sigma: only the scale reaches the input."""
    x_hat, sigma = cache
    channel_view = [1, gamma.shape[0]] + [1] * (g.ndim - 2)
    dx = _native.binary("mult", g, gamma.div(sigma).reshape(channel_view))
    dgamma = _native.reduce_to(g.mult(x_hat.reshape(g.shape)), channel_view).reshape(gamma.shape)
    dbeta = _native.reduce_to(g, channel_view).reshape(gamma.shape)
    return [dx, dgamma, dbeta]


class BatchNorm1d(_BatchNorm):
    """Batch normalisation of [N, C] or [N, C, L]."""
    opname, ranks = "BatchNorm1d", (2, 3)


class BatchNorm2d(_BatchNorm):
    """Batch normalisation of [N, C, H, W]."""
    opname, ranks = "BatchNorm2d", (4,)


class _LayerNorm(Module):
    """Per-sample normalisation over trailing feature axes, then, when ``affine``, an
    elementwise scale ``gamma`` and shift ``beta`` (initially ones and zeros)."""

    opname = ""

    def __init__(self, param_shape, epsilon, affine, dtype, name):
        super().__init__(name)
        self.param_shape = list(param_shape)
        self.epsilon = epsilon
        self.affine = affine
        if affine:
            self.gamma = Parameter(self.param_shape, ones, dtype=dtype)
            self.beta = Parameter(self.param_shape, zeros, dtype=dtype)
        else:
            self.gamma = self.beta = None
        self._layer = _kelto._LayerNormalization(affine, epsilon)

    def _norm_shape(self, x):
        """The normalised trailing shape of ``x``, or ValueError."""
        raise NotImplementedError

    def forward(self, x):
        x = tensor_arg(x)
        norm_shape = self._norm_shape(x)
        layer = self._layer
        if self.affine:
            w, b = self.gamma.data, self.beta.data
        else:
            w, b = _native.full(self.param_shape, 1, x.dtype, x.device), None
        xd = x.data
        y = layer._forward(w, b, xd, True)

        def gradients(g):
            # The layer keeps the statistics of its latest call only: recompute this
            # call's before asking for its gradients.
            layer._forward(w, b, xd, True)
            return [layer._backward(w, b, xd, g, node) for node in _ALL_NODES]

        attrs = {"norm_shape": norm_shape, "epsilon": self.epsilon, "affine": self.affine}
        # The statistics are computed again from the input; the scale's gradient reads the
        # input alone and the shift's neither.
        reads = ((xd, w), (xd,), ())
        return normalization_result(y, x, self.gamma, self.beta, [], gradients, reads, self.opname, attrs)


def _require_trailing(x, trailing, layer):
    if x.ndim <= len(trailing) or x.shape[x.ndim - len(trailing):] != list(trailing):
        raise ValueError("%s normalises trailing axes %s, got an input of shape %s"
                         % (layer, list(trailing), x.shape))


class LayerNorm1d(_LayerNorm):
    """Layer normalisation of [..., norm_size] over the last axis."""

    opname = "LayerNorm1d"

    def __init__(self, norm_size, epsilon=1e-5, affine=True, dtype=None, name=""):
        self.norm_size = norm_size
        super().__init__([norm_size], epsilon, affine, dtype, name)

    def _norm_shape(self, x):
        _require_trailing(x, [self.norm_size], "LayerNorm1d")
        return [self.norm_size]


class LayerNorm2d(_LayerNorm):
    """Layer normalisation of [N, C, H, W] over C, H and W; ``norm_size`` is C * H * W
    and the scale and shift are 1-D of that size."""

    opname = "LayerNorm2d"

    def __init__(self, norm_size, epsilon=1e-5, affine=True, dtype=None, name=""):
        self.norm_size = norm_size
        super().__init__([norm_size], epsilon, affine, dtype, name)

    def _norm_shape(self, x):
        if x.ndim != 4 or x.size != x.shape[0] * self.norm_size:
            raise ValueError("LayerNorm2d of %d features takes [N, C, H, W] with C * H * W == %d, "
                             "got shape %s" % (self.norm_size, self.norm_size, x.shape))
        return x.shape[1:]


class LayerNormNd(_LayerNorm):
    """Layer normalisation over trailing axes of ``normalized_shape``; the scale and
    shift have that shape."""

    opname = "LayerNormNd"

    def __init__(self, normalized_shape, epsilon=1e-5, affine=True, dtype=None, name=""):
        shape = [normalized_shape] if isinstance(normalized_shape, int) else list(normalized_shape)
        super().__init__(shape, epsilon, affine, dtype, name)

    def _norm_shape(self, x):
        _require_trailing(x, self.param_shape, "LayerNormNd")
        return list(self.param_shape)
