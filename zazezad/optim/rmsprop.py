"""
Rmsprop
"""
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import tensor as fn
from zazezad import _core

kelto_core = _core.kelto


class RMSProp(Optimizer):
    """
    RMSProp: divide the gradient by a running average of its recent magnitude
    (Hinton, Neural Networks for Machine Learning, lecture 6e,
    https://www.cs.toronto.edu/~tijmen/csc321/slides/lecture_slides_lec6.pdf).

    :param params: the parameters of the model to optimize
    :param lr: learning rate, default 0.01
    :param beta: coefficients used for computing running averages of gradient and its square, default 0.99
    :param epsilon: term added to the denominator to improve numerical stability, default 1e-8
    :return: an RMSProp optimizer

    Example::

        import numpy as np
        from zazezad.optim import rmsprop
        from zazezad.tensor import QTensor
        param = QTensor(np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64))
        param.grad = QTensor(np.arange(24).reshape([1, 2, 3, 4]), dtype=param.dtype)
        params = [param]
        opti = rmsprop.RMSProp(params)
        for _ in range(2):
            opti.step()
    """

    def __init__(self, params, lr=0.01, beta=0.99, epsilon=1e-8):
        super().__init__(params, lr=lr)
        self.t = 0
        self.epsilon = epsilon
        self.beta = beta

    def _step(self):
        fresh = self.t == 0
        grads = self._checked_grads("rmsprop_step", None if fresh else [self.E])
        if fresh:
            self.E = [fn.zeros_like(p) for p in self.params]
        self.t = self.t + 1
        for p, g, e in zip(self.params, grads, self.E):
            kelto_core.RmsPropStep(p.data, g.data, self.lr, self.beta, self.epsilon, e.data)
