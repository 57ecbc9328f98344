"""A NumPy array through the native engine and back."""
import numpy as np

from zazezad import _core

arr = np.array([[1.5, -2.0], [0.25, 4.0]], dtype=np.float32)
t = _core.Tensor(arr)
print("native tensor:", "shape", t.shape, "strides", t.stride, "dtype code", t.dtype)
as_int = _core.Tensor(arr, 0, _core.kelto.DEV_CPU + 4)
print("converted to int32 on the host:", np.asarray(as_int).tolist())
print("back in NumPy:", np.asarray(t.clone()).tolist())
