"""Reading and writing tensor elements with Python index keys.

A key is translated into the engine's select texts, one per leading axis: an int,
"start:stop:step", or a comma list of positions ("2,0,1"; "k," keeps the axis).
Every index is checked here, before the engine sees it."""
import sys

import numpy as np

from zazezad import _core
from . import _graph, _native
from ._graph import PartGradient, needs_grad
from ._op import index_list, is_scalar, native_of, result
from . import _record as _record_module
# The class is read from the package when a function runs: it loads after this module.
import zazezad.tensor as _tensor_package
from ._record import EXPORT_MODULE_NAME, record_constant
from ._shape_ops import axis_index_text

__all__ = []

# The export's spelling of an open slice end.
_OPEN_STOP = 2147483646


def _unchanged(g):
    return g


def _slice_selection(item, extent):
    """The select text of the slice ``item`` along an axis of ``extent`` and the number
    of positions it selects (the text is meaningless when that is 0)."""
    start, stop, step = item.indices(extent)
    length = len(range(start, stop, step))
    if start == 0 and stop == extent and step == 1:
        return ":", length
    # A negative step stopping before position 0 is spelled as stop - extent.
    return "%d:%d:%d" % (start, stop if stop >= 0 else stop - extent, step), length


def _slice_descriptor(item):
    """The export's spelling of the slice ``item``."""
    if item.start is None:
        # A reversed slice without a start begins at the last position.
        begin = 0 if item.indices(1)[2] > 0 else -1
    else:
        begin = item.start
    return "%s:%s:%s" % (begin, _OPEN_STOP if item.stop is None else item.stop,
                         1 if item.step is None else item.step)


class _Key:
    """A parsed key: the select texts, the shape the engine's select gives, the
    NumPy-style result shape and the export descriptors."""

    def __init__(self, shape, key):
        written = key if isinstance(key, tuple) else (key,)
        items = self._expand(shape, written)
        self.texts, self.selected, self.shape, self.descriptors = [], [], [], []
        # The items as the export's advanced converters read them: ints, slices, arrays.
        self.items = []
        self.arrays = 0
        # No position is read twice (an index list without repeats, or none).
        self.distinct = True
        for axis, item in enumerate(items):
            self._add(item, shape[axis], axis)
        rest = list(shape[len(items):])
        self.selected += rest
        self.shape += rest
        # NumPy puts the array's axes first when integers stand apart from it in the key
        # as written (an ellipsis parts them even where it stands for no axis); the
        # engine's select keeps them in place, so its result is permuted.
        self.order = None
        advanced = [i for i, item in enumerate(written) if item is not Ellipsis and not isinstance(item, slice)]
        if self.arrays and any(b - a != 1 for a, b in zip(advanced, advanced[1:])):
            j = self._array_slot
            self.order = [j] + [i for i in range(len(self.selected)) if i != j]
            self.permuted = [self.selected[i] for i in self.order]
            self.inverse = [self.order.index(i) for i in range(len(self.order))]
            self.shape = self._index_shape + self.permuted[1:]
        # A gradient of the result in the engine's select order (which takes any shape of
        # the selection's element count).
        self.in_select_order = _unchanged if self.order is None else self._unpermuted
        # The engine keeps one element when every axis is dropped.
        self.selected = self.selected or [1]
        self.shape = self.shape or [1]

    def _unpermuted(self, g):
        return g.reshape(self.permuted).permute(self.inverse).reshape(self.selected)

    @staticmethod
    def _expand(shape, items):
        ellipses = [i for i, item in enumerate(items) if item is Ellipsis]
        if len(ellipses) > 1:
            raise IndexError("an index can only have a single ellipsis ('...')")
        explicit = len(items) - len(ellipses)
        if explicit > len(shape):
            raise IndexError("too many indices for a tensor of %d dimensions: %d were indexed"
                             % (len(shape), explicit))
        if ellipses:
            i = ellipses[0]
            items = items[:i] + (slice(None),) * (len(shape) - explicit) + items[i + 1:]
        return items

    def _add(self, item, extent, axis):
        if isinstance(item, (bool, np.bool_)) or item is None:
            raise IndexError("only integers, slices, ellipsis and integer lists, arrays or tensors are "
                             "valid indices, got %r" % (item,))
        if isinstance(item, (int, np.integer)):
            i = int(item)
            if not -extent <= i < extent:
                raise IndexError("index %d is out of bounds for axis %d with size %d" % (i, axis, extent))
            self.texts.append(str(i))
            self.descriptors.append(str(i))
            self.items.append(i)
            return
        if isinstance(item, slice):
            text, length = _slice_selection(item, extent)
            if length == 0:
                raise IndexError("slice %s selects no element of axis %d (size %d); tensors cannot have "
                                 "a zero extent" % (item, axis, extent))
            self.texts.append(text)
            self.selected.append(length)
            self.shape.append(length)
            self.descriptors.append(_slice_descriptor(item))
            self.items.append(item)
            return
        self.arrays += 1
        if self.arrays > 1:
            raise IndexError("only one index list, array or tensor per key is supported")
        positions, index_shape = index_list(item)
        flat = positions.reshape(-1).tolist()
        if not flat:
            raise IndexError("an empty index selects no element; tensors cannot have a zero extent")
        self.distinct = len({i % extent for i in flat}) == len(flat)
        self.texts.append(axis_index_text(flat, extent))
        self._array_slot, self._index_shape = len(self.selected), index_shape
        self.selected.append(len(flat))
        self.shape += index_shape
        self.descriptors.append(positions)
        self.items.append(positions)


