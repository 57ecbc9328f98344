"""Elementwise tensor functions: unary math, arithmetic with broadcasting, powers,
comparisons, logic, selection and complex parts."""
import builtins
import math
import sys

import numpy as np

from zazezad.dtype import kbool, kfloat32, kint64, get_default_dtype
from . import _native
from ._native import Tensor, binary, expand, reduce_to, scalar_kernel_exact, zeros_of
from ._native import conj as _conj
from ._op import (
    constant_result, is_scalar, named, result, scalar_dtype, scalar_operand, tensor_arg,
)
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package
from ._record import EXPORT_MODULE_NAME, recording
from zazezad import _core

_kelto = _core.kelto

__all__ = [
    "cos", "sin", "tan", "exp", "log", "sqrt", "abs", "atan", "asin", "acos", "sinh", "cosh",
    "tanh", "sigmoid", "square", "sign", "neg", "reciprocal", "floor", "ceil", "round",
    "conj", "real", "imag",
    "add", "sub", "mul", "div", "pow", "maximum", "minimum", "clip", "clamp", "where", "masked_fill",
    "greater", "greater_equal", "less", "less_equal", "equal", "not_equal",
    "logical_and", "logical_or", "logical_xor", "logical_not",
    "isnan", "isinf", "isfinite", "isposinf", "isneginf", "nonzero",
]


# ---- unary functions

def _times_conj(g, d):
    return g.mult(_conj(d))


def _zero_gradient(g, x, y):
    return zeros_of(g)


def _sigmoid_native(x):
    # Bool and integers are taken in float32 first, as the engine's floating functions
    # take them: negated in their own type they would wrap.
    if not _native.is_floating(x.dtype):
        x = _native.cast(x, kfloat32)
    return x.neg().exp().add(1).reciprocal()


def _same_real_dtype(g, x):
    return g.dtype == x.dtype and g.dtype not in _native.COMPLEX_DTYPES


def _exp_gradient(g, x, y):
    # The native complex rule multiplies conj(y) by g: NaNs of two payloads would meet in
    # the other order.
    if _same_real_dtype(g, y):
        return _kelto.exp_grad(g, y)
    return _times_conj(g, y)


def _atan_gradient(g, x, y):
    if g.dtype == x.dtype:
        return _kelto.atan_grad(g, x)
    return g.div(_conj(x.square().add(1)))


def _asin_gradient(g, x, y):
    # The native rule conjugates the quotient, not the divisor: the same for real numbers only.
    if _same_real_dtype(g, x):
        return _kelto.asin_grad(g, x)
    return g.div(_conj(x.square().neg().add(1).sqrt()))


def _abs_gradient(g, x, y):
    # Complex modulus: G z/|z| (0 at 0); the native sign of a complex number is z/|z|.
    return g.mult(x.sign())


def _sign_gradient(g, x, y):
    # Real signs are steps. The complex sign z/|z| has the derivative
    # (g - y Re(g conj(y))) / |z|, taken as 0 at z = 0.
    if x.dtype not in _native.COMPLEX_DTYPES:
        return zeros_of(g)
    along = y.mult(_kelto.real(g.mult(y.conj())))
    modulus = x.abs()
    d = g.sub(along).div(modulus)
    return _kelto.where(modulus.equal(zeros_of(modulus)), zeros_of(d), d)


# What a gradient reads: the input x, the result y, nothing, or (for the sign) a function
# of (x, y) giving the native tensors among them its values come from.
_X, _Y, _NOTHING = "x", "y", ""


def _sign_reads(x, y):
    return (x, y) if x.dtype in _native.COMPLEX_DTYPES else ()


