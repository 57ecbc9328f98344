"""Export of a traced model to an in-memory ONNX model.

While ``export_model`` runs the model once, layers and tensor operations attach an
op record (``OPNodesInfo``) to every tensor they produce; the export walks the
records back from the outputs, names the parameters, turns each record into ONNX
nodes and assembles the graph. The module also holds the process-wide switches that
the recording code consults.

The dispatch of records to converters (``_dispatch``), the assembly of the graph
(``_assembly``) and the walk of the traced graph (``_walk``) live in modules of their
own; those of their names that belong to this module's interface are bound here too.
"""
import onnx

if onnx.__version__ != "1.12.0":
    raise ImportError("Kelto requires onnx==1.12.0")

from collections import OrderedDict  # noqa: E402
from onnx.helper import make_tensor_value_info  # noqa: E402,F401  (one of the module's names)
from onnx import numpy_helper  # noqa: E402
from onnx import TensorProto  # noqa: E402
import numpy as np  # noqa: E402

from ..tensor import _native  # noqa: E402
from ..tensor._record import forget_named, value_names, written_in_place  # noqa: E402
from ..tensor.tensor import PackedSequence, QTensor  # noqa: E402
from .convert import *  # noqa: E402,F401,F403
from ..dtype import (kbool, kuint8, kint8, kint16, kint32, kint64,  # noqa: E402
                     kfloat32, kfloat64, kcomplex64, kcomplex128)
from ._assembly import (_check_unique_names, _execution_order, _graph_outputs,  # noqa: E402
                        _merge_dtype_and_shape, _value_infos)
from ._dispatch import _INLINE_OPS, _emit_record, _row  # noqa: E402,F401
from ._walk import get_prev_onnx, toposort_onnx  # noqa: E402,F401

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


# ---- graph inputs and outputs

def _shape_conflict(record, role, name, first, again):
    return AssertionError("find_input_output: operator_dict record %r has %s %r of shape %s, recorded before as %s"
                          % (record, role, name, again, first))


def find_input_output(operator_dict):
    """The graph inputs (ids consumed, never produced) and outputs (produced, never
    consumed), each id with the shape and dtype code where it was first met."""
    oo_dict = OrderedDict()
    oi_dict = OrderedDict()
    for k in operator_dict.keys():
        op = operator_dict[k]
        for i, name in enumerate(op.op_input_id_lists):
            if name not in oi_dict:
                oi_dict[name] = _merge_dtype_and_shape(op.op_input_shape_lists[i],
                                                       op.op_input_dtype_lists[i])
            elif oi_dict[name]["shape"] != op.op_input_shape_lists[i]:
                raise _shape_conflict(k, "input", name, oi_dict[name]["shape"], op.op_input_shape_lists[i])
        for i, name in enumerate(op.op_output_id_lists):
            if name not in oo_dict:
                oo_dict[name] = _merge_dtype_and_shape(op.op_output_shape_list[i],
                                                       op.op_output_dtype_lists[i])
            elif oo_dict[name]["shape"] != op.op_output_shape_list[i]:
                raise _shape_conflict(k, "output", name, oo_dict[name]["shape"], op.op_output_shape_list[i])
    if oi_dict == oo_dict:
        raise ValueError("input " + str(oi_dict) + " and output " + str(oo_dict)
                         + " for onnx model should not be identical.")
    x = OrderedDict((k, v) for k, v in oi_dict.items() if k not in oo_dict)
    y = OrderedDict((k, v) for k, v in oo_dict.items() if k not in oi_dict)
    return x, y


# ---- the converters of the rows that build their nodes here
#
# Each returns the record's nodes.

CUSTOM_DOMAIN = "ai.onnx.contrib"
# The machine texts a quantum node may carry; any other recorded machine is a cloud
# machine's access token, which must never reach the model.
_MACHINE_TEXTS = ("CPU", "cpu", "GPU", "gpu", "Defined by user's VQC")