class _PlainKey:
    """A key of Python ints and slices alone, at most one per axis, each int in range and
    each slice selecting something: what ``_Key`` gives for it, without its general
    steps (no ellipsis, no index array, so no permutation and no repeated position)."""

    __slots__ = ("texts", "selected", "shape", "items")
    arrays = 0
    distinct = True
    order = None
    in_select_order = staticmethod(_unchanged)

    def __init__(self, texts, selected, items):
        self.texts = texts
        self.selected = self.shape = selected
        self.items = items

    @property
    def descriptors(self):
        return [str(item) if item.__class__ is int else _slice_descriptor(item) for item in self.items]


def _parsed(shape, key):
    """The parsed ``key`` of a tensor of ``shape``. The one place that chooses the short
    reading of a key of Python ints and slices; any other key, and any key to refuse,
    is read by ``_Key``."""
    items = key if key.__class__ is tuple else (key,)
    if len(items) > len(shape):
        return _Key(shape, key)
    texts, selected = [], []
    for extent, item in zip(shape, items):
        kind = item.__class__
        if kind is int:
            if not -extent <= item < extent:
                return _Key(shape, key)
            texts.append(str(item))
        elif kind is slice:
            try:
                text, length = _slice_selection(item, extent)
            except (TypeError, ValueError):
                return _Key(shape, key)
            if length == 0:
                return _Key(shape, key)
            texts.append(text)
            selected.append(length)
        else:
            return _Key(shape, key)
    selected += shape[len(items):]
    return _PlainKey(texts, selected or [1], list(items))


def _record(parsed):
    """The op name of a read by ``parsed`` and its export record's attributes (those of
    a plain read only once an export was loaded: nothing reads them before)."""
    if not parsed.arrays:
        return "Basic_Indexing", {"slice": parsed.descriptors} if EXPORT_MODULE_NAME in sys.modules else None
    if len(parsed.descriptors) == 1:
        return "Only_adv_idx", {"item_for_np_0": parsed.descriptors[0]}
    # The items alone cannot tell an ellipsis of no axis between an array and an integer.
    return "Multi_adv_index", {"item_for_np": parsed.items, "adjacent": parsed.order is None}


def _tracing():
    """Whether an export traces the calls (asked only once an export was loaded)."""
    return EXPORT_MODULE_NAME in sys.modules and _record_module.recording()


