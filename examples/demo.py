"""A small tour of the native engine: NumPy in, tensor math, NumPy out."""
import numpy as np

from zazezad import _core

x = _core.Tensor(np.array([[1.5, -2.0], [0.25, 4.0]], dtype=np.float32))
w = _core.Tensor(np.array([[0.5, 1.0], [-1.0, 2.0]], dtype=np.float32))
print("x:", np.asarray(x).tolist(), "shape", x.shape, "dtype code", x.dtype)

y = _core.Tensor.mult2D(x, w).add(1.0).tanh()
print("tanh(x @ w + 1):", np.round(np.asarray(y).astype(float), 4).tolist())
print("row sums:", np.round(np.asarray(y.sum([1], False)).astype(float), 4).tolist())
print("as int32 (truncated):", np.asarray(x.astype(4)).tolist())

z = _core.Tensor(np.array([1 + 2j, -0.5j], dtype=np.complex64))
print("complex conjugate:", np.asarray(z.conj()).tolist())
