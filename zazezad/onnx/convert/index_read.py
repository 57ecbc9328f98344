"""Converters of recorded tensor reads by index: integers and slices become Gather and
Slice chains, index arrays one Gather (a single array) or one Gather through a linear
index over the merged array axes (two or more arrays).

Result axes follow NumPy: the broadcast axes of the arrays stand where the arrays
stood when the advanced items (arrays and integers) are adjacent, and first otherwise.
"""
import onnx

# Converters reach each other through the package's names at call time.
from .. import convert as _convert
from . import create_helper_tensor_node, get_global_onnx_node_id, np
from .index_parse import _item_descriptors, _parse_kelto_slice_para2onnx_slice_para, adjacent_advanced


def _node(op_type, inputs, outputs, **attributes):
    return onnx.helper.make_node(op_type, inputs=list(inputs), outputs=list(outputs), **attributes)


def _int64(values):
    return np.array(values, dtype=np.int64)


def _emit_basic_record(i, oo, temp_name, init_list, pack_nodes, short_names):
    """The Slice or Gather node of one record applied to ``temp_name``; its output name."""
    if oo["optype"] == "Slice":
        start, end, axis, steps = oo["start"], oo["end"], oo["axis"], oo["steps"]
        names = []
        for label, value in (("start", start), ("end", end), ("axis", axis), ("steps", steps)):
            name = temp_name + "_slice_" + label + "_" + str(value)
            create_helper_tensor_node(_int64([value]), name, init_list)
            names.append(name)
        node_id = get_global_onnx_node_id()
        if short_names:
            output = temp_name + "_bi_" + str(i) + node_id
        else:
            output = temp_name + "_bi_" + str(i) + str(start) + str(end) + str(axis) + str(steps) + node_id
        pack_nodes.append(_node("Slice", [temp_name] + names, [output]))
        return output
    if oo["optype"] == "Gather":
        idx = oo["idx"]
        index_name = temp_name + "_gather_idx_" + str(idx)
        create_helper_tensor_node(_int64(idx), index_name, init_list)
        node_id = get_global_onnx_node_id()
        if short_names:
            output = temp_name + "_bi_" + str(i) + node_id
        else:
            output = temp_name + "_bi_" + str(i) + "_" + str(idx) + node_id
        pack_nodes.append(_node("Gather", [temp_name, index_name], [output], axis=oo["axis"]))
        return output
    return temp_name


def helper_function_for_bi(i, oo, temp_name, init_list, pack_nodes):
    """Apply record ``oo`` (position ``i`` of its list) to ``temp_name``: a Slice for a
    slice, a Gather for an integer, nothing for an array. Returns the result's name."""
    return _emit_basic_record(i, oo, temp_name, init_list, pack_nodes, short_names=False)


def convert_basic_indexing(input, input_shape, outputs, attr, init_list, pack_nodes):
    """A read by integers and slices: one node per item, then an Identity to ``outputs``."""
    onnx_op_per_dim = _parse_kelto_slice_para2onnx_slice_para(attr["slice"])
    temp_name = input[0]
    for i, oo in enumerate(onnx_op_per_dim):
        temp_name = _emit_basic_record(i, oo, temp_name, init_list, pack_nodes, short_names=True)
    pack_nodes.append(_node("Identity", [temp_name], outputs))


def convert_only_adv_indexing(input, input_shape, outputs, attr, init_list, pack_nodes):
    """A read by one index array alone: one Gather on axis 0."""
    adv_index = attr["item_for_np_0"]
    # A fresh id: two reads of one tensor by different arrays must not share a constant.
    index_name = input[0] + "_only_adv_indexing" + get_global_onnx_node_id()
    create_helper_tensor_node(_int64(adv_index), index_name, init_list)
    pack_nodes.append(_node("Gather", [input[0], index_name], outputs, axis=0))


def convert_single_adv_indexing(input, input_shape, outputs, outputs_shape, tmp_slice_list,
                                init_list, pack_nodes, if_adv=True):
    """A read by integers and slices with exactly one index array.

    The basic chain runs first, then the array's Gather and a Reshape to the recorded
    output shape. With ``if_adv`` false (advanced items not adjacent) a Transpose first
    moves the array's axes to the front, where NumPy puts them."""
    onnx_op_per_dim = _parse_kelto_slice_para2onnx_slice_para(tmp_slice_list)
    temp_name = input[0]
    single_adv = None
    chain_rank = len(input_shape)
    for i, oo in enumerate(onnx_op_per_dim):
        temp_name = helper_function_for_bi(i, oo, temp_name, init_list, pack_nodes)
        if oo["optype"] == "Adv_idx":
            single_adv = i
        elif oo["optype"] == "Gather":
            chain_rank -= 1
    if single_adv is None:
        raise NotImplementedError()
    oo = onnx_op_per_dim[single_adv]
    indice = _int64(oo["idx"])
    # Drawn first: NumPy shortens the printed form of large arrays, so the array's
    # text cannot tell two arrays apart.
    node_id = get_global_onnx_node_id()
    index_name = temp_name + "_gather_idx_" + node_id
    create_helper_tensor_node(indice, index_name, init_list)
    gathered = outputs[0] + "_maybe_reshaped" + node_id
    pack_nodes.append(_node("Gather", [temp_name, index_name], [gathered], axis=oo["axis"]))
    if not if_adv:
        axis, depth = oo["axis"], indice.ndim
        index_axes = list(range(axis, axis + depth))
        others = [x for x in range(chain_rank - 1 + depth) if x not in index_axes]
        transposed = gathered + "_index_axes_first"
        pack_nodes.append(_node("Transpose", [gathered], [transposed], perm=index_axes + others))
        gathered = transposed
    shape_name = "reshape_single_adv_init_" + str(outputs_shape[0])
    create_helper_tensor_node(_int64(list(outputs_shape[0])), shape_name, init_list)
    pack_nodes.append(_node("Reshape", [gathered, shape_name], outputs))