def getitem(t, key):
    """``t[key]``, in the graph: the gradient is scattered back to the read positions."""
    x = t.data
    # The one place that takes the engine's reading of a key of Python ints and slices:
    # a read that records nothing (no gradient, no export trace); any other key, and
    # any to refuse, is parsed here.
    if not ((t.requires_grad or t.nodes) and _graph._grad_enabled[0]) and not _tracing():
        out = x.select_plain(key)
        if out is not None:
            return _tensor_package.QTensor(out)
    parsed = _parsed(x.shape, key)
    out = x.select(parsed.texts)
    if parsed.order is not None:
        out = out.permute(parsed.order)
    # Only an index array can give the result a shape of its own (its index's shape).
    if parsed.arrays and out.shape != parsed.shape:
        out = out.reshape(parsed.shape)
    opname, attrs = _record(parsed)
    if not (_graph._grad_enabled[0] and needs_grad(t)):
        return result(out, [(t, None)], opname, attrs)
    texts, part = parsed.texts, parsed.in_select_order

    def df(g):
        return x.select_bp(texts, part(g))

    def add_into(buffer, g):
        buffer.select_bp_(texts, part(g))
    if parsed.distinct:
        df = PartGradient(df, add_into, x)
    return result(out, [(t, df, ())], opname, attrs)


def _count(shape):
    n = 1
    for extent in shape:
        n *= extent
    return n


def setitem(t, key, value):
    """``t[key] = value`` in place, converted to ``t``'s dtype.

    With gradients on, the write is recorded into a tensor computed in the graph, and
    a write of a value that takes part in the graph into a tensor outside any graph
    brings that tensor into the graph (it then requires grad): the overwritten
    positions pass no gradient to what they held, and a tensor ``value`` takes its
    gradient from them. Such a value is refused for a leaf that requires grad (a
    RuntimeError naming it): write under ``no_grad()``, or compute the new tensor out
    of place. A write of values outside the graph into a leaf or a tensor outside any
    graph, and any write under ``no_grad()``, is not recorded; like every in-place
    write, it is counted, so the backward of a graph that read the old values refuses
    to run where its gradient needs them. A write through the NumPy buffer of a host
    tensor (``np.asarray(t.data)``) bypasses the count and that check."""
    dst = t.data
    # As in getitem, the one place for the engine's reading of a plain key: a tensor
    # value of t's dtype, device and the selection's element count, or a number, into
    # a tensor whose write records nothing (a value in the graph brings it into the graph).
    if not (t.nodes and _graph._grad_enabled[0]) and not _tracing():
        if value.__class__ is _tensor_package.QTensor:
            if not ((value.nodes or value.requires_grad) and _graph._grad_enabled[0]) \
                    and dst.set_select_plain(key, value.data):
                return
        elif is_scalar(value) and dst.fill_select_plain(key, _element(value, dst.dtype)):
            return
    parsed = _parsed(dst.shape, key)
    dtype, device = dst.dtype, dst.device
    if value.__class__ is not _tensor_package.QTensor and is_scalar(value):
        # A number is written as it is, into each selected element.
        native = _element(value, dtype)
    else:
        native = native_of(value)
        if not isinstance(native, _core.Tensor):
            arr = np.asarray(value)
            if isinstance(value, (list, tuple)):
                arr = _native.list_values(value, arr, dtype)  # integers t's dtype cannot hold are refused
            native = _native.from_numpy(arr)
        native = _native.to_device(_native.cast(native, dtype), device)
        if native.size != _count(parsed.shape):
            native = _native.expand(native, _native.broadcast_shape(native.shape, parsed.shape))
            if native.shape != parsed.shape:
                raise ValueError("cannot write values of shape %s into a selection of shape %s"
                                 % (native.shape, parsed.shape))
        if parsed.order is not None:
            native = native.reshape(parsed.permuted).permute(parsed.inverse)
        if native.shape != parsed.selected:
            native = native.reshape(parsed.selected)
    tracing = _record_module.recording()
    org = t.to_numpy() if tracing else None
    if _graph._grad_enabled[0] and (t.nodes or _joins_the_graph(t, value)):
        _recorded_setitem(t, parsed, value, native)
    else:
        _write(dst, parsed.texts, native)
    if tracing:
        _record_write(t, parsed, value, native, org)


def _element(number, dtype):
    """``number`` as the Python number whose C cast is its ``dtype`` element (an integer
    the dtype cannot hold: OverflowError)."""
    return _native.element_value(_native.checked_integer(number, dtype), dtype)


