"""Index descriptors of recorded reads and writes by index, and their per-axis records.

A descriptor is the text form of one index item: an integer ("3", "-1"), a slice
("start:stop:step", where a stop of ``slice_none_placeholder`` means no stop was given)
or an index array carried as the array itself. The parser turns a descriptor list
into one record per item: "Gather" (integer), "Slice" or "Adv_idx" (array), each
with the axis it applies to.
"""
import numpy as np

from . import slice_none_placeholder


def _parse_slice_string(xshape, i, it):
    """The descriptor text of the slice item ``it`` on axis ``i`` of a tensor of shape ``xshape``.

    Absent bounds are written so that the descriptor selects what the slice selects:
    for a reversed slice the start is the last position (-1) and the stop runs past
    the first one."""
    if not isinstance(it, slice):
        raise TypeError("it must be a slice, got %s" % type(it).__name__)
    step = 1 if it.step is None else it.step
    if step < 0:
        begin = -1 if it.start is None else it.start
        stop = slice_none_placeholder if it.stop is None else it.stop
    else:
        begin = 0 if it.start is None else it.start
        stop = xshape[i] if it.stop is None else it.stop
    return "%d:%d:%d" % (begin, stop, step)


def _item_descriptors(shape, items):
    """The items of an index written out for the converters (slice strings, integers as
    text, arrays as they are), with the count of index arrays among them."""
    descriptors = []
    arrays = 0
    for i, item in enumerate(items):
        if isinstance(item, slice):
            descriptors.append(_parse_slice_string(shape, i, item))
        elif isinstance(item, int):
            descriptors.append(str(item))
        elif isinstance(item, np.ndarray):
            descriptors.append(item)
            arrays += 1
        else:
            raise ValueError("only support slice , ndarray and integar index")
    return descriptors, arrays


def _parse_kelto_slice_para2onnx_slice_para(idx_str, if_set_slice=False):
    """One per-axis record per descriptor of ``idx_str``, in order.

    Unless ``if_set_slice`` is set, an integer removes its axis, so the records after
    it apply to the axis one lower."""
    onnx_op_per_dim = []
    reduce_dim = 0
    for i, item in enumerate(idx_str):
        axis = i - reduce_dim if if_set_slice is False else i
        if isinstance(item, str) and ":" not in item:
            record = {"optype": "Gather", "idx": int(item), "axis": axis}
            reduce_dim += 1
        elif not isinstance(item, np.ndarray) and ":" in item:
            pieces = item.split(":")
            if len(pieces) != 3:
                raise ValueError("slice  " + str(pieces) + " for select() is not valid.")
            record = {"optype": "Slice", "start": int(pieces[0]), "end": int(pieces[1]),
                      "steps": int(pieces[2])}
            if record["end"] == slice_none_placeholder and record["steps"] < 0:
                record["end"] = -slice_none_placeholder
            record["axis"] = axis
        else:
            record = {"optype": "Adv_idx", "idx": item, "axis": axis}
        onnx_op_per_dim.append(record)
    return onnx_op_per_dim


def _is_advanced_index(idx):
    """True for items NumPy treats as advanced (arrays, integers, sequences), False for
    slices and None."""
    if isinstance(idx, (np.ndarray, int, list, tuple)):
        return True
    if isinstance(idx, slice) or idx is None:
        return False
    if isinstance(idx, range):
        return True
    raise RuntimeError("illegal index type {}".format(type(idx)))


def just_adv(key):
    """True when the advanced items of ``key`` stand at consecutive positions, so
    NumPy keeps their result axes in place instead of moving them to the front."""
    adv_axs = [i for i, item in enumerate(key) if _is_advanced_index(item)]
    return bool(all(b - a == 1 for a, b in zip(adv_axs, adv_axs[1:])))


def adjacent_advanced(attr, items):
    """Whether a record's advanced items keep their result axes in place: as its recorder
    judged it on the key as written (where an ellipsis of no axis parts them), else by
    ``just_adv`` of its items."""
    adjacent = attr.get("adjacent")
    return just_adv(items) if adjacent is None else adjacent
