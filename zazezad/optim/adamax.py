"""
Adamax
"""
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import tensor as fn
from zazezad import _core

kelto_core = _core.kelto


class Adamax(Optimizer):
    """
    Adamax, the infinity-norm variant of Adam (https://arxiv.org/abs/1412.6980, section 7).

    :param params: the parameters of the model to optimize
    :param lr: learning rate, default 0.01
    :param beta1: coefficients used for computing running averages of gradient and its square, default 0.9
    :param beta2: coefficients used for computing running averages of gradient and its square, default 0.999
    :param epsilon: term added to the denominator to improve numerical stability, default 1e-8
    :return: an Adamax optimizer

    Example::

        import numpy as np
        from zazezad.optim import adamax
        from zazezad.tensor import QTensor
        param = QTensor(np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64))
        param.grad = QTensor(np.arange(24).reshape([1, 2, 3, 4]), dtype=param.dtype)
        params = [param]
        opti = adamax.Adamax(params)
        for _ in range(2):
            opti.step()
    """

    def __init__(self, params, lr=0.01, beta1=0.9, beta2=0.999, epsilon=1e-8):
        super().__init__(params, lr=lr)
        self.beta1 = beta1
        self.beta2 = beta2
        self.epsilon = epsilon
        self.t = 0

    def _step(self):
        fresh = self.t == 0
        grads = self._checked_grads("adam_max_step", None if fresh else [self.ms, self.vs])
        if fresh:
            self.ms = [fn.zeros_like(p) for p in self.params]
            self.vs = [fn.zeros_like(p) for p in self.params]
        self.t = self.t + 1
        for p, g, m, v in zip(self.params, grads, self.ms, self.vs):
            kelto_core.AdamMaxStep(p.data, g.data, self.lr, self.beta1, self.beta2, self.epsilon, self.t,
                                   m.data, v.data)
