"""Gate matrices of the built-in simulator: the real/complex dtype maps, the batched
matrix builders of the parameterised gates and the two gate tables.

A builder takes one angle tensor ([batch, k], or [k] for one set of angles), works in
the complex dtype of the angles' precision on the angles' device, and returns
[batch, d, d], or [d, d] when there is one matrix (its last step squeezes axis 0).
Angles of float32 or float64, on the host or a GPU, take one engine call with its own
gradient rule; other angles (complex, or any while an export records ops) take the
tensor operations entry by entry. Either way gradients reach the angles."""
import functools

from zazezad import _core
from zazezad.tensor import tensor, QTensor
from zazezad.tensor._op import fused
import numpy as np
from zazezad.dtype import kcomplex128, kcomplex64, kfloat32, kfloat64
from .utils import C_DTYPE, F_DTYPE, INV_SQRT2, Z_DTYPE, D_DTYPE, SQRT2  # noqa: F401

_kelto = _core.kelto

_DTYPE_MESSAGE = "data type of complex or float is supported"


def _dtype_of(param, owner):
    """The dtype code of a tensor argument; a TypeError for anything without one."""
    if not hasattr(param, "dtype") or not hasattr(param, "astype"):
        raise TypeError("%s: param should be a tensor, got %s" % (owner, type(param).__name__))
    return param.dtype


def FLOAT_2_COMPLEX(param, /):
    if _dtype_of(param, "FLOAT_2_COMPLEX") == kfloat32:
        return param.astype(kcomplex64)
    if param.dtype == kfloat64:
        return param.astype(kcomplex128)
    dtype = param.dtype
    if dtype == kcomplex128 or dtype == kcomplex64:
        return param
    raise ValueError(_DTYPE_MESSAGE)


def COMPLEX_2_FLOAT(param, /):
    if _dtype_of(param, "COMPLEX_2_FLOAT") == kcomplex64:
        return param.astype(kfloat32)
    if param.dtype == kcomplex128:
        return param.astype(kfloat64)
    dtype = param.dtype
    if dtype == kfloat32 or dtype == kfloat64:
        return param
    raise ValueError(_DTYPE_MESSAGE)


def _one_engine_call(kind, angles):
    """Decorates the entry-by-entry builder of gate ``kind`` (``angles`` angles a row):
    float angles [batch, angles] (or one row [angles]) take one engine call on the
    angles' device instead, a batch of one squeezed away."""
    def decorate(by_entries):
        @functools.wraps(by_entries)
        def build(params, /):
            return fused(kind + "_matrix", lambda: _one_call_applies(params, angles),
                         lambda: _one_call(kind, params), lambda: by_entries(params))
        return build
    return decorate


def _one_call_applies(params, angles):
    """Whether the engine builds the matrices: float32 or float64 angles, a row of
    ``angles`` each."""
    if not isinstance(params, QTensor) or params.dtype not in (kfloat32, kfloat64):
        return False
    shape = params.shape
    return shape == [angles] or (len(shape) == 2 and shape[1] == angles)


def _one_call(kind, params):
    """The native matrices of the engine call and their gradient link."""
    x = params.data
    shape = x.shape
    if len(shape) == 2 and shape[0] != 1:
        return _kelto.angle_gate_matrices(kind, x), [
            (params, lambda g: _kelto.angle_gate_matrices_grad(kind, x, g), (x,))]
    if len(shape) == 1:
        x = x.reshape([1, shape[0]])
    native = _kelto.angle_gate_matrices(kind, x)
    d = native.shape[-1]
    return native.reshape([d, d]), [
        (params, lambda g: _kelto.angle_gate_matrices_grad(kind, x, g.reshape([1, d, d])), (x,))]


def _rows_to_matrix(first_row, second_row):
    """Two rows of 2x2 matrices stacked and a batch of one squeezed away."""
    stack_rlt = tensor.stack([first_row, second_row], axis=-2)
    return tensor.squeeze(stack_rlt, 0)


def _entries_to_matrix(entries, d):
    """d*d entries in row-major order joined into [n, d, d], a batch of one squeezed away."""
    gate = tensor.cat(entries, axis=-1)
    gate = tensor.reshape(gate, [entries[0].shape[0], d, d])
    return tensor.squeeze(gate, 0)


