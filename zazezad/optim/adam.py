"""
Adam
"""
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import tensor as fn
from zazezad import _core

kelto_core = _core.kelto


class Adam(Optimizer):
    """
    Adam: A Method for Stochastic Optimization (https://arxiv.org/abs/1412.6980).

    :param params: the parameters of the model to optimize
    :param lr: learning rate, default 0.01
    :param beta1: coefficient of the running average of the gradient, default 0.9
    :param beta2: coefficient of the running average of the squared gradient, default 0.999
    :param epsilon: term added to the denominator for numerical stability, default 1e-8
    :param amsgrad: use the AMSGrad variant from the paper "On the Convergence of Adam and
        Beyond", default False; it serves real (float32, float64) parameters only
    :return: an Adam optimizer

    Example::

        import numpy as np
        from zazezad.optim import adam
        from zazezad.tensor import QTensor
        param = QTensor(np.arange(24).reshape([1, 2, 3, 4]).astype(np.float64))
        param.grad = QTensor(np.arange(24).reshape([1, 2, 3, 4]), dtype=param.dtype)
        params = [param]
        opti = adam.Adam(params)
        for _ in range(2):
            opti.step()
    """

    def __init__(self, params, lr=0.01, beta1=0.9, beta2=0.999, epsilon=1e-8, amsgrad: bool = False):
        super().__init__(params, lr=lr)
        self.beta1 = beta1
        self.beta2 = beta2
        self.epsilon = epsilon
        self.t = 0
        self.amsgrad = amsgrad

    def _step(self):
        fresh = self.t == 0
        states = None
        if not fresh:
            states = [self.ms, self.vs, self.max_vCap] if self.amsgrad else [self.ms, self.vs]
        real_only = "'adam_step_with_grad' only supports float." if self.amsgrad else None
        grads = self._checked_grads("adam_step", states, real_only)
        if fresh:
            self.ms = [fn.zeros_like(p) for p in self.params]
            self.vs = [fn.zeros_like(p) for p in self.params]
            if self.amsgrad:
                self.max_vCap = [fn.zeros_like(p) for p in self.params]
        self.t = self.t + 1
        if self.amsgrad:
            for p, g, m, v, max_vcap in zip(self.params, grads, self.ms, self.vs, self.max_vCap):
                kelto_core.Adamstep(p.data, g.data, self.lr, self.beta1, self.beta2, self.epsilon, self.t,
                                    m.data, v.data, max_vcap.data, True)
        else:
            for p, g, m, v in zip(self.params, grads, self.ms, self.vs):
                kelto_core.Adamstep(p.data, g.data, self.lr, self.beta1, self.beta2, self.epsilon, self.t,
                                    m.data, v.data, None, False)
