"""Converters of recorded tensor writes by index (data[items] = values).

Every item becomes an INT64 list of the positions it selects along its axis, reshaped
so that the lists broadcast into a grid of written positions whose row-major order is
NumPy's order of the indexed region; the grid feeds one ScatterND into the data.
"""
import onnx

# Converters reach each other through the package's names at call time.
from .. import convert as _convert
from . import TensorProto, create_helper_tensor_node, get_global_onnx_node_id, np
from .index_parse import _item_descriptors, _parse_kelto_slice_para2onnx_slice_para, adjacent_advanced


def _node(op_type, inputs, outputs, **attributes):
    return onnx.helper.make_node(op_type, inputs=list(inputs), outputs=list(outputs), **attributes)


def _constant(output, values, data_type=TensorProto.INT64):
    values = np.asarray(values)
    tensor = onnx.helper.make_tensor("const_tensor", data_type, list(values.shape),
                                     values.flatten().tolist())
    return _node("Constant", [], [output], value=tensor)


def _wrapped(positions, extent):
    positions = np.asarray(positions).astype(np.int64)
    return np.where(positions < 0, positions + extent, positions)


def _grid_layout(records, extents, if_adv):
    """The reshape vector of every record and NumPy's shape of the indexed region.

    Slices and integers get one grid axis each (an integer's has extent 1), in record
    order; all arrays share one block of axes, their broadcast shape, which stands at
    the first array when the advanced items are adjacent and first otherwise."""
    arrays = [k for k, oo in enumerate(records) if oo["optype"] == "Adv_idx"]
    array_shapes = {k: np.shape(records[k]["idx"]) or (1,) for k in arrays}
    block = list(np.broadcast_shapes(*array_shapes.values())) if arrays else []
    others = [k for k in range(len(records)) if k not in arrays]
    if arrays and not if_adv:
        slots = ["block"] + others
    else:
        slots = [k for k in range(len(records)) if k not in arrays[1:]]
        slots = ["block" if arrays and k == arrays[0] else k for k in slots]
    ranks = [len(block) if slot == "block" else 1 for slot in slots]
    after = {slot: sum(ranks[j + 1:]) for j, slot in enumerate(slots)}
    vectors = []
    for k, oo in enumerate(records):
        if k in array_shapes:
            vectors.append([-1] + list(array_shapes[k][1:]) + [1] * after["block"])
        else:
            vectors.append([-1] + [1] * after[k])
    region = []
    for slot in slots:
        if slot == "block":
            region += list(np.broadcast_shapes(*[np.shape(records[k]["idx"]) for k in arrays]))
        elif records[slot]["optype"] == "Slice":
            region.append(extents[slot])
    return vectors, region


def convert_set_indexing(input, input_shape, outputs, outputs_shape, attr, init_list, pack_nodes,
                         if_adv=None):
    """One ScatterND writing the values ``input``[0] at the positions of "set_items" into
    the data: ``input``[1] when the record lists the written tensor as it was before the
    write, else a constant copy of "org".

    ``if_adv`` tells, for items with arrays, whether the advanced items (arrays and
    integers) are adjacent; None reads it from the descriptors."""
    slice_list = attr["set_items"]
    org_np = attr["org"]
    onnx_op_per_dim = _parse_kelto_slice_para2onnx_slice_para(slice_list)
    if if_adv is None:
        advanced = [k for k, oo in enumerate(onnx_op_per_dim) if oo["optype"] != "Slice"]
        if_adv = all(b - a == 1 for a, b in zip(advanced, advanced[1:]))
    node_id = get_global_onnx_node_id()
    flow_name = input[0] + "_set_index" + node_id
    list_prefix = flow_name + "_indices_list_name_"

    # Position lists, each item resolved against its axis as Python resolves it.
    indices_list_name = []
    extents = []
    for k, oo in enumerate(onnx_op_per_dim):
        extent = org_np.shape[k]
        no_bc = list_prefix + str(k) + "_no_bc"
        if oo["optype"] == "Adv_idx":
            positions = _wrapped(oo["idx"], extent).flatten()
            pack_nodes.append(_constant(no_bc, positions))
            extents.append(positions.size)
        elif oo["optype"] == "Gather":
            pack_nodes.append(_constant(no_bc, _wrapped(oo["idx"], extent)))
            extents.append(1)
        else:
            start, end, steps = _slice_bounds(oo, extent)
            bounds = []
            for label, value in (("_start", start), ("_end", end), ("_steps", steps)):
                name = list_prefix + str(k) + label
                pack_nodes.append(_constant(name, np.array(value, dtype=np.int64)))
                bounds.append(name)
            pack_nodes.append(_node("Range", bounds, [no_bc]))
            extents.append(len(range(start, end, steps)))
        indices_list_name.append(no_bc)

    reshape_numpy_lst, region = _grid_layout(onnx_op_per_dim, extents, if_adv)
    indices_list = []
    for k, no_bc in enumerate(indices_list_name):
        vector_name = list_prefix + str(k) + "_reshape_const"
        pack_nodes.append(_constant(vector_name, np.array(reshape_numpy_lst[k], dtype=np.int64)))
        pack_nodes.append(_node("Reshape", [no_bc, vector_name], [list_prefix + str(k)]))
        indices_list.append(list_prefix + str(k))

    _emit_scatter(input, input_shape, outputs, org_np, flow_name, indices_list,
                  region + list(org_np.shape[len(indices_list):]), init_list, pack_nodes)


