"""In-place writes against the recorded graph: a backward whose saved values were written
after the forward refuses (and changes no gradient); a write into a tensor computed in
the graph is a node of its own (t[key] = v) or refused; aliases share values but not
shape or device; a hand-set grad of another layout is refused, never replaced."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex128, kfloat32, kfloat64
from zazezad.nn import Dropout, Flatten, Linear, ReLu
from zazezad.optim import Adadelta, Adagrad, Adam, Adamax, RMSProp
from zazezad.tensor import QTensor, no_grad, tensor as T

_kelto = _core.kelto
REFUSED = "changed in place after the forward"
X = np.array([[0.5, 1.5, 2.0], [1.25, 0.75, 3.0]])
W = np.array([[4.0, 5.0, 6.0], [-1.0, 2.0, 0.5]])


@pytest.fixture(params=["host", "gpu"])
def device(request):
    return 0 if request.param == "host" else request.getfixturevalue("gpu")


def q(values, device=0, requires_grad=False):
    return QTensor(np.asarray(values, dtype=np.float64), requires_grad=requires_grad, device=device)


def host(t):
    return t.to_numpy()


def _optimizer_step(make):
    def write(x):
        opt = make([x])
        x.grad = QTensor(np.ones(x.shape), device=x.device)
        opt.step()
    return write


# Every way of writing into a tensor: each runs on a [2, 3] float64 leaf.
WRITES = {
    "setitem number": lambda x: x.__setitem__((0, 0), 100.0),
    "setitem tensor": lambda x: x.__setitem__(1, QTensor(np.ones(3), device=x.device)),
    "fill_": lambda x: x.fill_(2.0),
    "fill_rand_uniform_with_bound_": lambda x: x.fill_rand_uniform_with_bound_(0.0, 1.0),
    "copy_value_from": lambda x: x.copy_value_from(QTensor(np.ones((2, 3)), device=x.device)),
    "_copy_c_data_from": lambda x: x._copy_c_data_from(QTensor(np.ones(6), device=x.device)),
    "native add_ number": lambda x: x.data.add_(1.0),
    "native add_ tensor": lambda x: x.data.add_(x.data.clone()),
    "native sub_": lambda x: x.data.sub_(0.5),
    "native mult_": lambda x: x.data.mult_(x.data.clone()),
    "native div_": lambda x: x.data.div_(2.0),
    "native neg_": lambda x: x.data.neg_(),
    "native pow_": lambda x: x.data.pow_(2.0),
    "native sqrt_": lambda x: x.data.sqrt_(),
    "native reciprocal_": lambda x: x.data.reciprocal_(),
    "native clamp_": lambda x: x.data.clamp_(0.0, 1.0),
    "native fill_": lambda x: x.data.fill_(3.0),
    "native fill_rand_normal_": lambda x: x.data.fill_rand_normal_(0.0, 1.0, False),
    "native transpose_": lambda x: x.data.transpose_(),
    "native permute_": lambda x: x.data.permute_([1, 0]),
    "native swapaxis_": lambda x: x.data.swapaxis_(0, 1),
    "native set_select": lambda x: x.data.set_select(["0", ":"], _core.Tensor.zeros([3], x.device, kfloat64)),
    "kelto.copyTensor": lambda x: _kelto.copyTensor(_core.Tensor.zeros([2, 3], x.device, kfloat64), x.data),
    "setitem through detach()": lambda x: x.detach().__setitem__((1, 2), -4.0),
    "native write through detach()": lambda x: x.detach().data.mult_(2.0),
    "fill_ through QTensor(x)": lambda x: QTensor(x).fill_(7.0),
    "Adam step": _optimizer_step(Adam),
    "Adamax step": _optimizer_step(Adamax),
    "Adagrad step": _optimizer_step(Adagrad),
    "Adadelta step": _optimizer_step(Adadelta),
    "RMSProp step": _optimizer_step(RMSProp),
}


@pytest.mark.parametrize("name", sorted(WRITES))
def test_a_write_into_a_saved_operand_refuses_the_backward(name, device):
    x, w = q(X, device, True), q(W, device, True)
    y = T.sums(x * w)
    WRITES[name](x)
    with pytest.raises(RuntimeError, match=r"^backward of 'Mul': .*" + REFUSED):
        y.backward()
    # Refused before any gradient moved.
    assert w.grad is None


def test_without_a_write_the_same_graph_gives_the_forward_values_gradients(device):
    x, w = q(X, device, True), q(W, device, True)
    T.sums(x * w).backward()
    np.testing.assert_array_equal(host(w.grad), X)
    np.testing.assert_array_equal(host(x.grad), W)


@pytest.mark.parametrize("name", ["setitem number", "fill_", "native add_ number", "Adam step"])
def test_a_write_into_a_leaf_is_taken(name, device):
    # Optimizers, Rotosolve and SPSA write into leaves between passes.
    x = q(X, device, True)
    before = x.data.version
    WRITES[name](x)
    assert x.data.version > before and not np.array_equal(host(x), X)


# ---- every recorded operation: (function, the gradient of its operand reads the operand, it
# reads the result)

C = np.array([[2.0, -1.0, 0.5], [3.0, 1.5, -2.0]])
OPERATIONS = {
    "exp": (T.exp, False, True),
    "log": (T.log, True, False),
    "sqrt": (T.sqrt, False, True),
    "sin": (T.sin, True, False),
    "tanh": (T.tanh, False, True),
    "sigmoid": (T.sigmoid, False, True),
    "reciprocal": (T.reciprocal, False, True),
    "square": (T.square, True, False),
    "abs": (T.abs, True, False),
    "neg": (T.neg, False, False),
    "add a number": (lambda x: x + 2.0, False, False),
    "mul by a number": (lambda x: x * 3.0, False, False),
    "div by a number": (lambda x: x / 4.0, False, False),
    "sub a tensor": (lambda x: x - q(C, x.device), False, False),
    "mul by a tensor": (lambda x: x * q(C, x.device), False, False),
    "div by a tensor": (lambda x: x / q(C, x.device), False, False),
    "a tensor divided": (lambda x: q(C, x.device) / x, True, False),
    "pow": (lambda x: x ** 3.0, True, False),
    "matmul": (lambda x: T.matmul(x, q(C.T, x.device)), False, False),
    "sums": (T.sums, False, False),
    "mean over an axis": (lambda x: T.mean(x, 1), False, False),
    "max over an axis": (lambda x: T.max(x, 1), False, False),
    "min of all": (T.min, False, False),
    "std over an axis": (lambda x: T.std(x, 0), True, False),
    "var of all": (T.var, True, False),
    "l2_norm": (T.l2_norm, True, False),
    "softmax": (lambda x: T.softmax(x, 1), False, True),
    "log_softmax": (lambda x: T.log_softmax(x, 1), False, True),
    "reshape": (lambda x: T.reshape(x, [3, 2]), False, False),
    "transpose": (lambda x: T.transpose(x, [1, 0]), False, False),
    "getitem": (lambda x: x[:, 1:], False, False),
    "concat": (lambda x: T.concatenate([x, q(C, x.device)], 0), False, False),
    "astype": (lambda x: x.astype(kfloat32), False, False),
    "ReLu layer": (lambda x: ReLu()(x), True, False),
    "cos": (T.cos, True, False),
    "atan": (T.atan, True, False),
    "sinh": (T.sinh, True, False),
    "floor": (T.floor, False, False),
    "where": (lambda x: T.where(q(C, x.device) > 0.0, x, q(C, x.device)), False, False),
    "masked_fill": (lambda x: T.masked_fill(x, q(C, x.device) > 0.0, 9.0), False, False),
    "clip": (lambda x: T.clip(x, 0.8, 2.5), False, False),
    "maximum": (lambda x: T.maximum(x, q(C, x.device)), False, False),
    "kron": (lambda x: T.kron(x, q(C, x.device)), False, False),
    "cumsum": (lambda x: T.cumsum(x, 1), False, False),
    "flip": (lambda x: T.flip(x, [1]), False, False),
    "tile": (lambda x: T.tile(x, [2, 1]), False, False),
    "index_select": (lambda x: T.index_select(x, 1, [2, 0, 2]), False, False),
    "gather": (lambda x: T.gather(x, 0, [[1, 0, 1], [0, 0, 1]]), False, False),
    "scatter": (lambda x: T.scatter(x, 0, [[1, 0, 1]], q([[7.0, 8.0, 9.0]], x.device)), False, False),
    "sort": (lambda x: T.sort(x, 1), False, False),
    "topk": (lambda x: T.topk(x, 2, 1), False, False),
    "unsqueeze": (lambda x: T.unsqueeze(x, 0), False, False),
    "swapaxis": (lambda x: T.swapaxis(x, 0, 1), False, False),
    "broadcast_to": (lambda x: T.broadcast_to(x, [2, 2, 3]), False, False),
    "stack": (lambda x: T.stack([x, q(C, x.device)], 1), False, False),
    "tril": (lambda x: T.tril(x), False, False),
    "trace": (T.trace, False, False),
    "real": (T.real, False, False),
}


def _first(t):
    return (0,) * t.ndim


def _backward_seed(y, masked):
    seed = np.ones(y.shape)
    if masked:
        seed[_first(y)] = 0.0
    return QTensor(seed, device=y.device, dtype=y.dtype)


def _clean_gradient(fn, device, masked=False):
    x = q(X, device, True)
    y = fn(x)
    y.backward(_backward_seed(y, masked))
    return host(x.grad)


def _write_operand(x, y):
    x[0, 0] = 0.3


def _write_result_by_index(x, y):
    y[_first(y)] = 0.7
    assert host(y)[_first(y)] == pytest.approx(0.7, rel=1e-6)


# (write after the forward, whether an operation refuses it, the gradient it gives otherwise:
# a position written by index passes no gradient back, the rest passes as before)
TARGETS = {
    "leaf operand": (_write_operand, lambda reads: reads[0], False),
    "result by index": (_write_result_by_index, lambda reads: reads[1], True),
}


@pytest.mark.parametrize("target", sorted(TARGETS))
@pytest.mark.parametrize("name", sorted(OPERATIONS))
def test_a_write_after_an_operation(name, target, device):
    fn, *reads = OPERATIONS[name]
    write, refuses, masked = TARGETS[target]
    x = q(X, device, True)
    y = fn(x)
    write(x, y)
    if refuses(reads):
        with pytest.raises(RuntimeError, match=REFUSED):
            y.backward(_backward_seed(y, False))
        assert x.grad is None
        return
    y.backward(_backward_seed(y, False))
    np.testing.assert_array_equal(host(x.grad), _clean_gradient(fn, device, masked))


@pytest.mark.parametrize("name", sorted(name for name, (_, _, reads_result) in OPERATIONS.items() if reads_result))
def test_a_result_written_without_a_record_refuses(name, device):
    fn, _, _ = OPERATIONS[name]
    x = q(X, device, True)
    y = fn(x)
    y.data.fill_(1.0)
    with pytest.raises(RuntimeError, match=r"\(its result\) was " + REFUSED):
        y.backward(_backward_seed(y, False))


# ---- t[key] = v into a tensor computed in the graph

SCALE = np.array([1.0, 2.0, 3.0, 4.0])


def _write_cases():
    # (name, write(y, z), z's values, x.grad, z.grad) for y = 2 x and the loss sum(SCALE * y).
    return [
        ("a number", lambda y, z: y.__setitem__(0, 5.0), None, [0, 4, 6, 8], None),
        ("a tensor", lambda y, z: y.__setitem__(slice(1, 3), z), [7.0, 8.0], [2, 0, 0, 8], [2, 3]),
        ("a broadcast tensor", lambda y, z: y.__setitem__(slice(1, None), z), [7.0], [2, 0, 0, 0], [9]),
        ("an index list", lambda y, z: y.__setitem__([3, 0], z), [7.0, 8.0], [0, 4, 6, 0], [4, 1]),
        ("a reversed slice", lambda y, z: y.__setitem__(slice(None, None, -2), z), [7.0, 8.0], [2, 0, 6, 0],
         [4, 2]),
        ("its own earlier values", lambda y, z: y.__setitem__(slice(1, None), y[:3] * 3.0), None,
         [2 + 12, 18, 24, 0], None),
    ]


@pytest.mark.parametrize("name,write,z_values,x_grad,z_grad", _write_cases(), ids=[c[0] for c in _write_cases()])
def test_a_recorded_write_routes_the_gradient(name, write, z_values, x_grad, z_grad, device):
    x = q([1.0, 2.0, 3.0, 4.0], device, True)
    z = None if z_values is None else q(z_values, device, True)
    y = x * 2.0
    write(y, z)
    T.sums(y * q(SCALE, device)).backward()
    np.testing.assert_array_equal(host(x.grad), x_grad)
    if z is not None:
        np.testing.assert_array_equal(host(z.grad), z_grad)


def test_readers_of_the_value_before_a_recorded_write_keep_it(device):
    x = q([1.0, 2.0, 3.0], device, True)
    y = x * 2.0
    before = y + 1.0
    y[0] = 5.0
    assert host(before).tolist() == [3.0, 5.0, 7.0]
    T.sums(before * 10.0 + y).backward()
    np.testing.assert_array_equal(host(x.grad), [20.0, 22.0, 22.0])


def test_a_reader_that_saved_the_written_value_refuses(device):
    x = q([1.0, 2.0, 3.0], device, True)
    y = x * 2.0
    product = y * y
    y[0] = 5.0
    with pytest.raises(RuntimeError, match=r"^backward of 'Mul': .*" + REFUSED):
        T.sums(product).backward()


def test_a_written_value_of_another_dtype_gets_its_own(device):
    x = q([1.0, 2.0], device, True)
    z = QTensor(np.array([3.0], np.float32), requires_grad=True, device=device)
    y = x * 1.0
    y[1] = z
    T.sums(y * 4.0).backward()
    assert z.grad.dtype == kfloat32 and host(z.grad).tolist() == [4.0]
    assert host(x.grad).tolist() == [4.0, 0.0]


def test_writes_into_leaves_and_plain_tensors_stay_unrecorded():
    z = q([3.0], 0, True)
    plain = q([1.0, 2.0])
    plain[0] = z.detach()
    leaf = q([1.0, 2.0], 0, True)
    leaf[1] = z.detach()
    assert plain.nodes == [] and not plain.requires_grad and leaf.nodes == [] and leaf.requires_grad
    with no_grad():
        y = q([1.0, 2.0], 0, True) * 2.0
        y[0] = z
        leaf[0] = z
    assert y.nodes == [] and leaf.nodes == []


# A value in the graph written into a tensor outside it: (the written value of x, the
# loss of the buffer and x, x.grad)
_BUFFER_WRITES = {
    "a computed row, beside x": (lambda x: x[0] * 3.0, lambda buf, x: T.sums(buf * 1.0 + x),
                                 [[4.0] * 4, [1.0] * 4, [1.0] * 4]),
    "a computed row, the only path": (lambda x: x[0] * 3.0, lambda buf, x: T.sums(buf),
                                      [[3.0] * 4, [0.0] * 4, [0.0] * 4]),
    "the leaf's row itself": (lambda x: x[2], lambda buf, x: T.sums(buf * 2.0), [[0.0] * 4, [0.0] * 4, [2.0] * 4]),
}


@pytest.mark.parametrize("name", sorted(_BUFFER_WRITES))
def test_a_value_in_the_graph_brings_the_tensor_it_is_written_into_into_the_graph(name, device):
    value, loss, x_grad = _BUFFER_WRITES[name]
    x = q(np.ones((3, 4)), device, True)
    buf = T.zeros([3, 4], device=device, dtype=kfloat64)
    buf[0] = value(x)
    assert buf.requires_grad
    loss(buf, x).backward()
    np.testing.assert_array_equal(host(x.grad), x_grad)


@pytest.mark.parametrize("name", ["", "w"])
def test_a_value_in_the_graph_written_into_a_leaf_that_requires_grad_is_refused(name, device):
    x = q(np.ones((3, 4)), device, True)
    leaf = QTensor(np.zeros((3, 4)), requires_grad=True, device=device, name=name)
    leaf_name = "'w'" if name else r"the leaf tensor of shape \[3, 4\]"
    with pytest.raises(RuntimeError, match="^cannot write a value that requires grad into %s" % leaf_name):
        leaf[0] = x[0] * 3.0
    assert host(leaf).tolist() == np.zeros((3, 4)).tolist() and leaf.nodes == []


IN_PLACE_METHODS = {
    "fill_": lambda y: y.fill_(1.0),
    "fill_rand_uniform_with_bound_": lambda y: y.fill_rand_uniform_with_bound_(0.0, 1.0),
    "copy_value_from": lambda y: y.copy_value_from(QTensor(np.ones(3), device=y.device)),
    "_copy_c_data_from": lambda y: y._copy_c_data_from(QTensor(np.ones(3), device=y.device)),
    "reshape_": lambda y: y.reshape_([3, 1]),
}


@pytest.mark.parametrize("method", sorted(IN_PLACE_METHODS))
def test_other_in_place_methods_refuse_a_tensor_in_the_graph(method, device):
    x = q([1.0, 2.0, 3.0], device, True)
    y = x * 2.0
    with pytest.raises(RuntimeError, match=r"^%s\(\) cannot write into a tensor computed in the autograd graph"
                       % method):
        IN_PLACE_METHODS[method](y)
    assert host(y).tolist() == [2.0, 4.0, 6.0] and y.shape == [3]
    with no_grad():
        IN_PLACE_METHODS[method](y)
    IN_PLACE_METHODS[method](x.detach())


# ---- results of an unchanged shape, dtype or device are tensors of their own

UNCHANGING = {
    "broadcast_to": lambda x: T.broadcast_to(x, [2, 3]),
    "reshape": lambda x: T.reshape(x, [2, 3]),
    "squeeze without unit axes": T.squeeze,
    "squeeze of an axis of more": lambda x: T.squeeze(x, 0),
    "astype": lambda x: x.astype(kfloat64),
    "to_device": lambda x: x.to_device(x.device),
    "CPU or GPU": lambda x: x.CPU() if x.device == 0 else x.GPU(x.device),
    "permute": lambda x: T.permute(x, [0, 1]),
    "swapaxis": lambda x: T.swapaxis(x, 1, 1),
    "flip of no axis": lambda x: T.flip(x, []),
    "tile once": lambda x: T.tile(x, [1, 1]),
    "cat of one": lambda x: T.cat([x]),
    "sums over no axis": lambda x: T.sums(x, ()),
    "mean over no axis": lambda x: T.mean(x, ()),
    "real": T.real,
    "clip without bounds": T.clip,
    "getitem of everything": lambda x: x[...],
    "triu of everything": lambda x: T.triu(x, -5),
    "Flatten of one axis": lambda x: Flatten(1, 1)(x),
    "Dropout evaluated": lambda x: Dropout(0.5).eval()(x),
}


@pytest.mark.parametrize("name", sorted(UNCHANGING))
def test_a_result_of_an_unchanged_form_has_values_of_its_own(name, device):
    x = q(X, device, True)
    y = UNCHANGING[name](x)
    with no_grad():
        y[0, 0] = 100.0
    assert host(x).tolist() == X.tolist()
    T.sums(y * 2.0).backward()
    np.testing.assert_array_equal(host(x.grad), np.full(X.shape, 2.0))


@pytest.mark.parametrize("shape", [[2, 8], [16], [8, 2], [1, 4, 4]])
def test_a_selection_of_a_tensor_reshaped_after_the_forward_keeps_its_positions(shape, device):
    x = QTensor(np.arange(16.0).reshape(4, 4), requires_grad=True, device=device)
    loss = T.sums(x[0:2, 0:2] * q(np.ones((2, 2)), device))
    x.reshape_(shape)
    loss.backward()
    assert x.grad.shape == shape
    assert np.flatnonzero(host(x.grad)).tolist() == [0, 1, 4, 5]


# ---- aliases share values, not shape or device

ALIASES = {"detach": lambda x: x.detach(), "QTensor": lambda x: QTensor(x)}


@pytest.mark.parametrize("alias", sorted(ALIASES))
def test_an_alias_shares_values_but_not_shape_or_device(alias, gpu):
    x = q(np.arange(4.0).reshape(2, 2), 0, True)
    a = ALIASES[alias](x)
    a.reshape_([4])
    assert x.shape == [2, 2] and a.shape == [4]
    a[0] = 9.0
    assert host(x)[0, 0] == 9.0
    b = ALIASES[alias](x)
    b.data.transpose_()
    assert host(x).tolist() == [[9.0, 1.0], [2.0, 3.0]] and host(b).tolist() == [[9.0, 2.0], [1.0, 3.0]]
    c = ALIASES[alias](x)
    c.data.toGPU(gpu)
    assert x.device == 0 and c.device == gpu
    assert host(x).tolist() == [[9.0, 1.0], [2.0, 3.0]] and host(c).tolist() == host(x).tolist()
    x.data.add_(1.0)
    assert host(a).tolist() == [10.0, 2.0, 3.0, 4.0] and host(c)[0, 0] == 9.0


def test_a_moved_tensor_leaves_its_alias_where_it_was(gpu):
    x = q([1.0, 2.0])
    a = x.detach()
    x.data.toGPU(gpu)
    assert a.device == 0 and host(a).tolist() == [1.0, 2.0]
    x.data.toCPU()
    assert host(x).tolist() == [1.0, 2.0]


# ---- a hand-set grad of another layout

def _grad_cases(gpu):
    return [
        ("dtype", lambda p: QTensor(np.array([10.0, 10.0]), device=p.device), TypeError),
        ("shape", lambda p: QTensor(np.array([[10.0, 10.0]], np.float32), device=p.device), ValueError),
        ("device", lambda p: QTensor(np.array([10.0, 10.0], np.float32), device=gpu if p.device == 0 else 0),
         ValueError),
        ("not a tensor", lambda p: np.array([10.0, 10.0], np.float32), TypeError),
    ]


@pytest.mark.parametrize("case", range(4), ids=["dtype", "shape", "device", "not a tensor"])
def test_a_grad_of_another_layout_is_refused_not_replaced(case, device, gpu):
    _, make, error = _grad_cases(gpu)[case]
    p = QTensor(np.array([1.0, 2.0], np.float32), requires_grad=True, device=device)
    p.grad = make(p)
    with pytest.raises(error, match=r"dtype .*, device .*, shape .*: the tensor has dtype kfloat32, device %d, "
                       r"shape \[2\]" % device if case != 3 else "must be a QTensor or None"):
        T.sums(p * 3.0).backward()
    assert np.asarray(p.grad if case == 3 else host(p.grad)).reshape(-1).tolist() == [10.0, 10.0]


def test_a_grad_of_the_tensors_layout_is_added_to(device):
    p = QTensor(np.array([1.0, 2.0], np.float32), requires_grad=True, device=device)
    p.grad = QTensor(np.array([10.0, 10.0], np.float32), device=device)
    T.sums(p * 3.0).backward()
    assert host(p.grad).tolist() == [13.0, 13.0]


# ---- the package's own writes

OPTIMIZERS = {"Adam": Adam, "Adamax": Adamax, "Adagrad": Adagrad, "Adadelta": Adadelta, "RMSProp": RMSProp}


@pytest.mark.parametrize("name", sorted(OPTIMIZERS))
def test_two_losses_of_one_forward_with_a_step_between_refuse(name, device):
    x = q([1.0, -2.0, 3.0], device, True)
    hidden = x * x
    first, second = T.sums(hidden), T.sums(T.sin(hidden))
    opt = OPTIMIZERS[name]([x], lr=0.1)
    first.backward()
    opt.step()
    grad_after_step = host(x.grad)
    with pytest.raises(RuntimeError, match=r"^backward of 'Mul': .*" + REFUSED):
        second.backward()
    np.testing.assert_array_equal(host(x.grad), grad_after_step)


def test_two_losses_of_one_forward_without_a_step_add_up(device):
    x = q([1.0, -2.0, 3.0], device, True)
    hidden = x * x
    T.sums(hidden).backward()
    T.sums(T.sin(hidden)).backward()
    values = np.array([1.0, -2.0, 3.0])
    np.testing.assert_allclose(host(x.grad), 2 * values + np.cos(values ** 2) * 2 * values, rtol=1e-15)


def test_load_state_dict_after_a_forward_refuses_its_backward(device):
    layer, other = Linear(3, 2, dtype=kfloat64), Linear(3, 2, dtype=kfloat64)
    if device:
        layer.toGPU(device)
        other.toGPU(device)
    x = q([[1.0, 2.0, 3.0]], device, True)
    y = layer(x)
    layer.load_state_dict(other.state_dict())
    with pytest.raises(RuntimeError, match=REFUSED):
        T.sums(y).backward()
    assert x.grad is None and layer.weights.grad is None