def _write(dst, texts, native):
    """Writes ``native`` at the elements ``texts`` select from ``dst``: a native tensor of
    their count, or a number into each."""
    if isinstance(native, _core.Tensor):
        dst.set_select(texts, native)
    else:
        dst.fill_select(texts, native)


def _joins_the_graph(t, value):
    """Whether a write of ``value`` into ``t``, a tensor without a graph of its own, is
    recorded: ``value`` takes part in the graph with a gradient (a floating dtype). A leaf
    that requires grad refuses it."""
    if not (isinstance(value, _tensor_package.QTensor) and needs_grad(value) and _native.is_floating(value.dtype)):
        return False
    if t.requires_grad:
        raise RuntimeError(
            "cannot write a value that requires grad into %s, which requires grad and is a leaf of the "
            "graph: its gradient would no longer be that of its own values; write under no_grad(), or "
            "compute the new tensor out of place"
            % (repr(t.name) if t.name else "the leaf tensor of shape %s" % t.shape))
    return True


def _recorded_setitem(t, parsed, value, native):
    """The write of ``setitem`` into a tensor in the graph, as a graph node."""
    texts, selected = parsed.texts, parsed.selected
    dst = t.data

    def kept(g):
        # The gradient of the value before the write: none where the write went.
        g = g.clone()
        g.set_select(texts, _core.Tensor.zeros(selected, g.device, g.dtype))
        return g
    links = []
    if isinstance(value, _tensor_package.QTensor) and _native.is_floating(value.dtype):
        source_shape = value.shape

        def written(g):
            g = g.select(texts)
            if parsed.order is not None:
                g = g.permute(parsed.order)
            if g.shape != parsed.shape:
                g = g.reshape(parsed.shape)
            if _count(source_shape) != _count(parsed.shape):
                g = _native.reduce_to(g, source_shape)
            return g.reshape(source_shape) if g.shape != source_shape else g
        links.append((value, written))
    _graph.write_recorded(t, lambda: _write(dst, texts, native), kept, links, "Set_index")


def _recorded_values(t, value, native):
    """The values of a traced write as the graph computes them, in ``t``'s dtype: a
    scalar or an array as a recorded constant, a tensor of another dtype through a Cast."""
    if is_scalar(value):
        values = _tensor_package.QTensor(_native.full([1], value, t.dtype, t.device))
        record_constant(values, value)
    elif not isinstance(value, _tensor_package.QTensor):
        values = _tensor_package.QTensor(native)
        _record_module.record_tensor_constant(values)
    elif value.dtype != t.dtype:
        values = _tensor_package.QTensor(_native.cast(value.data, t.dtype))
        _record_module.record("Cast", [value], [values], {"dtype": t.dtype})
    else:
        values = value
    return values


def _record_write(t, parsed, value, native, org):
    """The export record of a traced write: inputs the values and, when a recorded op
    produced the target, the target before the write; output the written target.

    The target keeps its identity, so the record that produced it and the records
    that read it so far move to an alias standing for its value before the write."""
    inputs = [_recorded_values(t, value, native)]
    if t.oplinkinfo is not None:
        before = _tensor_package.QTensor(t.data)
        before.link_nodes, before.oplinkinfo = t.link_nodes, t.oplinkinfo
        old, alias = str(id(t)), str(id(before))
        consumers = t.__dict__.pop("_export_consumers", [])
        for info in consumers:
            info.op_input_id_lists[:] = [alias if name == old else name for name in info.op_input_id_lists]
        before._export_consumers = consumers
        produced = before.oplinkinfo
        produced.op_output_id_lists[:] = [alias if name == old else name for name in produced.op_output_id_lists]
        # Records are told apart by their id: a later write into t must not hide this one.
        if str(produced.opid).startswith(old + "_"):
            produced.opid = alias + str(produced.opid)[len(old):]
        inputs.append(before)
    attrs = {"org": org}
    if not parsed.arrays:
        opname, attrs["set_items"] = "Basic_set_index", parsed.descriptors
    else:
        attrs["set_items"], attrs["adjacent"] = parsed.items, parsed.order is None
        opname = "Only_adv_set_index" if len(parsed.items) == 1 else "Multi_or_single_adv_set_index"
    _record_module.record(opname, inputs, [t], attrs)
    _record_module.note_recorded_write(t)
