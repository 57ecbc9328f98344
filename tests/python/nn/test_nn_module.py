from abc import ABCMeta, abstractmethod
from collections import OrderedDict

import numpy as np
import pytest

from zazezad.dtype import kfloat32, kfloat64
from zazezad.nn import Module, ModuleList, Parameter
from zazezad.tensor import QTensor, no_grad



def param(n=2, value=0.0):
    return Parameter([n], lambda shape: np.full(shape, value))


class Pair(Module):
    def __init__(self):
        super().__init__()
        self.w = param()
        self.b = param(1)


def test_attributes_set_before_init_survive():
    class Early(Module):
        def __init__(self):
            self._entangle = "ring"
            self.w = param()
            super().__init__()
    m = Early()
    assert m._entangle == "ring" and m.parameters() == [m.w]


def test_abcmeta_subclasses_build():
    class G(Module, metaclass=ABCMeta):
        @abstractmethod
        def f(self):
            pass

    class H(G):
        def f(self):
            return 1
    assert H().f() == 1


def test_registries_and_plain_attributes():
    m = Pair()
    assert list(m._parameters) == ["w", "b"] and "w" not in m.__dict__
    del m._parameters["w"]
    with pytest.raises(AttributeError):
        m.w
    m.w = QTensor([1.0])
    assert isinstance(m.w, QTensor) and m.parameters() == [m.b]
    with pytest.raises(AttributeError):
        m.missing


def _rescaled(m):
    m.w *= 0.5  # the operator makes a new tensor and rebinds the name


@pytest.mark.parametrize("assign", [
    lambda m: setattr(m, "w", QTensor([5.0, 6.0])),
    lambda m: setattr(m, "w", m.w * 0.5),
    _rescaled,
    lambda m: setattr(m, "w", np.zeros(2)),
    lambda m: setattr(m, "w", 3.0),
    lambda m: m.register_parameter("w", QTensor([1.0, 2.0])),
], ids=["tensor", "product", "operator in place", "array", "number", "register"])
def test_only_a_parameter_or_none_replaces_a_registered_parameter(assign):
    m = Pair()
    w = m.w
    with no_grad(), pytest.raises(TypeError, match=r"^cannot assign '\w+' object to parameter 'w' of Pair "
                                                    r"\(Parameter or None required\); to change its values in "
                                                    r"place, use w.copy_value_from\(values\) or w.fill_\(value\)$"):
        assign(m)
    assert m.w is w and m.parameters() == [w, m.b] and list(m.state_dict()) == ["w", "b"]


def test_a_parameter_set_to_none_stays_registered_without_a_value():
    m = Pair()
    m.w = None
    assert m.w is None and "w" in m._parameters and m.parameters() == [m.b]
    with pytest.raises(TypeError):
        m.w = QTensor([1.0, 2.0])
    m.w = Parameter([2])
    assert list(m.state_dict()) == ["w", "b"]


def test_a_plain_attribute_may_take_a_tensor_and_a_parameter_may_become_a_module():
    m = Pair()
    m.extra = QTensor([1.0])
    m.extra = m.extra * 2.0
    assert m.extra.item() == 2.0 and m.parameters() == [m.w, m.b]
    m.b = Pair()
    assert "b" not in m._parameters and m.parameters() == [m.w, m.b.w, m.b.b]


@pytest.mark.parametrize("value", [np.zeros(2), 1.0, [0.0, 0.0]], ids=["array", "number", "list"])
def test_only_a_tensor_or_none_replaces_a_registered_buffer(value):
    m = Module()
    kept = QTensor([1.0, 2.0])
    m.register_buffer("running", kept)
    with pytest.raises(TypeError, match=r"^cannot assign '\w+' object to buffer 'running' of Module "
                                        r"\(QTensor or None required\); to change its values in place"):
        m.running = value
    assert m.running is kept and m.state_dict()["running"] is kept


def test_an_optimizer_keeps_training_the_parameter_after_a_rescale_in_place():
    from zazezad.nn import Linear
    from zazezad.optim import Adam
    from zazezad.tensor import tensor as T
    m = Linear(3, 1)
    opt = Adam(m.parameters(), lr=0.1)
    with no_grad():
        m.weights.copy_value_from(m.weights * 0.5)
    before = m.weights.to_numpy().copy()
    x = QTensor(np.ones((4, 3), np.float32))
    for _ in range(5):
        opt.zero_grad()
        T.sums(m(x)).backward()
        opt.step()
    assert m.parameters()[0] is m.weights
    assert np.all(np.abs(m.weights.to_numpy() - before) > 0.1)