def _quantum_node(op, opname):
    attrs = op.op_attribute
    kwargs = {}
    if attrs["machine_type"] in _MACHINE_TEXTS:
        kwargs["machine_type"] = attrs["machine_type"]
    kwargs["qubits_num"] = attrs["qubits_num"]
    kwargs["input_shape"] = attrs["input_shape"]
    if opname == "HybridLayerWithQProg":
        kwargs["param_shape"] = op.op_input_shape_lists[1]
    kwargs["output_shape"] = attrs["output_shape"]
    if opname == "HybridLayerWithQProg":
        kwargs["ir_corvalir"] = attrs["Qprog_corvalir"]
        kwargs["ir_dummpy_input"] = attrs["Qprog_dummpy_input"]
        kwargs["ir_dummpy_param"] = attrs["Qprog_dummpy_param"]
    # All three in the custom domain: the checker refuses unknown op types in the
    # default one.
    return onnx.helper.make_node(opname, inputs=op.op_input_id_lists,
                                 outputs=op.op_output_id_lists, domain=CUSTOM_DOMAIN, **kwargs)


def _constant_node(op):
    spec = op.op_attribute[0]
    dtypes = op.op_output_dtype_lists
    data_type = get_tensorproto_dtype(dtypes[0]) if dtypes else None
    if data_type is None or data_type == TensorProto.FLOAT:
        data_type, vals = TensorProto.FLOAT, spec["value"].flatten().astype(float)
    else:
        vals = spec["value"].flatten().astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[data_type])
    value = onnx.helper.make_tensor(name=op.opid, data_type=data_type, dims=spec["shape"],
                                    vals=vals.tolist())
    return onnx.helper.make_node("Constant", inputs=[], outputs=op.op_output_id_lists, value=value)


def _cast_nodes(op, opname, inits):
    to_type = dtype_map_onnx[str(op.op_attribute["dtype"])]
    # Layers may use integer op ids; a node name must be text.
    return [onnx.helper.make_node("Cast", inputs=op.op_input_id_lists, outputs=op.op_output_id_lists,
                                  name=str(op.opid), to=int(to_type))]


def _constant_nodes(op, opname, inits):
    return [_constant_node(op)]


def _quantum_nodes(op, opname, inits):
    return [_quantum_node(op, opname)]


def _log_softmax_nodes(op, opname, inits):
    return [onnx.helper.make_node("LogSoftmax", inputs=op.op_input_id_lists,
                                  outputs=op.op_output_id_lists, axis=op.op_attribute["axis"])]


def _index_select_nodes(op, opname, inits):
    attr = op.op_attribute
    index_name = op.opid + "_index"
    create_helper_tensor_node(np.array(attr["index"], dtype=np.int64), index_name, inits)
    return [onnx.helper.make_node("Gather", inputs=[op.op_input_id_lists[0], index_name],
                                  outputs=op.op_output_id_lists, axis=attr["axis"])]


def _cumsum_nodes(op, opname, inits):
    axis_name = op.opid + "_axis"
    create_helper_tensor_node(np.array([op.op_attribute["axis"]], dtype=np.int64), axis_name, inits)
    return [onnx.helper.make_node("CumSum", inputs=[op.op_input_id_lists[0], axis_name],
                                  outputs=op.op_output_id_lists)]


def _inline_nodes(op, opname, inits):
    return [onnx.helper.make_node(_INLINE_OPS[opname], inputs=op.op_input_id_lists,
                                  outputs=op.op_output_id_lists)]


def _square_nodes(op, opname, inits):
    x = op.op_input_id_lists[0]
    return [onnx.helper.make_node("Mul", inputs=[x, x], outputs=op.op_output_id_lists)]


def _broadcast_nodes(op, opname, inits):
    shape_name = op.opid + "_shape"
    create_helper_tensor_node(np.array(op.op_output_shape_list[0], dtype=np.int64), shape_name, inits)
    return [onnx.helper.make_node("Expand", inputs=list(op.op_input_id_lists) + [shape_name],
                                  outputs=op.op_output_id_lists)]


def _nonzero_nodes(op, opname, inits):
    outs = op.op_output_id_lists
    not_transposed = outs[0] + "_not_t"
    return [onnx.helper.make_node("NonZero", inputs=op.op_input_id_lists, outputs=[not_transposed]),
            onnx.helper.make_node("Transpose", inputs=[not_transposed], outputs=outs)]


