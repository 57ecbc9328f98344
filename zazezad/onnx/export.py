"""Export of a traced model to an in-memory ONNX model.

While ``export_model`` runs the model once, layers and tensor operations attach an
op record (``OPNodesInfo``) to every tensor they produce; the export walks the
records back from the outputs, names the parameters, turns each record into ONNX
nodes and assembles the graph. The module also holds the process-wide switches that
the recording code consults.
"""
import onnx

if onnx.__version__ != "1.12.0":
    raise ImportError("Kelto requires onnx==1.12.0")

from collections import OrderedDict  # noqa: E402
from onnx.helper import make_tensor_value_info  # noqa: E402
from onnx import numpy_helper  # noqa: E402
from onnx import TensorProto  # noqa: E402
import numpy as np  # noqa: E402

from .convert import *  # noqa: E402,F401,F403
from ..dtype import (kbool, kuint8, kint8, kint16, kint32, kint64,  # noqa: E402
                     kfloat32, kfloat64, kcomplex64, kcomplex128)

dtype_map_onnx = OrderedDict()
for _code, _onnx_type in ((kbool, TensorProto.BOOL), (kuint8, TensorProto.UINT8),
                          (kint8, TensorProto.INT8), (kint16, TensorProto.INT16),
                          (kint32, TensorProto.INT32), (kint64, TensorProto.INT64),
                          (kfloat32, TensorProto.FLOAT), (kfloat64, TensorProto.DOUBLE),
                          (kcomplex64, TensorProto.COMPLEX64),
                          (kcomplex128, TensorProto.COMPLEX128)):
    dtype_map_onnx[str(_code)] = _onnx_type
dtype_map_onnx["None"] = None
del _code, _onnx_type

global_dict = {}


def _init_global_onnx_convert_config():
    global_dict["save_opinfo"] = True
    global_dict["save_constant"] = False


_init_global_onnx_convert_config()


def set_global_onnx_convert_config_value(key, value):
    global_dict[key] = value


def get_onnx_convert_config(key, /):
    return global_dict[key]


class OPNodesInfo:
    """The record of one traced operation: its id, kind, input and output ids with
    their shapes and dtype codes, its settings and its own parameter buffers.

    Lists are kept by reference, so the export can rename ids in place."""

    def __init__(self, opid, opname, op_input_id_lists, op_input_shape_lists,
                 op_output_id_list, op_output_shape_list, op_attribute,
                 op_para_buffer_id_lists, op_para_buffer_shape_lists,
                 op_input_dtype_lists=None, op_output_dtype_lists=None):
        self.opid = opid
        self.opname = opname
        self.op_input_id_lists = op_input_id_lists
        self.op_input_shape_lists = op_input_shape_lists
        self.op_output_id_lists = op_output_id_list
        self.op_output_shape_list = op_output_shape_list
        self.op_attribute = op_attribute
        self.op_para_buffer_id_lists = op_para_buffer_id_lists
        self.op_para_buffer_shape_lists = op_para_buffer_shape_lists
        self.op_input_dtype_lists = []
        self.op_output_dtype_lists = []
        if op_input_dtype_lists is None:
            for _ in range(len(op_input_id_lists)):
                self.op_input_dtype_lists.append(None)
        else:
            self.op_input_dtype_lists = op_input_dtype_lists
        if op_output_dtype_lists is None:
            for _ in range(len(op_output_id_list)):
                self.op_output_dtype_lists.append(None)
        else:
            self.op_output_dtype_lists = op_output_dtype_lists


def get_tensorproto_dtype(dtype_int, /):
    """The ONNX element type of a dtype code, or None for a value equal to no code."""
    for name, onnx_type in (("kbool", TensorProto.BOOL), ("kuint8", TensorProto.UINT8),
                            ("kint8", TensorProto.INT8), ("kint16", TensorProto.INT16),
                            ("kint32", TensorProto.INT32), ("kfloat32", TensorProto.FLOAT),
                            ("kfloat64", TensorProto.DOUBLE), ("kint64", TensorProto.INT64),
                            ("kcomplex64", TensorProto.COMPLEX64),
                            ("kcomplex128", TensorProto.COMPLEX128)):
        if dtype_int == globals()[name]:
            return onnx_type
    return None