# name: (native forward, export op name, gradient(g, x, y), what the gradient reads)
_UNARY = {
    "exp": (Tensor.exp, "Exp", _exp_gradient, _Y),
    "log": (Tensor.log, "Log", lambda g, x, y: _kelto.log_grad(g, x), _X),
    "sqrt": (Tensor.sqrt, "Sqrt", lambda g, x, y: _kelto.sqrt_grad(g, y), _Y),
    "sin": (Tensor.sin, "Sin", lambda g, x, y: _times_conj(g, x.cos()), _X),
    "cos": (Tensor.cos, "Cos", lambda g, x, y: _times_conj(g, x.sin()).neg(), _X),
    "tan": (Tensor.tan, "Tan", lambda g, x, y: _times_conj(g, y.square().add(1)), _Y),
    "sinh": (Tensor.sinh, "Sinh", lambda g, x, y: _times_conj(g, x.cosh()), _X),
    "cosh": (Tensor.cosh, "Cosh", lambda g, x, y: _times_conj(g, x.sinh()), _X),
    "tanh": (Tensor.tanh, "Tanh", lambda g, x, y: _times_conj(g, y.square().neg().add(1)), _Y),
    "atan": (Tensor.atan, "Atan", _atan_gradient, _X),
    "asin": (Tensor.asin, "Asin", _asin_gradient, _X),
    "acos": (Tensor.acos, "Acos", lambda g, x, y: g.div(_conj(x.square().neg().add(1).sqrt())).neg(), _X),
    "sigmoid": (_sigmoid_native, "Sigmoid", lambda g, x, y: _times_conj(g, y.mult(y.neg().add(1))), _Y),
    "square": (Tensor.square, "Square", lambda g, x, y: _times_conj(g, x.mult(2)), _X),
    "reciprocal": (Tensor.reciprocal, "Reciprocal", lambda g, x, y: _times_conj(g, y.square()).neg(), _Y),
    "neg": (Tensor.neg, "Neg", lambda g, x, y: g.neg(), _NOTHING),
    "abs": (Tensor.abs, "Abs", _abs_gradient, _X),
    "sign": (Tensor.sign, "Sign", _sign_gradient, _sign_reads),
    "floor": (Tensor.floor, "Floor", _zero_gradient, _NOTHING),
    "ceil": (Tensor.ceil, "Ceil", _zero_gradient, _NOTHING),
    "round": (Tensor.round, "Round", _zero_gradient, _NOTHING),
    "conj": (lambda x: x.conj(), "Conj", lambda g, x, y: _conj(g), _NOTHING),
}


def _unary(name):
    forward, opname, gradient, reads = _UNARY[name]

    def fn(t):
        t = tensor_arg(t)
        x = t.data
        y = forward(x)
        # Told apart inline: untracked calls take this path too.
        read = (x,) if reads is _X else (y,) if reads is _Y else () if reads is _NOTHING else reads(x, y)
        return result(y, [(t, lambda g: gradient(g, x, y), read)], opname)
    return named(fn, name, "Elementwise %s of a tensor (differentiable)." % name)


cos = _unary("cos")
sin = _unary("sin")
tan = _unary("tan")
exp = _unary("exp")
log = _unary("log")
sqrt = _unary("sqrt")
abs = _unary("abs")
atan = _unary("atan")
asin = _unary("asin")
acos = _unary("acos")
sinh = _unary("sinh")
cosh = _unary("cosh")
tanh = _unary("tanh")
sigmoid = _unary("sigmoid")
square = _unary("square")
sign = _unary("sign")
neg = _unary("neg")
reciprocal = _unary("reciprocal")
floor = _unary("floor")
ceil = _unary("ceil")
round = _unary("round")
conj = _unary("conj")


def real(t):
    """Real part in the real dtype (a copy for real tensors)."""
    t = tensor_arg(t)
    if t.dtype not in _native.COMPLEX_DTYPES:
        return result(t.data.clone(), [(t, _same, ())], "Real")
    complex_dtype = t.dtype
    return result(_kelto.real(t.data), [(t, lambda g: g.astype(complex_dtype), ())], "Real")


def imag(t):
    """Imaginary part in the real dtype (zeros for real tensors)."""
    t = tensor_arg(t)
    if t.dtype not in _native.COMPLEX_DTYPES:
        return result(zeros_of(t.data), [(t, _native.zeros_of, ())], "Imag")
    complex_dtype = t.dtype

    def df(g):
        gc = g.astype(complex_dtype)
        return _native.scale(gc, 1j)
    return result(_kelto.imag(t.data), [(t, df, ())], "Imag")


# ---- binary arithmetic

