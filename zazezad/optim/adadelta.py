"""
Adadelta
"""
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import tensor as fn
from zazezad import _core

kelto_core = _core.kelto


class Adadelta(Optimizer):
    """
    ADADELTA: An Adaptive Learning Rate Method (Zeiler, 2012, https://arxiv.org/abs/1212.5701).

    :param params: the parameters of the model to optimize
    :param lr: learning rate, default 0.01
    :param beta: factor for computing a running average of squared gradients, default 0.99
    :param epsilon: term added to the denominator to improve numerical stability, default 1e-8
    :return: an Adadelta optimizer

    Example::

        import numpy as np
        from zazezad.optim import adadelta
        from zazezad.tensor import QTensor
        param = QTensor(np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64))
        param.grad = QTensor(np.arange(24).reshape([1, 2, 3, 4]), dtype=param.dtype)
        params = [param]
        opti = adadelta.Adadelta(params)
        for _ in range(2):
            opti.step()
    """

    def __init__(self, params, lr=0.01, beta=0.99, epsilon=1e-8):
        super().__init__(params, lr=lr)
        self.epsilon = epsilon
        self.beta = beta
        self.t = 0

    def _step(self):
        fresh = self.t == 0
        grads = self._checked_grads("adam_delta_step", None if fresh else [self.E, self.A])
        if fresh:
            self.E = [fn.zeros_like(p) for p in self.params]
            self.A = [fn.zeros_like(p) for p in self.params]
        self.t = self.t + 1
        for p, g, e, a in zip(self.params, grads, self.E, self.A):
            kelto_core.AdamDeltaStep(p.data, g.data, self.lr, self.beta, self.epsilon, e.data, a.data)