# ---- graph builder

def export(operator_dict, param_name_init_list, *, value_dtypes=None, results=()):
    """The ONNX model of the op records in ``operator_dict`` (parameter ids already
    renamed) with the initializers of ``param_name_init_list``.

    ``value_dtypes`` maps ids of traced tensors to dtype codes, for graph inputs and
    outputs whose records carry none. ``results`` are the ids of the model's results:
    graph outputs even where another op reads them too."""
    Node_list = []
    node_ops = []
    for k in operator_dict.keys():
        op = operator_dict[k]
        opname = op.opname
        _emit_record(op, opname, Node_list, param_name_init_list)
        node_ops.extend([op.opid] * (len(Node_list) - len(node_ops)))
    x, y = find_input_output(operator_dict)
    y = _graph_outputs(operator_dict, results, y)
    param_name_dict = {}
    for p in param_name_init_list:
        param_name_dict[p.name] = 1
    value_dtypes = value_dtypes or {}
    inputs = _value_infos(x, value_dtypes, param_name_dict, "input")
    outputs = _value_infos(y, value_dtypes, (), "output")
    producer = _check_unique_names(Node_list, node_ops, x,
                                   [p.name for p in param_name_init_list])
    provided = set(x) | set(param_name_dict)
    Node_list = _execution_order(Node_list, node_ops, provided, producer)
    graph = onnx.helper.make_graph(Node_list, "model", inputs, outputs, param_name_init_list)
    opset_imports = [onnx.helper.make_opsetid("", onnx.defs.onnx_opset_version())]
    if any(node.domain == CUSTOM_DOMAIN for node in Node_list):
        opset_imports.append(onnx.helper.make_opsetid(CUSTOM_DOMAIN, 1))
    return onnx.helper.make_model(graph, opset_imports=opset_imports)


# ---- parameter names and initializers

def helper_function_convert1d_tensor(opname, value):
    """A one-dimensional convolution's parameter without the trailing unit axis of its
    four-axis form; a parameter of one axis (a bias of one channel) keeps its axis."""
    if "1D" in opname and value.ndim >= 2 and value.shape[-1] == 1:
        return value.reshape(value.shape[:-1])
    return value


def helper_function_convert_layer_norm_2d(op, value):
    """A flat LayerNorm2d parameter in the per-sample shape of the record's input."""
    if "LayerNorm2d" in op.opname and value.ndim == 1:
        return value.reshape(list(op.op_input_shape_lists[0])[1:])
    return value


def _convert_param_name(para_name_dict, para_value_dict, operator_dict):
    """One initializer per parameter, named by its parameter name; the records' ids of
    parameters are rewritten in place to those names."""
    param_name_id_dict = {}
    param_name_init_list = []
    for name in para_name_dict:
        identity = str(id(para_name_dict[name]))
        param_name_id_dict[identity] = name
        value = para_value_dict[name]
        # Each fix-up once per parameter, however many records consume it: applied
        # again, the trim would eat real axes of size 1.
        trimmed = reshaped = False
        for op in operator_dict.values():
            if identity not in op.op_input_id_lists:
                continue
            if not trimmed and "1D" in op.opname:
                value = helper_function_convert1d_tensor(op.opname, value)
                trimmed = True
            if not reshaped and "LayerNorm2d" in op.opname:
                value = helper_function_convert_layer_norm_2d(op, value)
                reshaped = True
        param_name_init_list.append(numpy_helper.from_array(value, name=name))
    for op in operator_dict.values():
        for ids in (op.op_input_id_lists, op.op_output_id_lists):
            for i, identity in enumerate(ids):
                if identity in param_name_id_dict:
                    ids[i] = param_name_id_dict[identity]
    return operator_dict, param_name_init_list


# ---- op collection

def get_opinfo(end_node):
    """The op records reachable from ``end_node``, by op id, consumers first."""
    operator_dict = OrderedDict()
    for node in toposort_onnx(end_node):
        opinfo = node.oplinkinfo
        if isinstance(opinfo, OPNodesInfo) and opinfo.opid not in operator_dict:
            operator_dict[opinfo.opid] = opinfo
    return operator_dict