def operands(a, b, true_division=False):
    """Two QTensor operands; a scalar becomes a constant in the result's dtype (of the
    tensor's shape, so nothing is broadcast), and the tensor is cast to that dtype first
    when the scalar widens it."""
    if is_scalar(b):
        if is_scalar(a):
            raise TypeError("at least one operand must be a tensor")
        a = tensor_arg(a)
        dtype = scalar_dtype(a.dtype, b)
        if true_division and not _native.is_floating(dtype):
            dtype = get_default_dtype()
        if a.dtype != dtype:
            a = a.astype(dtype)
        return a, scalar_operand(b, dtype, a.device, a.shape or [1])
    if is_scalar(a):
        b, a = operands(b, a, true_division)
        return a, b
    a, b = tensor_arg(a), tensor_arg(b)
    if true_division and not _native.is_floating(a.dtype) and not _native.is_floating(b.dtype):
        a, b = a.astype(get_default_dtype()), b.astype(get_default_dtype())
    return a, b


def _scalar_form(a, b, true_division=False):
    """(tensor, number, reversed, dtype) when exactly one operand is a number and the result
    can come from the engine's tensor-with-number kernel, else None. The tensor is cast (in
    the graph) to the result's dtype and the number is given as an element of that dtype.

    Exports take the general path: they record the number as a one-element constant."""
    if is_scalar(b):
        tensor, value, reversed_ = a, b, False
    elif is_scalar(a):
        tensor, value, reversed_ = b, a, True
    else:
        return None
    if not isinstance(tensor, _tensor_package.QTensor):
        if is_scalar(tensor):
            return None
        tensor = tensor_arg(tensor)
    if EXPORT_MODULE_NAME in sys.modules and recording():
        return None
    native = tensor.data
    if not native.ndim:
        return None  # a 0-d tensor with a number gives shape [1]: the general path shapes it
    source = native.dtype
    dtype = scalar_dtype(source, value)
    if true_division and dtype not in _native.FLOATING:
        dtype = get_default_dtype()
    if source != dtype:
        tensor = tensor.astype(dtype)
    return tensor, _native.element_value(value, dtype), reversed_, dtype


def _in_order(form):
    """The operands of a scalar form in the order the caller gave them."""
    t, value, reversed_, _ = form
    return (value, t) if reversed_ else (t, value)


def _has_negative_zero(value):
    if value.__class__ is complex:
        return _has_negative_zero(value.real) or _has_negative_zero(value.imag)
    return value.__class__ is float and value == 0 and math.copysign(1.0, value) < 0


def _same(g):
    return g


def _negated(g):
    return g.neg()


def _both_tensors(a, b):
    cls = _tensor_package.QTensor
    return isinstance(a, cls) and isinstance(b, cls)


def add(a, b):
    """a + b with broadcasting."""
    if not _both_tensors(a, b):
        form = _scalar_form(a, b)
        if form is not None and scalar_kernel_exact("add", form[3], form[1]):
            t, value, _, _ = form
            return result(_kelto.scalar_arith(t.data, "add", value), [(t, _same, ())], "Add")
        a, b = operands(*_in_order(form)) if form is not None else operands(a, b)
    xa, xb = a.data, b.data
    y = _kelto.same_shape_binary("add", xa, xb)
    if y is not None:
        return result(y, [(a, _same, ()), (b, _same, ())], "Add")
    sa, sb = xa.shape, xb.shape
    y = binary("add", xa, xb)
    return result(y, [(a, lambda g: reduce_to(g, sa), ()), (b, lambda g: reduce_to(g, sb), ())], "Add")


def sub(a, b):
    """a - b with broadcasting."""
    if not _both_tensors(a, b):
        form = _scalar_form(a, b)
        if form is not None and form[3] != kbool and scalar_kernel_exact("sub", form[3], form[1]):
            t, value, reversed_, _ = form
            if not reversed_:
                return result(_kelto.scalar_arith(t.data, "sub", value), [(t, _same, ())], "Sub")
            # n - x is -(x - n) (the engine's negation gives +0 for both zeros), unless n
            # is -0 (-0 - +0 is -0).
            if not _has_negative_zero(value):
                return result(_kelto.scalar_arith(t.data, "sub", value).neg(), [(t, _negated, ())], "Sub")
        a, b = operands(*_in_order(form)) if form is not None else operands(a, b)
    xa, xb = a.data, b.data
    y = _kelto.same_shape_binary("sub", xa, xb)
    if y is not None:
        return result(y, [(a, _same, ()), (b, _negated, ())], "Sub")
    sa, sb = xa.shape, xb.shape
    y = binary("sub", xa, xb)
    return result(y, [(a, lambda g: reduce_to(g, sa), ()), (b, lambda g: reduce_to(g, sb).neg(), ())], "Sub")


