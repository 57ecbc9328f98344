"""Node converters of the ONNX export and the per-export state they share.

The node-name counter and the helper-initializer registry live in this module's own
namespace, so ``convert.node_idx`` always reads the current value. The converter
submodules are imported at the end and their public names re-exported here.
"""
import onnx

if onnx.__version__ != "1.12.0":
    raise ImportError("Kelto requires onnx==1.12.0")

import numpy as np  # noqa: E402,F401  (the converters build their constants with it)
from onnx import TensorProto  # noqa: E402,F401  (re-exported to the converters)

slice_none_placeholder = 2147483646
py_slice = slice

node_idx = 0
onnx_init_dict = {}


def get_global_onnx_node_id():
    """A fresh suffix for the names of generated values: "_NODE_GLOBAL_ID_<n>"."""
    global node_idx
    node_idx += 1
    return "_NODE_GLOBAL_ID_" + str(node_idx)


def init_global_onnx_node_id():
    global node_idx
    node_idx = 0


def reset_global_onnx_node_id():
    init_global_onnx_node_id()


def init_global_onnx_init_dict():
    # A new map, not a cleared one: a copy taken by a star import keeps the old names.
    global onnx_init_dict
    onnx_init_dict = {}


def reset_global_onnx_init_dict():
    init_global_onnx_init_dict()


def set_global_onnx_init_dict(key, value):
    """Register ``key``; False (and no change) when it is already registered."""
    if key in onnx_init_dict:
        return False
    onnx_init_dict[key] = value
    return True


def create_helper_tensor_node(input_vals, output_name, param_name_init_list):
    """Append the constant ``input_vals`` as the initializer ``output_name``, once per export.

    Returns its value info, or None when the name was already registered."""
    if set_global_onnx_init_dict(output_name, 1) is not True:
        return None
    data_type = onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[input_vals.dtype]
    shape = list(input_vals.shape)
    info = onnx.helper.make_tensor_value_info(output_name, data_type, shape)
    tensor = onnx.helper.make_tensor(name=output_name, data_type=data_type, dims=shape,
                                     vals=input_vals.flatten().tolist(), raw=False)
    param_name_init_list.append(tensor)
    return info


from .elementwise import *  # noqa: E402,F401,F403
from .tile_flip import *  # noqa: E402,F401,F403
from .axes_joins import *  # noqa: E402,F401,F403
from .where_clip import *  # noqa: E402,F401,F403
from .topk_dropout import *  # noqa: E402,F401,F403
from .reductions import *  # noqa: E402,F401,F403
from .conv2d import *  # noqa: E402,F401,F403
from .layernorm_embedding import *  # noqa: E402,F401,F403
from .recurrent_steps import *  # noqa: E402,F401,F403

from .statistics import *  # noqa: E402,F401,F403
from .statistics import _mean_impl, _std_impl, _var_impl  # noqa: E402,F401
from .logic import *  # noqa: E402,F401,F403
from .sorting import *  # noqa: E402,F401,F403
from .reshaping import *  # noqa: E402,F401,F403
from .pool_dense import *  # noqa: E402,F401,F403
from .recurrent_layers import *  # noqa: E402,F401,F403
from .pixel_shuffle import *  # noqa: E402,F401,F403
from .packed_sequences import *  # noqa: E402,F401,F403

from .index_parse import *  # noqa: E402,F401,F403
from .index_parse import (_is_advanced_index, _parse_kelto_slice_para2onnx_slice_para,  # noqa: E402,F401
                          _parse_slice_string)
from .index_read import *  # noqa: E402,F401,F403
from .index_write import *  # noqa: E402,F401,F403
