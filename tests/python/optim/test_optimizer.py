import numpy as np
import pytest

from zazezad.nn import Module, Parameter
from zazezad.optim import Adadelta, Adagrad, Adam, Adamax, RMSProp
from zazezad.optim.optimizer import Optimizer
from zazezad.tensor import QTensor


def test_params_materialised_deduplicated_and_zero_grad_gives_tensors():
    class M(Module):
        def __init__(self):
            super().__init__()
            self.a = Parameter([2], np.ones)
            self.b = Parameter([1], np.ones)

    m = M()
    opt = Optimizer((p for p in m.parameters() + [m.a]), lr=0.1)
    assert opt.params == [m.a, m.b] and list(opt.params) == opt.params
    assert opt.lr == 0.1
    m.a.grad = QTensor([5.0, 5.0])
    kept = m.a.grad
    opt.zero_grad()
    assert m.a.grad is kept and kept.to_numpy().tolist() == [0.0, 0.0]
    assert isinstance(m.b.grad, QTensor) and m.b.grad.to_numpy().tolist() == [0.0]
    assert m.b.grad.dtype == m.b.dtype


def test_single_tensor_and_step_dispatch():
    p = Parameter([1], np.ones)
    calls = []

    class Sub(Optimizer):
        def _step(self):
            calls.append(self.lr)

    opt = Sub(p, lr=0.5)
    assert opt.params == [p]
    opt.step()
    assert calls == [0.5]
    with pytest.raises(NotImplementedError):
        Optimizer([p]).step()


OPTIMIZERS = [Optimizer, Adam, Adamax, Adadelta, RMSProp, Adagrad]


@pytest.mark.parametrize("params, message", [
    ([np.zeros(2)], "params should hold tensors, entry 0 is ndarray"),
    (lambda p: [p, 0.5], "params should hold tensors, entry 1 is float"),
    (lambda p: (q for q in [p, p.to_numpy()]), "params should hold tensors, entry 1 is ndarray"),
    ({"w": np.zeros(2)}, "params should hold tensors, entry 0 is str"),
    (3, "params should be a tensor or an iterable of tensors (model.parameters()), got int"),
    (None, "params should be a tensor or an iterable of tensors (model.parameters()), got NoneType"),
], ids=["array", "number after a tensor", "generator", "dict", "number", "None"])
@pytest.mark.parametrize("kind", OPTIMIZERS, ids=lambda k: k.__name__)
def test_an_optimizer_refuses_what_is_not_a_tensor_when_built(kind, params, message):
    if callable(params):
        params = params(Parameter([2], np.ones))
    with pytest.raises(TypeError) as err:
        kind(params)
    assert str(err.value) == kind.__name__ + ": " + message
