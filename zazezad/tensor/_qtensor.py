"""The user-facing tensor: a native ``_core.Tensor`` in ``data`` plus autograd links."""
import numpy as np

from zazezad import _core
from zazezad.dtype import kbool, kcomplex64, kcomplex128, get_default_dtype, get_readable_dtype_str
from . import _graph, _native
from ._graph import GraphNode
from ._record import note_in_place, record
from ._tensor_methods import TensorFunctionMethods, TensorOperators, TensorValueMethods

__all__ = ["QTensor", "to_tensor"]

_NativeTensor = _core.Tensor

_DATA_TYPE_MESSAGE = (
    "QTensor data should be a QTensor, a native Tensor, a numpy array or scalar, "
    "a Python number, or a nested list/tuple of numbers, got ")


def _python_scalar_array(value):
    """A [1] array for a Python number, in the dtype a list of it would get."""
    if isinstance(value, bool):
        return np.array([value], dtype=np.bool_)
    if isinstance(value, complex):
        return np.array([value], dtype=_native.numpy_dtype(_native.complex_partner(get_default_dtype())))
    return np.array([value], dtype=_native.numpy_dtype(get_default_dtype()))


def _list_array(data, dtype=None):
    """A nested list or tuple as an array and the list rule's dtype: complex partner of the
    default float when any item is complex, bool when all are, else the default float.
    An integer that the target (``dtype``, else that rule's) cannot hold is refused; a
    float target takes its value."""
    try:
        arr = np.array(data)
    except (ValueError, OverflowError) as err:
        raise TypeError(_DATA_TYPE_MESSAGE + "a list that is not a rectangular array of numbers") from err
    if arr.dtype.kind == "c":
        return arr, _native.complex_partner(get_default_dtype())
    if arr.dtype.kind == "b":
        return arr, kbool
    code = get_default_dtype()
    try:
        arr = _native.list_values(data, arr, code if dtype is None else dtype)
    except TypeError:
        raise TypeError(_DATA_TYPE_MESSAGE + "a list holding object items") from None
    if arr.dtype.kind not in "buif":  # bool: the truths of integers past int64 for a bool target
        raise TypeError(_DATA_TYPE_MESSAGE + "a list holding " + str(arr.dtype) + " items")
    return arr, code


def _native_of(data, device, dtype):
    """The native tensor a QTensor built from ``data`` holds."""
    if isinstance(data, QTensor):
        native = data.data
        native = native if dtype is None else _native.cast(native, dtype)
        native = native if device is None else _native.to_device(native, device)
        # The values are shared with the QTensor it was made from, the shape and device not.
        return native.alias() if native is data.data else native
    if isinstance(data, _core.Tensor):
        native = data if dtype is None else _native.cast(data, dtype)
        return native if device is None else _native.to_device(native, device)
    target_device = 0 if device is None else device
    if isinstance(data, np.ndarray):
        return _native.from_numpy(data, dtype, target_device)
    if isinstance(data, np.generic):
        if dtype is not None and _native.is_integer_number(data):
            data = int(data)  # into the target as a Python integer is, below
        else:
            return _native.from_numpy(np.asarray(data).reshape(1), dtype, target_device)
    if isinstance(data, (bool, int, float, complex)):
        if dtype is not None:
            # Converted from its own precision as a list of it is, so a float stays exact in float64.
            return _native.from_numpy(_list_array([data], dtype)[0], dtype, target_device)
        return _native.from_numpy(_python_scalar_array(data), dtype, target_device)
    if isinstance(data, (list, tuple)):
        arr, code = _list_array(data, dtype)
        return _native.from_numpy(arr, code if dtype is None else dtype, target_device)
    raise TypeError(_DATA_TYPE_MESSAGE + type(data).__name__)


def to_tensor(x):
    """``x`` as a QTensor: a QTensor itself, a native tensor wrapped, arrays, numbers and
    lists converted; anything else comes back unchanged."""
    if isinstance(x, QTensor):
        return x
    if isinstance(x, (_core.Tensor, np.ndarray, np.generic, list, tuple, bool, int, float, complex)):
        return QTensor(x)
    return x


