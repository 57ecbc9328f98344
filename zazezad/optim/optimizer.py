"""Base class of the package optimizers."""
from itertools import islice

from zazezad.dtype import kcomplex64, kcomplex128
from zazezad.tensor.tensor import QTensor, zeros_like

__all__ = ["Optimizer"]


class Optimizer:
    """Holds the parameters and the learning rate; subclasses implement ``_step``.

    ``params`` may be any iterable of tensors (walked once, duplicates dropped) or a
    single tensor."""

    def __init__(self, params, lr=0.01):
        owner = type(self).__name__
        if isinstance(params, QTensor):
            params = [params]
        try:
            params = iter(params)
        except TypeError:
            raise TypeError("%s: params should be a tensor or an iterable of tensors (model.parameters()), got %s"
                            % (owner, type(params).__name__)) from None
        unique = []
        seen = set()
        for position, p in enumerate(params):
            # Refused here, not at the first step, which would fail on a missing grad.
            if not isinstance(p, QTensor):
                raise TypeError("%s: params should hold tensors, entry %d is %s"
                                % (owner, position, type(p).__name__))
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

    def _checked_grads(self, step_name, states=None, real_only=None):
        """The gradients of the parameters a step updates, once every one of them is known
        to be there and on its parameter's device, so that a refused step changes nothing.

        ``states``: the state lists of a running optimizer (None before its first step); the
        step walks only as many parameters as the shortest list holds. ``real_only``: the
        refusal text for a complex parameter, for rules that serve real ones only."""
        count = len(self.params) if states is None else min([len(self.params)] + [len(s) for s in states])
        grads = []
        for i, p in enumerate(islice(self.params, count)):
            g = p.grad
            if g is None:
                raise AttributeError("parameter %d of the optimizer has no grad: run the backward "
                                     "pass (or set its grad) before the step" % i)
            if real_only is not None and p.dtype in (kcomplex64, kcomplex128):
                raise RuntimeError("Kelto runtimeError: " + real_only)
            tensors = [g] + ([] if states is None else [s[i] for s in states])
            for t in tensors:
                if t.device != p.device:
                    raise RuntimeError("Kelto runtimeError: Not same device of inputs for '%s'.  "
                                       "(parameter %d is on device %d, its gradient or state on device %d)"
                                       % (step_name, i, p.device, t.device))
            grads.append(g)
        return grads
