"""Dropout: zeroes elements at random while training, the identity in evaluation."""
from zazezad import _core
from zazezad.tensor import _native
from zazezad.tensor._op import result, tensor_arg
from zazezad.tensor.tensor import astype
from .module import Module

__all__ = ["Dropout"]


def _keep_mask(shape, rate, dtype, device):
    """1 / (1 - rate) where an element is kept, 0 where it is dropped; drawn on the host
    from the engine's seeded generator, then moved to ``device``."""
    real = _native.real_partner(dtype)
    draws = _core.Tensor.randu(list(shape), 0.0, 1.0, 0, real)
    kept = _native.binary("greater_equal", draws, _native.constant(rate, real)).astype(dtype)
    if rate < 1:
        kept = _native.scale(kept, 1.0 / (1.0 - rate))
    if kept.shape != list(shape):  # a 0-d input: the rate, a one-element tensor, broadcast the draws to [1]
        kept = kept.reshape(list(shape))
    return _native.to_device(kept, device)


class Dropout(Module):
    """Each element is dropped with probability ``dropout_rate`` in training mode and
    the kept ones are scaled by 1 / (1 - dropout_rate), so the expected value is kept."""

    def __init__(self, dropout_rate=0.5, name=""):
        super().__init__(name)
        if not 0 <= dropout_rate <= 1:
            raise ValueError("dropout_rate should be in [0, 1], got %r" % (dropout_rate,))
        self.dropout_rate = dropout_rate

    def forward(self, x):
        x = tensor_arg(x)
        attrs = {"ratio": self.dropout_rate, "training_mode": self.training}
        if not self.training or self.dropout_rate == 0:
            return result(x.data.clone(), [(x, lambda g: g, ())], "Dropout", attrs)
        if not _native.is_floating(x.dtype):
            x = astype(x, _native.default_float())
        mask = _keep_mask(x.shape, self.dropout_rate, x.dtype, x.device)
        return result(x.data.mult(mask), [(x, lambda g: g.mult(mask), ())], "Dropout", attrs)