# ---- entry

def recursive_tuple_to_list(input_tuple, global_list):
    if isinstance(input_tuple, tuple):
        for ye in input_tuple:
            recursive_tuple_to_list(ye, global_list)
    else:
        global_list.append(input_tuple)


def _traced_dtypes(tensors):
    """Dtype codes of the traced tensors among ``tensors``, by id."""
    dtypes = {}
    for t in tensors:
        if hasattr(t, "oplinkinfo") and isinstance(getattr(t, "dtype", None), int):
            dtypes[str(id(t))] = t.dtype
    return dtypes


def _host_values(tensors):
    return OrderedDict((k, v.to_numpy()) for k, v in tensors.items())


def _initializer_values(model, tensors, before):
    """The value of each parameter and buffer that the exported graph holds.

    A parameter as the traced pass read it: a layer may update its own parameters
    before reading them (power iteration), and its next pass does the same again. A
    buffer as the model holds it before and after the export: a training pass moves
    running statistics after it has read the batch, and the graph's inference form
    must not take in the trace's own update."""
    buffers = _buffer_ids(model)
    return OrderedDict((k, before[k] if id(t) in buffers else t.to_numpy())
                       for k, t in tensors.items())


def _buffer_ids(model):
    return {id(b) for m in model.modules() for b in m._buffers.values() if b is not None}


def _write_counts(tensors):
    """Each tensor's native handle with the write count of its elements."""
    return OrderedDict((k, (t.data, t.data.version)) for k, t in tensors.items())


def _restore_values(tensors, before, counts):
    """Put back the shapes and values the traced pass changed (power-iteration vectors,
    running statistics, a sample it wrote into): an export leaves the model and its
    inputs as it found them. The values go back into the same elements with the write
    count they had, so an alias taken before the export still shares them, and a graph
    the caller made before it, which read them at that count, keeps its backward."""
    for k, t in tensors.items():
        native, version = counts[k]
        t.data = native
        shape = list(before[k].shape)
        if native.shape != shape and native.size == before[k].size:
            native.reshape_(shape)
        if native.shape != shape:
            continue
        if native.version != version or before[k].tobytes() != t.to_numpy().tobytes():
            native.restore_written_(_native.from_numpy(before[k], t.dtype), version)


def _check_graph_inputs(operator_dict, parameter_names, sample_ids):
    """Refuse a trace whose graph would read a value that is neither a sample input nor
    a parameter: an operation the export does not trace made it, so the exported model
    would start there and leave out everything before it."""
    produced = {name for op in operator_dict.values() for name in op.op_output_id_lists}
    for op in operator_dict.values():
        for name, shape in zip(op.op_input_id_lists, op.op_input_shape_lists):
            if name not in produced and name not in parameter_names and name not in sample_ids:
                raise ValueError("ONNX export: op %r (op id %r) reads a tensor of shape %s that no "
                                 "traced operation made and that is no input of the model; the "
                                 "operation that made it cannot be exported"
                                 % (op.opname, op.opid, shape))


def _check_no_writes_in_place(operator_dict, model, parameters):
    """Refuse a trace that changed one of its graph's values in place with a method no
    record holds (``fill_``, ``reshape_``, ``copy_value_from``, ...): the graph would
    compute the value before the change. The graph holds a buffer as it was before the
    trace and a parameter as the trace left it (see ``_initializer_values``): a buffer
    may change, and a parameter only before an operation of the graph reads it."""
    names = {name for op in operator_dict.values()
             for name in list(op.op_input_id_lists) + list(op.op_output_id_lists)}
    in_graph = {id(op) for op in operator_dict.values()}
    buffers = _buffer_ids(model)
    kept = {id(t) for t in parameters.values()}
    for t, method, read_before in written_in_place():
        if id(t) in buffers:
            continue
        if id(t) in kept:
            refused = any(id(op) in in_graph for op in read_before)
        else:
            refused = str(id(t)) in names
        if refused:
            raise ValueError("ONNX export: the traced forward changes a tensor of the graph (shape %s) "
                             "in place with %s, which the export cannot convert; compute a new "
                             "tensor or assign through an index instead" % (t.shape, method))