def _slice_bounds(oo, extent):
    """A slice record's start, end and step as Python's slice rule resolves them on an
    axis of ``extent``: open and negative bounds become positions."""
    return slice(oo["start"], oo["end"], oo["steps"]).indices(extent)


def _emit_scatter(input, input_shape, outputs, org_np, flow_name, indices_list, region, init_list,
                  pack_nodes):
    """Stack the index lists into the grid and write the values with one ScatterND."""
    index = indices_list[0]
    for j, entry in enumerate(indices_list[1:]):
        pack_nodes.append(_node("Add", [index, entry], [index + "_add_" + str(j)]))
        index = index + "_add_" + str(j)
    bd_shape = index + "_bd_shape"
    pack_nodes.append(_node("Shape", [index], [bd_shape]))
    neg_ones = flow_name + "neg_ones"
    neg_ones_axes = flow_name + "neg_ones_axes"
    concat_indices_list_name = []
    for i, ind in enumerate(indices_list):
        rank = bd_shape + "_shape_" + str(i)
        ones = rank + "_one_like"
        pack_nodes.append(_node("Shape", [bd_shape], [rank]))
        pack_nodes.append(_node("ConstantOfShape", [rank], [ones], value=onnx.helper.make_tensor(
            "const_tensor", TensorProto.INT64, [1], [1])))
        if i == 0:
            pack_nodes.append(_constant(neg_ones, np.array([-1], dtype=np.int64)))
        pack_nodes.append(_node("Mul", [ones, neg_ones], [ones + "_neg_ones"]))
        pack_nodes.append(_node("Equal", [bd_shape, ones + "_neg_ones"],
                                [ind + "_bd_shape_Equal_neg_ones"]))
        pack_nodes.append(_node("Where", [ind + "_bd_shape_Equal_neg_ones", ones, bd_shape],
                                [ind + "_bd_shape_where_neg_ones"]))
        pack_nodes.append(_node("Expand", [ind, ind + "_bd_shape_where_neg_ones"], [ind + "_expand"]))
        if i == 0:
            pack_nodes.append(_constant(neg_ones_axes, np.array([-1], dtype=np.int64)))
        pack_nodes.append(_node("Unsqueeze", [ind + "_expand", neg_ones_axes],
                                [ind + "_expand_unsqueeze"]))
        concat_indices_list_name.append(ind + "_expand_unsqueeze")
    pack_nodes.append(_node("Concat", concat_indices_list_name, [flow_name + "_concat_index"], axis=-1))

    if len(input) > 1:
        # The written tensor as a recorded op computed it: the write happens at run time.
        data_name = input[1]
    else:
        data_name = flow_name + "org_data_const"
        data_type = onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[org_np.dtype]
        pack_nodes.append(_constant(data_name, org_np, data_type))
    data_shape = flow_name + outputs[0] + "_shape"
    pack_nodes.append(_node("Shape", [data_name], [data_shape]))
    k = len(indices_list)
    slice_names = []
    for label, value in (("_sub_data_slice_start", k), ("_sub_data_slice_end", 9999),
                         ("_sub_data_slice_axis", 0)):
        name = outputs[0] + input[0] + label
        create_helper_tensor_node(np.array([value], dtype=np.int64), name, init_list)
        slice_names.append(name)
    sub_shape = flow_name + outputs[0] + "_sub_shape"
    pack_nodes.append(_node("Slice", [data_shape] + slice_names, [sub_shape]))
    values_shape_name = flow_name + outputs[0] + "_concat_bd_shape"
    pack_nodes.append(_node("Concat", [bd_shape, sub_shape], [values_shape_name], axis=0))

    values = input[0]
    values_shape = input_shape[0] if input_shape else None
    if values_shape is not None and int(np.prod(values_shape)) != int(np.prod(region)):
        # Fewer values than positions: broadcast them over the region as NumPy would.
        region_name = flow_name + "_set_item_region_shape"
        create_helper_tensor_node(np.array(region, dtype=np.int64), region_name, init_list)
        pack_nodes.append(_node("Expand", [values, region_name], [flow_name + "_set_item_expanded"]))
        values = flow_name + "_set_item_expanded"
    pack_nodes.append(_node("Reshape", [values, values_shape_name], [flow_name + "_set_item_reshaped"]))
    pack_nodes.append(_node("ScatterND", [data_name, flow_name + "_concat_index",
                                          flow_name + "_set_item_reshaped"], [outputs[0]]))


def convert_adv_set_indexing(input, input_shape, outputs, outputs_shape, attr, init_list,
                             pack_nodes):
    """A write whose items may hold index arrays: written out as descriptors and handed
    to ``convert_set_indexing``, with the adjacency of the advanced items when an array
    is present."""
    slice_list = attr["set_items"]
    org_np = attr["org"]
    outputs_shape = outputs_shape[0]
    adj_adv = adjacent_advanced(attr, slice_list)
    tmp_slice_list, n = _item_descriptors(outputs_shape, slice_list)
    attr_parse = {"set_items": tmp_slice_list, "org": org_np}
    if n >= 1:
        _convert.convert_set_indexing(input, input_shape, outputs, outputs_shape, attr_parse,
                                      init_list, pack_nodes, adj_adv)
    elif len(slice_list) == 1:
        _convert.convert_set_indexing(input, input_shape, outputs, outputs_shape, attr_parse,
                                      init_list, pack_nodes)
    else:
        raise NotImplementedError()
