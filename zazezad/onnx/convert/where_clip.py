"""Where and clip converters."""
import numpy as np
import onnx
from onnx import TensorProto

from . import create_helper_tensor_node, get_global_onnx_node_id


def convert_where(input_names, output_names, attr, opname, init_list, pack_nodes):
    """A Cast of the condition to BOOL (whatever its type), then Where; both nodes go
    to ``pack_nodes``."""
    condition, x, y = input_names[0], input_names[1], input_names[2]
    bool_name = condition + "_bool_where" + get_global_onnx_node_id()
    pack_nodes.append(onnx.helper.make_node("Cast", inputs=[condition], outputs=[bool_name],
                                            to=int(TensorProto.BOOL)))
    pack_nodes.append(onnx.helper.make_node("Where", inputs=[bool_name, x, y], outputs=list(output_names)))


def _clip_bound(base, literal, bound, init_list, dtype):
    """The [1] bound's name, which carries its value: another Clip of the same tensor
    with other bounds must not read these. A missing bound stays an empty input. The
    bound takes the clipped tensor's element type (ONNX wants one), converted as the
    engine converts it (an integer tensor's bound truncated)."""
    if bound is None:
        return ""
    value = np.array([bound]).astype(dtype)
    name = base + literal + str(value[0])
    create_helper_tensor_node(value, name, init_list)
    return name


def convert_clip(input_names, output_names, attr, init_list, dtype=np.float32):
    low, high = attr["min"], attr["max"]
    base = input_names[0]
    inputs = [base, _clip_bound(base, "_clip_min_", low, init_list, dtype),
              _clip_bound(base, "_clip_max_", high, init_list, dtype)]
    return onnx.helper.make_node("Clip", inputs=inputs, outputs=list(output_names))