def _traced_value(value):
    return value.data if isinstance(value, PackedSequence) else value


def _layer_name(model, op):
    """The dotted name of the layer whose own record ``op`` is (its op id is the layer's
    identity followed by its first output's), or None."""
    if op is None or not op.op_output_id_lists:
        return None
    for name, module in model.named_modules():
        if str(op.opid) == str(id(module)) + op.op_output_id_lists[0]:
            return name or type(module).__name__
    return None


def export_model(model, x, *args, **kwargs):
    """convert kelto model to onnx model.
    :param model: kelto model
    :param x: a input QTensor with correct shape to feed into model.
    :return: a onnx model

    A packed batch (``PackedSequence``) among the inputs and results stands for its rows.
    The sample inputs come back as they went in.
    """
    traced_x = _traced_value(x)
    if not isinstance(traced_x, QTensor):
        raise TypeError("export_model() takes the sample input x as a QTensor (or a PackedSequence), got "
                        + type(x).__name__)
    samples = [_traced_value(t) for t in [x] + list(args) + list(kwargs.values())]
    sample_tensors = OrderedDict((i, t) for i, t in enumerate(samples) if isinstance(t, QTensor))
    sample_values = _host_values(sample_tensors)
    sample_links = (traced_x.requires_grad, traced_x.link_nodes, traced_x.oplinkinfo)
    traced_x.requires_grad = True
    traced_x.link_nodes = []
    traced_x.oplinkinfo = None
    # Restored on every exit: a switch left on would keep later training steps recording.
    saved_switches = (global_dict["save_opinfo"], global_dict["save_constant"])
    parameters_dict = model.state_dict()
    before = _host_values(parameters_dict)
    counts, sample_counts = _write_counts(parameters_dict), _write_counts(sample_tensors)
    init_global_onnx_node_id()
    init_global_onnx_init_dict()
    set_global_onnx_convert_config_value("save_constant", True)
    try:
        # Named from the start: a write into a sample during the trace is refused.
        value_names(sample_tensors.values())
        y = model(x, *args, **kwargs)
        p = _initializer_values(model, parameters_dict, before)
        y_list = []
        recursive_tuple_to_list(y, y_list)
        y_list = [_traced_value(ye) for ye in y_list]
        operator_dict = OrderedDict()
        if isinstance(y, tuple):
            for ye in y_list:
                od = get_opinfo(ye)
                operator_dict.update(od)
        else:
            try:
                operator_dict = get_opinfo(_traced_value(y))
            except Exception as e:
                print(str(e))
                raise RuntimeError
        if not operator_dict:
            raise ValueError("ONNX export: the forward records no operation the export can convert: its "
                             "results are its inputs, or operations without a traced form made them")
        value_dtypes = _traced_dtypes(samples + y_list)
        _check_no_writes_in_place(operator_dict, model, parameters_dict)
        operator_dict, param_name_init_list = _convert_param_name(parameters_dict, p,
                                                                  operator_dict)
        _check_graph_inputs(operator_dict, set(parameters_dict), {str(id(t)) for t in samples})
        try:
            return export(operator_dict, param_name_init_list, value_dtypes=value_dtypes,
                          results=[str(id(t)) for t in y_list])
        except NotImplementedError as error:
            layer = _layer_name(model, getattr(error, "record", None))
            if layer is None:
                raise
            raise NotImplementedError("%s in layer %r" % (error, layer)) from None
    finally:
        set_global_onnx_convert_config_value("save_opinfo", saved_switches[0])
        set_global_onnx_convert_config_value("save_constant", saved_switches[1])
        reset_global_onnx_node_id()
        reset_global_onnx_init_dict()
        forget_named()
        _restore_values(parameters_dict, before, counts)
        _restore_values(sample_tensors, sample_values, sample_counts)
        traced_x.requires_grad, traced_x.link_nodes, traced_x.oplinkinfo = sample_links
