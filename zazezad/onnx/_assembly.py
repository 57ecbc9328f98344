"""Assembly of the exported graph from the converted nodes: the checks of value names,
the execution order and the value infos of the graph inputs and outputs."""
from collections import OrderedDict
import heapq

from onnx.helper import make_tensor_value_info

from . import _export_module


def _merge_dtype_and_shape(shape, kelto_dtype):
    return {"shape": shape, "dtype": kelto_dtype}


def _check_unique_names(nodes, node_ops, graph_inputs, initializer_names):
    """Refuse what would make an invalid model: a value produced twice, a produced
    value that is also a graph input or an initializer, two initializers of one name."""
    seen = set()
    for name in initializer_names:
        if name in seen:
            raise ValueError("ONNX export: two initializers are named %r" % name)
        seen.add(name)
    producer = {}
    for node, opid in zip(nodes, node_ops):
        for name in node.output:
            if not name:
                continue
            if name in producer:
                raise ValueError("ONNX export: value %r is produced by op %r and again by op %r"
                                 % (name, producer[name], opid))
            if name in seen or name in graph_inputs:
                raise ValueError("ONNX export: value %r produced by op %r is also a graph input "
                                 "or an initializer" % (name, opid))
            producer[name] = opid
    return producer


def _execution_order(nodes, node_ops, provided, producer):
    """The nodes sorted so that every value is produced before it is read; among the
    nodes ready at a step, the one emitted first. Records are collected consumers
    first, and a record with two outputs may even stand before a consumer of its
    second one, so neither the emitted order nor its reverse can be relied on."""
    waiting = {}
    missing = [0] * len(nodes)
    ready = []
    for i, (node, opid) in enumerate(zip(nodes, node_ops)):
        for name in set(node.input):
            if not name or name in provided:
                continue
            if name not in producer:
                raise ValueError("ONNX export: input %r of op %r is produced by nothing"
                                 % (name, opid))
            waiting.setdefault(name, []).append(i)
            missing[i] += 1
        if missing[i] == 0:
            ready.append(i)
    heapq.heapify(ready)
    order = []
    while ready:
        i = heapq.heappop(ready)
        order.append(nodes[i])
        for name in nodes[i].output:
            for j in waiting.pop(name, ()):
                missing[j] -= 1
                if missing[j] == 0:
                    heapq.heappush(ready, j)
    if len(order) < len(nodes):
        stuck = next(i for i in range(len(nodes)) if missing[i])
        name = next(n for n in nodes[stuck].input if n in waiting)
        raise ValueError("ONNX export: op %r waits on %r in a cycle" % (node_ops[stuck], name))
    return order


def _value_infos(entries, value_dtypes, skip, kind):
    infos = []
    for name, entry in entries.items():
        if name in skip:
            continue
        dtype = entry["dtype"]
        if dtype is None:
            dtype = value_dtypes.get(name)
        elem_type = _export_module().get_tensorproto_dtype(dtype)
        if elem_type is None:
            raise ValueError("ONNX export: the element type of graph %s %r is unknown (%r)"
                             % (kind, name, dtype))
        infos.append(make_tensor_value_info(name, elem_type, entry["shape"]))
    return infos


def _graph_outputs(operator_dict, results, unread):
    """The model's ``results`` that records produce, in their order, also those another
    record reads as well; then the other values ``unread`` (produced, never read)."""
    produced = {}
    for op in operator_dict.values():
        for i, name in enumerate(op.op_output_id_lists):
            if name in results and name not in produced:
                produced[name] = _merge_dtype_and_shape(op.op_output_shape_list[i],
                                                        op.op_output_dtype_lists[i])
    entries = OrderedDict((name, produced[name]) for name in results if name in produced)
    for name, entry in unread.items():
        entries.setdefault(name, entry)
    return entries