def mul(a, b):
    """a * b with broadcasting."""
    if not _both_tensors(a, b):
        form = _scalar_form(a, b)
        if form is not None and scalar_kernel_exact("mult", form[3], form[1]):
            t, value, _, _ = form
            return result(_kelto.scalar_arith(t.data, "mult", value),
                          [(t, lambda g: _kelto.scalar_arith(g, "mult", value), ())], "Mul")
        a, b = operands(*_in_order(form)) if form is not None else operands(a, b)
    xa, xb = a.data, b.data
    y = _kelto.same_shape_binary("mult", xa, xb)
    if y is not None:
        return result(y, [(a, lambda g: g.mult(_conj(xb)), (xb,)), (b, lambda g: g.mult(_conj(xa)), (xa,))], "Mul")
    y = binary("mult", xa, xb)
    sa, sb = xa.shape, xb.shape
    return result(y, [(a, lambda g: reduce_to(binary("mult", g, _conj(xb)), sa), (xb,)),
                      (b, lambda g: reduce_to(binary("mult", g, _conj(xa)), sb), (xa,))], "Mul")


def _divides_a_tensor(form):
    """Whether the scalar form is a finite non-zero number divided by a tensor: the
    gradient -n / x^2 is then -y^2 / n, read from the result alone."""
    if form is None or not form[2]:
        return False
    value = form[1]
    return value != 0 and math.isfinite(builtins.abs(value))


def div(a, b):
    """a / b with broadcasting; integer operands give the default float."""
    number_divided = False
    if not _both_tensors(a, b) or not (_native.is_floating(a.dtype) or _native.is_floating(b.dtype)):
        form = _scalar_form(a, b, true_division=True)
        if form is not None and not form[2] and scalar_kernel_exact("div", form[3], form[1]):
            t, value, _, dtype = form
            divisor = _native.conj_value(value, dtype)
            return result(_kelto.scalar_arith(t.data, "div", value),
                          [(t, lambda g: _kelto.scalar_arith(g, "div", divisor), ())], "Div")
        number_divided = _divides_a_tensor(form)
        a, b = operands(*_in_order(form), true_division=True) if form is not None else operands(a, b, True)
    xa, xb = a.data, b.data
    sa, sb = xa.shape, xb.shape
    y = _kelto.same_shape_binary("div", xa, xb)
    same_shape = y is not None
    if not same_shape:
        y = binary("div", xa, xb)
    if number_divided:
        def from_result(g):
            # xa holds the number in every element.
            return reduce_to(binary("mult", g, _conj(binary("div", y.square(), xa))).neg(), sb)
        return result(y, [(a, None), (b, from_result, (y,))], "Div")

    def db(g):
        # The quotient is computed again, as the forward computed it: the backward reads the
        # operands only, so a write into the result leaves it right.
        quotient = _kelto.same_shape_binary("div", xa, xb) if same_shape else binary("div", xa, xb)
        return reduce_to(binary("mult", g, _conj(binary("div", quotient, xb))).neg(), sb)
    if same_shape:
        return result(y, [(a, lambda g: g.div(_conj(xb)), (xb,)), (b, db, (xa, xb))], "Div")
    return result(y, [(a, lambda g: reduce_to(binary("div", g, _conj(xb)), sa), (xb,)), (b, db, (xa, xb))], "Div")


def pow(a, b):
    """a ** b elementwise with broadcasting."""
    a, b = operands(a, b)
    if not _native.is_floating(a.dtype) and _native.is_floating(b.dtype):
        a = a.astype(b.dtype)
    shape = _native.broadcast_shape(a.shape, b.shape)
    na, nb = a.data, b.data
    if na.dtype != nb.dtype:
        dtype = _native.promote(na.dtype, nb.dtype)
        na, nb = _native.cast(na, dtype), _native.cast(nb, dtype)
    # The engine reads a broadcast operand in place; the gradients take the expanded ones.
    y = Tensor.element_pow(na, nb) if na.shape == nb.shape else _kelto.broadcast_pow(na, nb)
    sa, sb = a.shape, b.shape

    def da(g):
        return reduce_to(_kelto.power_grad_of_base(g, expand(na, shape), expand(nb, shape)), sa)

    def db(g):
        return reduce_to(_kelto.power_grad_of_exp(g, expand(na, shape), expand(nb, shape), y), sb)
    return result(y, [(a, da, (na, nb)), (b, db, (na, y))], "Pow")


