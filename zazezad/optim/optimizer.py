"""Base class of the package optimizers."""
from zazezad.tensor.tensor import QTensor, zeros_like

__all__ = ["Optimizer"]


class Optimizer:
    """Holds the parameters and the learning rate; subclasses implement ``_step``.

    ``params`` may be any iterable of tensors (walked once, duplicates dropped) or a
    single tensor."""

    def __init__(self, params, lr=0.01):
        if isinstance(params, QTensor):
            params = [params]
        unique = []
        seen = set()
        for p in params:
            if id(p) not in seen:
                seen.add(id(p))
                unique.append(p)
        self.params = unique
        self.lr = lr

    def zero_grad(self):
        """Every gradient becomes zeros in place (a missing one a new zero tensor)."""
        for p in self.params:
            if p.grad is None:
                p.grad = zeros_like(p)
            else:
                p.grad.data.fill_(0)

    def step(self):
        self._step()

    def _step(self):
        raise NotImplementedError
