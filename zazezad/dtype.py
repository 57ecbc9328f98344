"""Element-type codes shared with the native engine, and the process-wide default dtype."""
import numpy as np

__all__ = [
    "kbool", "kuint8", "kint8", "kint16", "kint32", "kint64",
    "kfloat32", "kfloat64", "kcomplex64", "kcomplex128",
    "dtype_map", "get_readable_dtype_str", "Defualt_QTensor_Dtype", "qtensor_default",
    "set_default_dtype", "get_default_dtype", "valid_param_dtype",
]

kbool = 0
kuint8 = 1
kint8 = 2
kint16 = 3
kint32 = 4
kint64 = 5
kfloat32 = 6
kfloat64 = 7
kcomplex64 = 8
kcomplex128 = 9


def get_readable_dtype_str(dtype_int):
    """Name of the dtype constant equal to ``dtype_int``, or None."""
    g = globals()
    for name in ("kbool", "kuint8", "kint8", "kint16", "kint32", "kfloat32",
                 "kfloat64", "kint64", "kcomplex64", "kcomplex128"):
        if g[name] == dtype_int:
            return name
    return None


# np.bool_ rather than the deprecated bool8 alias, which warns on lookup.
dtype_map = {
    str(kbool): np.bool_,
    str(kuint8): np.uint8,
    str(kint8): np.int8,
    str(kint16): np.int16,
    str(kint32): np.int32,
    str(kint64): np.int64,
    str(kfloat32): np.float32,
    str(kfloat64): np.float64,
    str(kcomplex64): np.complex64,
    str(kcomplex128): np.complex128,
    str(None): None,
}


class Defualt_QTensor_Dtype:
    """Holder of the default dtype in which the package creates tensors and weights."""

    def __init__(self):
        self.default_dtype = kfloat32

    def set_default_dtype(self, d):
        # Integer codes only: a float 6.0 or True compares equal to a code but is none.
        if isinstance(d, bool) or not isinstance(d, (int, np.integer)) or (d != kfloat32 and d != kfloat64):
            raise ValueError("Only float64 or float32 can be set as default data type.")
        self.default_dtype = d

    def get_default_dtype(self):
        return self.default_dtype


qtensor_default = Defualt_QTensor_Dtype()


def set_default_dtype(d):
    """Set the process-wide default dtype (``kfloat32`` or ``kfloat64``)."""
    qtensor_default.set_default_dtype(d)


def get_default_dtype():
    """The current default dtype code."""
    return qtensor_default.get_default_dtype()


def valid_param_dtype(dtype):
    """True for the dtypes a trainable parameter may have."""
    g = globals()
    for name in ("kcomplex64", "kcomplex128", "kfloat32", "kfloat64"):
        if dtype == g[name]:
            return True
    return False