def _same_dtype(a, b):
    """Both operands cast (in the graph) to their promoted dtype."""
    dtype = _native.promote(a.dtype, b.dtype)
    return (a if a.dtype == dtype else a.astype(dtype)), (b if b.dtype == dtype else b.astype(dtype))


def _number_and_integer_tensor(a, b):
    """(tensor, number, reversed) when exactly one operand is a number and the other an
    integer or bool tensor (the only dtypes whose cast of a number wraps), else None."""
    qtensor = _tensor_package.QTensor
    if a.__class__ is qtensor:
        if b.__class__ is qtensor or not is_scalar(b):
            return None
        form = a, b, False
    elif b.__class__ is qtensor:
        if not is_scalar(a):
            return None
        form = b, a, True
    elif is_scalar(b) and not is_scalar(a):
        form = tensor_arg(a), b, False
    elif is_scalar(a) and not is_scalar(b):
        form = tensor_arg(b), a, True
    else:
        return None
    if form[0].dtype not in _native.INTEGER_DTYPES:
        return None
    t, value, reversed_ = form
    # NumPy compares a uint64 with an int in float64: the number is taken exactly.
    return (t, int(value), reversed_) if isinstance(value, np.integer) else form


# The whole numbers an operand takes: those of a 64-bit type, signed or unsigned, whose
# cast wraps (the operands refuse a wider one).
_OPERAND_INTEGERS = range(-2 ** 63, 2 ** 64)


def _refused_by_the_operands(value):
    return type(value) is int and value not in _OPERAND_INTEGERS


def _limited_number(a, b):
    """The operands with a number limited to the range of the result's integer dtype: a
    bound beyond it acts as the range's end (its cast would wrap)."""
    form = _number_and_integer_tensor(a, b)
    if form is None or _refused_by_the_operands(form[1]):
        return a, b
    t, value, reversed_ = form
    value = _native.within_range(value, scalar_dtype(t.dtype, value))
    return (value, t) if reversed_ else (t, value)


def _extreme(name, opname):
    def fn(a, b):
        a, b = _same_dtype(*operands(*_limited_number(a, b)))
        xa, xb = a.data, b.data
        y = binary(name, xa, xb)
        # The larger (smaller) element takes the gradient; ties split it equally.
        wins = binary("greater" if name == "maximum" else "less", xa, xb)
        share = wins.astype(y.dtype).add(_native.scale(binary("equal", xa, xb).astype(y.dtype), 0.5))
        sa, sb = a.shape, b.shape
        return result(y, [(a, lambda g: reduce_to(g.mult(share), sa), ()),
                          (b, lambda g: reduce_to(g.sub(g.mult(share)), sb), ())], opname)
    return named(fn, name, "Elementwise %s of two tensors; ties split the gradient equally." % name)


maximum = _extreme("maximum", "Maximum")
minimum = _extreme("minimum", "Minimum")


def _one_zero(native):
    """A zero of ``native``'s dtype and device, to be read in place over any shape."""
    return Tensor.zeros([], native.device, native.dtype)


def where(condition, x, y):
    """Elementwise choice: x where ``condition`` holds, else y; the gradient goes to the chosen branch."""
    cond = tensor_arg(condition)
    if is_scalar(x) and is_scalar(y):
        raise TypeError("where() needs at least one tensor branch")
    if is_scalar(x) or is_scalar(y):
        x, y = operands(x, y)
    else:
        x, y = _same_dtype(tensor_arg(x), tensor_arg(y))
    # The shapes' refusal comes from here, before the engine sees them.
    _native.broadcast_shape(_native.broadcast_shape(cond.shape, x.shape), y.shape)
    c = _native.cast(cond.data, kbool)
    out = _kelto.broadcast_where(c, x.data, y.data)
    sx, sy = x.shape, y.shape
    return result(out, [(cond, None),
                        (x, lambda g: reduce_to(_kelto.broadcast_where(c, g, _one_zero(g)), sx), (c,)),
                        (y, lambda g: reduce_to(_kelto.broadcast_where(c, _one_zero(g), g), sy), (c,))], "Where")