def convert_adv_indexing(input, input_shape, outputs, outputs_shape, attr, init_list, pack_nodes):
    """A read whose items mix slices and integers with index arrays: hands it to the
    converter of one array or of several."""
    slice_list = attr["item_for_np"]
    input_shape = input_shape[0]
    tmp_slice_list, n = _item_descriptors(input_shape, slice_list)
    adj_adv = adjacent_advanced(attr, slice_list)
    if n == 1:
        _convert.convert_single_adv_indexing(input, input_shape, outputs, outputs_shape,
                                             tmp_slice_list, init_list, pack_nodes, adj_adv)
    elif n > 1:
        _convert.convert_multi_adv_indexing(input, input_shape, outputs, outputs_shape,
                                            tmp_slice_list, init_list, pack_nodes, adj_adv)
    else:
        raise NotImplementedError()


def _wrapped(positions, extent):
    """Index entries with negative ones counted from the end of an axis of ``extent``."""
    positions = _int64(positions)
    return np.where(positions < 0, positions + extent, positions)


def convert_multi_adv_indexing(input, input_shape, outputs, outputs_shape, tmp_slice_list,
                               init_list, pack_nodes, if_adv):
    """A read with two or more index arrays.

    After the basic chain the array axes move to the front and merge into one axis,
    which one Gather reads through the row-major linear index of the arrays; the
    result is then reshaped with the array axes in place (``if_adv``) or first."""
    onnx_op_per_dim = _parse_kelto_slice_para2onnx_slice_para(tmp_slice_list)
    temp_name = input[0]
    rank = len(input_shape)
    for i, oo in enumerate(onnx_op_per_dim):
        temp_name = helper_function_for_bi(i, oo, temp_name, init_list, pack_nodes)
        if oo["optype"] == "Gather":
            rank = rank - 1
    B = temp_name
    # Records of the basic result's axes, with the input axis each one stands for.
    kept = [(axis, oo) for axis, oo in enumerate(onnx_op_per_dim) if oo["optype"] != "Gather"]
    adv_idx_indices = [j for j, (_, oo) in enumerate(kept) if oo["optype"] == "Adv_idx"]
    adv_idx_count = len(adv_idx_indices)

    def array_at(j):
        axis, oo = kept[adv_idx_indices[j]]
        return oo["idx"], _wrapped(oo["idx"], input_shape[axis])

    id1 = get_global_onnx_node_id()
    shape_tensor_name = B + "_shape" + id1
    pack_nodes.append(_node("Shape", [B], [shape_tensor_name]))
    id2 = get_global_onnx_node_id()
    perm = adv_idx_indices + [x for x in range(rank) if x not in adv_idx_indices]
    temp_name = B + "_tranpose" + id2
    pack_nodes.append(_node("Transpose", [B], [temp_name], perm=perm))
    id3 = get_global_onnx_node_id()
    pack_nodes.append(_node("Flatten", [temp_name], [temp_name + "_flatten" + id3],
                            axis=adv_idx_count))
    temp_name = temp_name + "_flatten" + id3

    last = adv_idx_indices[-1]
    array, positions = array_at(adv_idx_count - 1)
    # Named by the array object and the axis: the wrapped values depend on both.
    cum_adv_index_name = B + "_cum_adv_" + str(id(array)) + "_" + str(last)
    create_helper_tensor_node(positions, cum_adv_index_name, init_list)
    multiplier_indice = B + "_multiplier_indice" + str(last)
    create_helper_tensor_node(_int64([last]), multiplier_indice, init_list)
    id4 = get_global_onnx_node_id()
    multiplier_name = B + "_multiplier" + id4
    pack_nodes.append(_node("Gather", [shape_tensor_name, multiplier_indice], [multiplier_name],
                            axis=0))
    for i in range(adv_idx_count - 2, -1, -1):
        p = adv_idx_indices[i]
        array, positions = array_at(i)
        adv_id = B + "_adv_id_" + str(id(array)) + "_" + str(p)
        create_helper_tensor_node(positions, adv_id, init_list)
        # The pass and this read's id: the same array may serve several passes and reads.
        adv_index_name = adv_id + "_mul" + str(i) + id1
        pack_nodes.append(_node("Mul", [adv_id, multiplier_name], [adv_index_name]))
        added = cum_adv_index_name + adv_index_name + "_add_"
        pack_nodes.append(_node("Add", [cum_adv_index_name, adv_index_name], [added]))
        cum_adv_index_name = added
        dim_tensor_cur = B + "_dim_tensor_cur_" + str(p)
        create_helper_tensor_node(_int64([p]), dim_tensor_cur, init_list)
        id_a = get_global_onnx_node_id()
        extent = dim_tensor_cur + "_gather" + id_a
        pack_nodes.append(_node("Gather", [shape_tensor_name, dim_tensor_cur], [extent], axis=0))
        id_b = get_global_onnx_node_id()
        product = multiplier_name + "_Mul_" + str(i) + id_b
        pack_nodes.append(_node("Mul", [multiplier_name, extent], [product]))
        multiplier_name = product
    selected = temp_name + "_index_select_" + cum_adv_index_name
    pack_nodes.append(_node("Gather", [temp_name, cum_adv_index_name], [selected], axis=0))
    cum_adv_index_shape_tensor_name = cum_adv_index_name + "_shape"
    pack_nodes.append(_node("Shape", [cum_adv_index_name], [cum_adv_index_shape_tensor_name]))
    _emit_result_layout(if_adv, selected, shape_tensor_name, cum_adv_index_shape_tensor_name, B,
                        adv_idx_indices, adv_idx_count, rank, outputs, init_list, pack_nodes)


