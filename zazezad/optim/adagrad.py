"""
Adagrad
"""
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import tensor as fn
from zazezad import _core

kelto_core = _core.kelto


class Adagrad(Optimizer):
    """
    Adagrad: adaptive subgradient methods (Duchi, Hazan and Singer, 2011;
    glossary: https://developers.google.com/machine-learning/glossary#AdaGrad).

    :param params: the parameters of the model to optimize
    :param lr: learning rate, default 0.01
    :param epsilon: term added under the square root of the denominator to improve numerical
        stability: a step moves a parameter by lr * g / sqrt(G + epsilon), G the sum of the
        squared gradients so far; default 1e-8
    :return: an Adagrad optimizer

    Example::

        import numpy as np
        from zazezad.optim import adagrad
        from zazezad.tensor import QTensor
        param = QTensor(np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64))
        param.grad = QTensor(np.arange(24).reshape([1, 2, 3, 4]), dtype=param.dtype)
        params = [param]
        opti = adagrad.Adagrad(params)
        for _ in range(2):
            opti.step()
    """

    def __init__(self, params, lr=0.01, epsilon=1e-8):
        super().__init__(params, lr=lr)
        self.epsilon = epsilon
        self.t = 0

    def _step(self):
        fresh = self.t == 0
        grads = self._checked_grads("adam_grad_step", None if fresh else [self.G])
        if fresh:
            self.G = [fn.zeros_like(p) for p in self.params]
        self.t = self.t + 1
        for p, g, gs in zip(self.params, grads, self.G):
            kelto_core.AdamGradStep(p.data, g.data, self.lr, self.epsilon, gs.data)