def test_parameters_recursive_deduplicated_and_a_list():
    shared = Pair()

    class Tree(Module):
        def __init__(self):
            super().__init__()
            self.own = param()
            self.layers = ModuleList([shared, ModuleList([Pair(), shared])])
            self.again = shared
            self.m_para = OrderedDict(theta=param(3))

    t = Tree()
    ps = t.parameters()
    assert isinstance(ps, list)
    assert len(ps) == 1 + 1 + 2 + 2  # own, dict-held, shared pair once, inner pair
    assert ps[0] is t.own and ps[1] is t.m_para["theta"] and ps[2] is shared.w
    assert len({id(p) for p in ps}) == len(ps)
    names = [n for n, _ in t.named_parameters()]
    assert names[:4] == ["own", "m_para.theta", "layers.0.w", "layers.0.b"]


def test_state_dict_holds_the_objects_and_persistent_buffers():
    m = Pair()
    buf = QTensor([0.0])
    m.register_buffer("running", buf)
    m.register_buffer("scratch", QTensor([1.0]), persistent=False)
    sd = m.state_dict()
    assert list(sd) == ["w", "b", "running"]
    assert sd["w"] is m.w and sd["running"] is buf


def test_register_buffer_twice_replaces_both():
    m = Module()
    a, b = QTensor([1.0]), QTensor([2.0])
    m.register_buffer("states", a)
    m.register_buffer("states", b)
    assert m.states is b and m._buffers["states"] is b
    c = QTensor([3.0])
    m.states = c
    assert m._buffers["states"] is c


def test_register_parameter_checks_type():
    m = Module()
    with pytest.raises(TypeError):
        m.register_parameter("w", QTensor([1.0]))
    m.register_parameter("w", None)
    assert m.w is None and m.parameters() == []


def test_call_returns_forward_unchanged_and_base_forward_raises():
    class Two(Module):
        def forward(self, x, y=1):
            return x, y
    assert Two()(3, y=4) == (3, 4)
    with pytest.raises(NotImplementedError):
        Module()(1)


def test_name_property_of_subclasses_is_respected():
    class Op(Module):
        @property
        def name(self):
            return "op"
    assert Op().name == "op"
    assert Module(name="m").name == "m"


def test_train_eval_recursive():
    m = Pair()
    m.inner = Pair()
    assert m.eval() is m and m.inner.training is False
    assert m.train().inner.training is True


def test_module_list_operations():
    a, b, c = Pair(), Pair(), Pair()
    ml = ModuleList()
    assert len(ml) == 0
    ml.append(a)
    ml.extend([c])
    ml.insert(1, b)
    assert list(ml) == [a, b, c] and ml[-1] is c and list(ml._modules) == ["0", "1", "2"]
    sl = ml[1:]
    assert isinstance(sl, ModuleList) and list(sl) == [b, c]
    with pytest.raises(TypeError):
        ml.append(3)


def test_load_state_dict_copies_in_place():
    src, dst = Pair(), Pair()
    src.w.fill_(3)
    w = dst.w
    dst.load_state_dict(src.state_dict())
    assert dst.w is w and w.to_numpy().tolist() == [3.0, 3.0]


def test_load_state_dict_strict_reports_keys():
    with pytest.raises(RuntimeError, match="missing keys.*'b'.*unexpected keys.*'x'"):
        Pair().load_state_dict({"w": QTensor([0.0, 0.0]), "x": QTensor([1.0])})


class TestParameter:
    def test_is_a_leaf_qtensor(self):
        p = param()
        assert isinstance(p, QTensor)
        assert p.requires_grad is True and p.nodes == [] and p.grad is None
        assert p.link_nodes == [] and p.oplinkinfo is None

    def test_numpy_initializer_converted_to_dtype(self):
        p = Parameter([2, 3], np.zeros, dtype=kfloat64)
        assert p.dtype == kfloat64 and p.shape == [2, 3] and not p.to_numpy().any()
        assert Parameter([2], np.ones).dtype == kfloat32

    def test_initializer_called_with_shape_list_only(self):
        calls = []
        Parameter((4, 2), initializer=lambda *a, **k: calls.append((a, k)) or np.zeros(a[0]))
        assert calls == [(([4, 2],), {})]

    def test_int_shape_is_one_axis(self):
        assert Parameter(1, initializer=np.zeros).shape == [1]

    def test_quantum_uniform_result_converted(self):
        from zazezad.utils.initializer import quantum_uniform
        assert Parameter((4,), initializer=quantum_uniform, dtype=kfloat64).dtype == kfloat64

    def test_default_initializer_is_normal(self):
        assert Parameter([3]).shape == [3]


def test_to_gpu_keeps_parameter_objects_and_moves_buffers(gpu):
    m = Pair()
    m.register_buffer("states", QTensor([1.0]))
    w = m.w
    w.grad = QTensor([0.0, 0.0])
    assert m.toGPU() is m
    assert m.w is w and w.device == 1000 and w.grad.device == 1000 and m.states.device == 1000
    assert m.backend == 1000
    m.toCPU()
    assert w.device == 0 and m.states.device == 0