def _column(params, k):
    """Column k of angle rows as a complex [batch, 1] tensor."""
    return FLOAT_2_COMPLEX(tensor.unsqueeze(params[:, k], axis=-1))


@_one_engine_call("rx", 1)
def rx_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    co = tensor.cos(theta / 2)
    jsi = 1j * tensor.sin(-theta / 2)
    return _rows_to_matrix(tensor.cat([co, jsi], axis=-1), tensor.cat([jsi, co], axis=-1))


@_one_engine_call("rz", 1)
def rz_matrix(params, /):
    """Compute unitary matrix for rz gate.

    Args:
        params: The rotation angle.

    Returns:
        The computed unitary matrix.
    """
    theta = FLOAT_2_COMPLEX(params)
    exp = tensor.exp(-0.5j * theta)
    zero = tensor.zeros(exp.shape, device=params.device, dtype=exp.dtype)
    first_row = tensor.cat([exp, zero], axis=-1)
    zero = tensor.zeros(exp.shape, device=params.device, dtype=exp.dtype)
    second_row = tensor.cat([zero, tensor.conj(exp)], axis=-1)
    return _rows_to_matrix(first_row, second_row)


@_one_engine_call("ry", 1)
def ry_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    co = tensor.cos(theta / 2)
    si = tensor.sin(theta / 2)
    return _rows_to_matrix(tensor.cat([co, -si], axis=-1), tensor.cat([si, co], axis=-1))


def _four_by_four(placed, like):
    """A 4x4 matrix from {position: entry}; every other position is its own zero tensor."""
    entries = [placed[p] if p in placed else tensor.zeros_like(like) for p in range(16)]
    return _entries_to_matrix(entries, 4)


@_one_engine_call("rxx", 1)
def rxx_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    co = tensor.cos(theta / 2)
    jsi = -1j * tensor.sin(theta / 2)
    return _four_by_four({0: co, 5: co, 10: co, 15: co, 3: jsi, 6: jsi, 9: jsi, 12: jsi}, co)


@_one_engine_call("ryy", 1)
def ryy_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    param1 = tensor.cos(theta / 2)
    param2 = -1j * tensor.sin(theta / 2)
    param3 = 1j * tensor.sin(theta / 2)
    return _four_by_four({0: param1, 5: param1, 10: param1, 15: param1,
                          3: param3, 12: param3, 6: param2, 9: param2}, param1)


@_one_engine_call("rzz", 1)
def rzz_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    co = tensor.cos(theta / 2)
    jsi = 1j * tensor.sin(theta / 2)
    param1 = co - jsi
    param2 = co + jsi
    return _four_by_four({0: param1, 15: param1, 5: param2, 10: param2}, param1)


@_one_engine_call("rzx", 1)
def rzx_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    param1 = tensor.cos(theta / 2)
    param2 = 1j * tensor.sin(theta / 2)
    minus = -param2
    return _four_by_four({0: param1, 5: param1, 10: param1, 15: param1,
                          1: minus, 4: minus, 11: param2, 14: param2}, param1)


def _phase(angle):
    """e^(i angle) of a complex angle tensor."""
    return tensor.exp(1j * angle)


@_one_engine_call("u1", 1)
def u1_matrix(params, /):
    phi = FLOAT_2_COMPLEX(params)
    exp = _phase(phi)
    first_row = tensor.cat([tensor.ones_like(exp), tensor.zeros_like(exp)], axis=-1)
    second_row = tensor.cat([tensor.zeros_like(exp), exp], axis=-1)
    return _rows_to_matrix(first_row, second_row)


def u2_matrix(params, /):
    if params.ndim == 1:
        params = tensor.unsqueeze(params, axis=0)
    phi = _column(params, 0)
    lam = _column(params, 1)
    first_row = tensor.cat([tensor.ones_like(phi), -_phase(lam)], axis=-1)
    second_row = tensor.cat([_phase(phi), _phase(phi + lam)], axis=-1)
    stack_rlt = INV_SQRT2 * tensor.stack([first_row, second_row], axis=-2)
    return tensor.squeeze(stack_rlt, 0)