def _dimension_index(x, init_list):
    """The name of the constant [x] that Gathers of a shape read dimension x with."""
    create_helper_tensor_node(_int64([x]), str(x), init_list)
    return str(x)


def _emit_result_layout(if_adv, temp_name, shape_tensor_name, cum_adv_index_shape_tensor_name, B,
                        adv_idx_indices, adv_idx_count, rank, outputs, init_list, pack_nodes):
    """Reshape the gathered rows (index shape, then the other axes merged) to the result."""
    non_adv = [x for x in range(rank) if x not in adv_idx_indices]
    if if_adv:
        # One id for the names that are otherwise equal in every such read.
        call_id = get_global_onnx_node_id()
        neg_one = "const_neg_1" + call_id
        pack_nodes.append(_node("Constant", [], [neg_one], value=onnx.helper.make_tensor(
            "const_tensor", onnx.TensorProto.INT64, [1], _int64([-1]).flatten().tolist())))
        p_list = [neg_one]
        for x in non_adv:
            extent = shape_tensor_name + "_non_adv_" + str(x)
            pack_nodes.append(_node("Gather", [shape_tensor_name, _dimension_index(x, init_list)],
                                    [extent], axis=0))
            p_list.append(extent)
        folded_shape = B + "_folded_adv_idx_shape" + call_id
        pack_nodes.append(_node("Concat", p_list, [folded_shape], axis=0))
        pack_nodes.append(_node("Reshape", [temp_name, folded_shape], [temp_name + "_folded_adv_idx"]))
        temp_name = temp_name + "_folded_adv_idx"
        p0 = adv_idx_indices[0]
        adv_idx_permute = list(range(1, p0 + 1)) + [0] + list(range(p0 + 1, rank - adv_idx_count + 1))
        pack_nodes.append(_node("Transpose", [temp_name], [temp_name + "_t"], perm=adv_idx_permute))
        temp_name = temp_name + "_t"
        final_shape_list = []
        for x in range(p0):
            extent = str(x) + "_gather_continue" + call_id
            final_shape_list.append(extent)
            pack_nodes.append(_node("Gather", [shape_tensor_name, _dimension_index(x, init_list)],
                                    [extent], axis=0))
        final_shape_list.append(cum_adv_index_shape_tensor_name)
        for x in non_adv:
            if x < p0:
                continue
            index_name = _dimension_index(x, init_list)
            extent = str(x) + "_gather_continue" + get_global_onnx_node_id()
            final_shape_list.append(extent)
            pack_nodes.append(_node("Gather", [shape_tensor_name, index_name], [extent], axis=0))
    else:
        final_shape_list = [cum_adv_index_shape_tensor_name]
        for x in non_adv:
            index_name = _dimension_index(x, init_list)
            extent = shape_tensor_name + "_non_adv_" + str(x) + get_global_onnx_node_id()
            pack_nodes.append(_node("Gather", [shape_tensor_name, index_name], [extent], axis=0))
            final_shape_list.append(extent)
    final_shape = B + "_final_shape" + get_global_onnx_node_id()
    pack_nodes.append(_node("Concat", final_shape_list, [final_shape], axis=0))
    pack_nodes.append(_node("Reshape", [temp_name, final_shape], outputs))