class QTensor(TensorFunctionMethods, TensorValueMethods, TensorOperators):
    """A tensor of the native engine that takes part in automatic differentiation.

    ``QTensor(data, requires_grad=False, nodes=None, device=None, dtype=None, name="")``
    """

    GraphNode = GraphNode
    # The write counts a result's backward checks (see ``_graph.linked``), and the
    # tensors standing for its values before recorded writes into it.
    _saved = None
    _rewrites = None
    __hash__ = object.__hash__  # identity: tensors are dict keys while __eq__ is elementwise
    to_tensor = _to_tensor = staticmethod(to_tensor)

    def __init__(self, data, requires_grad=False, nodes=None, device=None, dtype=None, name=""):
        # A native tensor as it is (every operation's result) skips the conversions.
        if data.__class__ is _NativeTensor and device is None and dtype is None:
            self.data = data
        else:
            self.data = _native_of(data, device, dtype)
        self.requires_grad = requires_grad
        self.nodes = [] if nodes is None else nodes
        self.grad = None
        self.link_nodes = []
        self.oplinkinfo = None
        self.name = name
        if nodes:
            _graph.record_reads(self, [n.tensor for n in nodes if isinstance(n.tensor, QTensor)])

    # ---- attributes
    @property
    def shape(self):
        return self.data.shape  # a new list on every read

    @property
    def ndim(self):
        return self.data.ndim

    @property
    def size(self):
        return self.data.size

    @property
    def dtype(self):
        return self.data.dtype

    @property
    def device(self):
        return self.data.device

    def dim(self):
        return self.data.ndim

    def numel(self):
        return self.data.size

    def __len__(self):
        if self.data.ndim == 0:
            raise TypeError("len() of a 0-d tensor")
        return self.data.shape[0]

    def isCPU(self):
        return self.data.device == 0

    def isGPU(self):
        return self.data.device != 0

    # ---- conversion to the host
    def to_numpy(self):
        """A fresh host ndarray of the tensor's values."""
        return _native.to_numpy(self.data)

    getdata = to_numpy

    @staticmethod
    def _to_numpy(t):
        return t.to_numpy()

    def __array__(self, dtype=None):
        arr = self.to_numpy()
        return arr if dtype is None else arr.astype(dtype)

    def item(self):
        """The value of a one-element tensor as a Python number."""
        if self.data.size != 1:
            raise ValueError("item() needs a tensor with one element, this one has %d" % self.data.size)
        return self.to_numpy().reshape(-1)[0].item()

    def __bool__(self):
        if self.data.size != 1:
            raise ValueError("The truth value of a tensor with more than one element is ambiguous")
        return bool(self.item())

    def __float__(self):
        return float(self.item())

    def __int__(self):
        return int(self.item())

    def __complex__(self):
        return complex(self.item())

    def __index__(self):
        if _native.is_floating(self.dtype):
            raise TypeError("only integer tensors with one element can be converted to an index")
        return int(self.item())

    # ---- copies and devices
    def _recorded(self, copy, opname):
        # Outside the autograd graph, but an export must still see where the values came from.
        record(opname, [self], [copy])
        return copy

    def copy(self):
        """A new tensor with the same values, dtype and device, outside the graph."""
        return self._recorded(QTensor(self.data.clone()), "Clone")

    def CPU(self):
        """A host copy that stays in the graph: its gradient flows back to this tensor."""
        return self.to_device(0)

    toCPU = CPU

    def GPU(self, dev=1000):
        """A copy on GPU ``dev`` that stays in the graph: its gradient flows back to this
        tensor's device."""
        return self.to_device(dev)

    toGPU = GPU

    def detach(self):
        """A tensor outside the graph sharing this tensor's values (a write into either
        shows in both), but not its shape or device."""
        return self._recorded(QTensor(self.data.alias()), "Detach")

    # ---- in-place value updates (not recorded; an export refuses them in its graph)
    def fill_(self, v):
        """Every element set to the number ``v``, in place (an integer this dtype cannot
        hold: OverflowError). A tensor computed in the graph is refused while gradients
        are on."""
        _graph.refuse_unrecorded_write(self, "fill_")
        self.data.fill_(_native.fill_value(v, self.dtype))
        note_in_place(self, "fill_")
        return self

    def fill_rand_uniform_with_bound_(self, low, high):
        _graph.refuse_unrecorded_write(self, "fill_rand_uniform_with_bound_")
        self.data.fill_rand_uniform_withbound_(low, high)
        note_in_place(self, "fill_rand_uniform_with_bound_")
        return self

    fill_rand_uniform_withbound_ = fill_rand_uniform_with_bound_

    # ---- autograd
    def backward(self, g=None):
        """Accumulate the gradient of this tensor into every leaf that requires grad.

        Refused before any gradient changes: a RuntimeError when a value the gradient
        needs was written in place after the forward; a TypeError (another dtype, or no
        QTensor) or ValueError (another device or shape) when a ``grad`` set by hand does
        not have its tensor's dtype, device and shape."""
        _graph.backward(self, g)

    def zero_grad(self):
        if self.grad is not None:
            self.grad.data.fill_(0)

    # ---- printing and pickling
    def __repr__(self):
        body = np.array2string(self.to_numpy(), separator=", ")
        return "QTensor(%s, shape=%s, dtype=%s, device=%d%s)" % (
            body, self.shape, get_readable_dtype_str(self.dtype), self.device,
            ", requires_grad=True" if self.requires_grad else "")

    __str__ = __repr__

    def __getstate__(self):
        state = {k: v for k, v in self.__dict__.items() if k not in ("data", "grad", "nodes", "_saved", "_rewrites")}
        state["data"] = self.to_numpy()
        state["device"] = self.device
        state["grad"] = None if self.grad is None else self.grad.to_numpy()
        return state

    def __setstate__(self, state):
        state = dict(state)
        device = state.pop("device")
        self.data = _native.from_numpy(state.pop("data"), None, device)
        grad = state.pop("grad")
        self.grad = None if grad is None else QTensor(grad, device=device)
        self.nodes = []
        self.__dict__.update(state)