@_one_engine_call("u3", 3)
def u3_matrix(params, /):
    if params.ndim == 1:
        params = tensor.unsqueeze(params, axis=0)
    theta = _column(params, 0)
    phi = _column(params, 1)
    lam = _column(params, 2)
    co = tensor.cos(theta / 2)
    si = tensor.sin(theta / 2)
    first_row = tensor.cat([co, (-si) * _phase(lam)], axis=-1)
    second_row = tensor.cat([si * _phase(phi), co * _phase(phi + lam)], axis=-1)
    return _rows_to_matrix(first_row, second_row)


@_one_engine_call("cu1", 1)
def cu1_matrix(params, /):
    phi = FLOAT_2_COMPLEX(params)
    exp = _phase(phi)
    one = tensor.ones_like
    return _four_by_four({0: one(phi), 5: one(phi), 10: one(phi), 15: exp}, phi)


@_one_engine_call("iswap", 1)
def iswap_matrix(params, /):
    theta = FLOAT_2_COMPLEX(params)
    s = tensor.sin(theta)
    c = tensor.cos(theta)
    return _four_by_four({0: tensor.ones_like(s), 5: c, 6: 1j * s, 9: 1j * s, 10: c,
                          15: tensor.ones_like(s)}, s)


def _constant_table(dtype):
    """The 32 entries in table order; constants in ``dtype``, builders shared."""
    i = 1j

    def const(rows):
        return QTensor(rows, dtype=dtype)

    def permutation(n, a, b):
        """The n x n identity with rows a and b exchanged."""
        rows = [[1 if c == r else 0 for c in range(n)] for r in range(n)]
        rows[a], rows[b] = rows[b], rows[a]
        return rows

    shadamard_c, shadamard_s = np.cos(np.pi / 8), np.sin(np.pi / 8)
    return {
        "iswap": iswap_matrix,
        "hadamard": const([[INV_SQRT2, INV_SQRT2], [INV_SQRT2, -INV_SQRT2]]),
        "shadamard": const([[shadamard_c, -shadamard_s], [shadamard_s, shadamard_c]]),
        "paulix": const([[0, 1], [1, 0]]),
        "pauliy": const([[0, -i], [i, 0]]),
        "pauliz": const([[1, 0], [0, -1]]),
        "i": const([[1, 0], [0, 1]]),
        "s": const([[1, 0], [0, i]]),
        "t": const([[1, 0], [0, np.exp(i * np.pi / 4)]]),
        "sx": 0.5 * const([[1 + i, 1 - i], [1 - i, 1 + i]]),
        "cnot": const(permutation(4, 2, 3)),
        "cz": const([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, -1]]),
        "cy": const([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, -i], [0, 0, i, 0]]),
        "swap": const(permutation(4, 1, 2)),
        "sswap": const([[1, 0, 0, 0], [0, 0.5 + 0.5j, 0.5 - 0.5j, 0],
                        [0, 0.5 - 0.5j, 0.5 + 0.5j, 0], [0, 0, 0, 1]]),
        "cswap": const(permutation(8, 5, 6)),
        "toffoli": const(permutation(8, 6, 7)),
        "rx": rx_matrix,
        "ry": ry_matrix,
        "rz": rz_matrix,
        "rxx": rxx_matrix,
        "ryy": ryy_matrix,
        "rzz": rzz_matrix,
        "rzx": rzx_matrix,
        "x1": const([[INV_SQRT2, -i * INV_SQRT2], [-i * INV_SQRT2, INV_SQRT2]]),
        "y1": const([[INV_SQRT2, -INV_SQRT2], [INV_SQRT2, INV_SQRT2]]),
        "z1": const([[SQRT2 / 2 - i * SQRT2 / 2, 0], [0, SQRT2 / 2 + i * SQRT2 / 2]]),
        "u1": u1_matrix,
        "u2": u2_matrix,
        "u3": u3_matrix,
        "cu1": cu1_matrix,
        "cr": cu1_matrix,
    }


double_mat_dict = _constant_table(Z_DTYPE)
mat_dict = _constant_table(C_DTYPE)
if mat_dict.keys() != double_mat_dict.keys():
    raise AssertionError("gate_matrices: mat_dict and double_mat_dict should hold the same gates, they differ in %s"
                         % sorted(mat_dict.keys() ^ double_mat_dict.keys()))
