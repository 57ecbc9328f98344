"""
Lipschitz_Wrap
"""
from zazezad.nn import Module
from zazezad.tensor import tensor
from zazezad.nn import Parameter
from zazezad import _core
from zazezad.dtype import kfloat32, kfloat64

_kelto = _core.kelto

__all__ = ["Lipschitz_Wrap", "pykleto_l2normalize"]


def pykleto_l2normalize(v, eps=1e-12):
    return v / (v.l2_norm() + eps)


class _Reshaped:
    """``reshape_`` of a tensor for the length of a block, its shape restored on exit,
    also when the block fails."""

    def __init__(self, t, shape):
        self.t, self.shape = t, shape

    def __enter__(self):
        self.saved = self.t.shape
        self.t.reshape_(self.shape)
        return self.t

    def __exit__(self, *exc):
        self.t.reshape_(self.saved)
        return False


class Lipschitz_Wrap(Module):
    """Divides one weight of the wrapped module by its largest singular value before
    every forward call. The singular value is estimated by power iteration on vectors
    kept in the wrapped module, so each call continues where the last one stopped; a
    weight of more than two dimensions is taken as a 2-D matrix of its first extent by
    the product of the others.

    :param module: the module whose weight is normalised
    :param name: attribute name of the weight, default "weights"
    :param power_iterations: power-iteration steps per forward call, default 1
    """

    def __init__(self, module, name="weights", power_iterations=1):
        super().__init__()
        self.module = module
        self.name = name
        self.power_iterations = power_iterations
        if not self._made_params():
            self._make_params()

    def _update_u_v(self):
        u = getattr(self.module, self.name + "_u")
        v = getattr(self.module, self.name + "_v")
        w = getattr(self.module, self.name + "_bar")
        height = w.data.shape[0]
        w1 = w.reshape([height, int(w.size / height)])
        # The vectors move by the iteration alone: no graph is built for them.
        with tensor.no_grad():
            for _ in range(self.power_iterations):
                w2 = w1.transpose()
                with _Reshaped(u, [u.size, 1]):
                    t2 = tensor.matmul(w2, u)
                t2.reshape_([t2.size])
                t3 = pykleto_l2normalize(t2)
                _kelto.copyTensor(t3.data, v.data)
                with _Reshaped(v, [v.size, 1]):
                    t2 = tensor.matmul(w1, v)
                t2 = pykleto_l2normalize(t2)
                _kelto.copyTensor(t2.data, u.data)
        # sigma = u^T W v is differentiated in W only: u and v enter as this call's values.
        u_now, v_now = u.copy(), v.copy()
        t2 = tensor.matmul(w1, v_now.reshape([v.size, 1]))
        sigma_v = tensor.matmul(u_now.reshape([1, u.size]), t2)
        # One element: the quotient keeps the weight's own shape, rank 1 included.
        setattr(self.module, self.name, w / sigma_v.reshape([1]))

    def _make_params(self):
        w = getattr(self.module, self.name)
        if w.dtype not in (kfloat32, kfloat64):
            raise TypeError("Lipschitz_Wrap normalises float32 or float64 weights; '%s' has dtype code %d"
                            % (self.name, w.dtype))
        height = w.shape[0]
        width = int(w.size / height)
        # The vectors and the copy take the weight's element type and device: the native
        # copy moves raw elements.
        u = tensor.randn([height], device=w.device, dtype=w.dtype)
        v = tensor.randn([width], device=w.device, dtype=w.dtype)
        u_l2norm = pykleto_l2normalize(u)
        u = Parameter(u_l2norm.shape, device=w.device, dtype=w.dtype)
        _kelto.copyTensor(u_l2norm.data, u.data)
        v_l2norm = pykleto_l2normalize(v)
        v = Parameter(v_l2norm.shape, device=w.device, dtype=w.dtype)
        _kelto.copyTensor(v_l2norm.data, v.data)
        w_bar = Parameter(w.shape, device=w.device, dtype=w.dtype)
        _kelto.copyTensor(w.data, w_bar.data)
        del self.module._parameters[self.name]
        self.module.register_parameter(self.name + "_u", u)
        self.module.register_parameter(self.name + "_v", v)
        self.module.register_parameter(self.name + "_bar", w_bar)

    def _made_params(self):
        try:
            getattr(self.module, self.name + "_u")
            getattr(self.module, self.name + "_v")
            getattr(self.module, self.name + "_bar")
            return True
        except AttributeError:
            return False

    def forward(self, *args):
        self._update_u_v()
        return self.module.forward(*args)