def _broadcasts_onto(shape, target):
    return len(shape) <= len(target) and all(
        n == 1 or n == m for n, m in zip(reversed(shape), reversed(target)))


def masked_fill(t, mask, value):
    """``t`` with ``value`` where ``mask`` holds (the mask broadcasts onto ``t``)."""
    t, m = tensor_arg(t), tensor_arg(mask)
    c = _native.cast(m.data, kbool)
    if not _broadcasts_onto(c.shape, t.shape):
        c = expand(c, t.shape)  # the engine's own refusal
    # A number is one element read in place; an array value keeps its elementwise fill.
    fill = _native.full([] if is_scalar(value) else t.shape, _native.checked_integer(value, t.dtype), t.dtype,
                        t.device)
    out = _kelto.broadcast_where(c, fill, t.data)
    return result(out, [(t, lambda g: _kelto.broadcast_where(c, _one_zero(g), g), (c,)), (m, None)], "Masked_fill",
                  {"value": value, "value_shape": [1]})


def clip(t, min=None, max=None):
    """Values limited to [min, max] (either bound may be None); the gradient passes inside."""
    t = tensor_arg(t)
    x = t.data
    out = x
    outside = None
    for bound, compare in ((min, "less"), (max, "greater")):
        if bound is None:
            continue
        if is_scalar(bound):
            if isinstance(bound, (float, np.floating)) and bound != bound:
                continue  # no element is beyond NaN, as on a float tensor
            bound = _native.within_range(bound, x.dtype)
        b = _native.full(x.shape, bound, x.dtype, x.device)
        mask = getattr(x, compare)(b)
        out = _kelto.where(mask, b, out)
        outside = mask if outside is None else outside.logical_or(mask)
    if outside is None:
        out = x.clone()

    def df(g):
        return g if outside is None else _kelto.where(outside, zeros_of(g), g)
    return result(out, [(t, df, ())], "Clip", {"min": min, "max": max})


clamp = clip


# ---- comparisons and logic (no gradient)

def _comparands(a, b):
    """The operands of a comparison: an integer tensor meets a number beyond its dtype's
    range as int64, where the number is what it says instead of its wrapped cast."""
    form = _number_and_integer_tensor(a, b)
    if form is None:
        return a, b
    t, value, reversed_ = form
    # Only a whole number can wrap: a fractional one makes the comparison a float one.
    if type(value) is not int or _refused_by_the_operands(value) or _native.within_range(value, t.dtype) == value:
        return a, b
    if _native.within_range(value, kint64) == value:
        t = t.astype(kint64)
    else:
        # Beyond int64 the number lies beyond every element, as the infinity of its sign.
        value = math.inf if value > 0 else -math.inf
    return (value, t) if reversed_ else (t, value)


def _comparison(name, opname):
    def fn(a, b):
        a, b = operands(*_comparands(a, b))
        return constant_result(binary(name, a.data, b.data), [a, b], opname)
    return named(fn, name, "Elementwise %s of two operands as a bool tensor." % name)


greater = _comparison("greater", "Greater")
greater_equal = _comparison("greater_equal", "GreaterOrEqual")
less = _comparison("less", "Less")
less_equal = _comparison("less_equal", "LessOrEqual")
equal = _comparison("equal", "Equal")
not_equal = _comparison("not_equal", "NotEqual")
logical_and = _comparison("logical_and", "And")
logical_or = _comparison("logical_or", "Or")
logical_xor = _comparison("logical_xor", "Xor")


def _predicate(name, opname):
    def fn(t):
        t = tensor_arg(t)
        return constant_result(getattr(t.data, name)(), [t], opname)
    return named(fn, name, "Elementwise %s as a bool tensor." % name)


logical_not = _predicate("logical_not", "Not")
isnan = _predicate("isnan", "IsNaN")
isinf = _predicate("isinf", "IsInf")
isfinite = _predicate("isfinite", "IsFinite")
isposinf = _predicate("isposinf", "IsPosInf")
isneginf = _predicate("isneginf", "IsNegInf")
nonzero = named(_predicate("nonzero", "NonZero"), "nonzero",
                "The positions of the non-zero elements, one row of indices per element (int64).")
