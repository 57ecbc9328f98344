"""Seeded random calls into the native engine, the tensor functions, the SDK stand-in,
the built-in simulator (`zazezad.qnn.vqc`) and the quantum layers.

Every batch of calls runs in a child process. A batch fails when its child dies of a
signal, outlives its timeout (a hang), or finds a tensor whose shape, element count,
strides and storage disagree after a call (every tensor the call's line made or read on
the way, and the parameters, buffers and states of the layers and machines among them),
or a GPU left with an illegal memory access. Python exceptions raised by the calls are the
expected answer to hostile arguments; with --strict, only ValueError, TypeError,
RuntimeError and IndexError with a message are, and each other exception is a failure.

Arguments come from hostile values (None, huge and negative ints, NaN, empty and ragged
lists, every dtype, host tensors and both emulated GPUs mixed, odd index texts), typed by
the bound signature where the binding has one, by the parameter name for the simulator and
the layers (machines of odd wire counts, odd wires, angle tensors of odd shapes, dtypes,
devices and NaN, observables), and from the results of earlier calls of the batch. Layers,
gates and templates run forward and then backward from their result. Each call is logged
as the Python text that makes it before it runs, so a failure names its call and can be
replayed on its own.

By hand, the long run:

    PYTHONPATH=. /usr/bin/python3 tests/fuzz/random_calls.py --calls 100000 --jobs 8
"""
import argparse
import ast
import inspect
import math
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The names a replayed call needs; the child runs the same text before its first call.
PRELUDE = """\
import numpy as np
from zazezad import _core
from zazezad._core import kelto
import zazezad.tensor as ztensor
from zazezad.tensor import QTensor
import verazara
nan, inf = float("nan"), float("inf")

SEEN = []  # every value a part of the current call made or read, checked after it

def _seen(value):
    SEEN.append(value)
    return value

def T(shape, dtype, device, value=None):
    # A native tensor of small distinct values (or of `value` throughout, NaN say) in the
    # given dtype and on the given device.
    n = int(np.prod(shape, dtype=np.int64))
    values = (np.arange(n) % 5 - 1).reshape(shape) if value is None else np.full(shape, value)
    return _core.Tensor(values.astype(["?", "u1", "i1", "i2", "i4", "i8", "f4", "f8", "c8", "c16"][dtype]), device)

def Q(shape, dtype, device, grad=False, value=None):
    return QTensor(T(shape, dtype, device, value), requires_grad=grad)

import zazezad.qnn.vqc as vqc
from zazezad.qnn.qae.qae import QAElayer
from zazezad.qnn.qvc.varclassifier import Qvc
from zazezad.qnn.qdense.qdense import QDense
from zazezad.qnn.pqc.pqc import PQCLayer
from zazezad.qnn.qcnn.qfilter import Quanvolution, QFilter
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.ansatz import qnn_stack_layer

from zazezad.nn import Module

def FB(f, *args):
    # Forward, then backward from the sum of the first QTensor among the result and
    # the states of the machines handed in (a gate answers None and moves the states).
    out = f(*args)
    heads = [out] + [a._buffers.get("states") for a in args if isinstance(a, Module)]
    head = next((h for h in heads if isinstance(h, QTensor) and h.requires_grad), None)
    if head is not None:
        ztensor.sums(head).backward()
    return out
"""

DEVICES = [0, 0, 1000, 1001]
SHAPES = [[], [1], [3], [2, 3], [3, 2], [2, 1, 3], [0], [0, 3], [4, 4], [1, 1, 1, 1], [2, 2, 2, 2, 2]]
INTS = ["0", "1", "-1", "2", "3", "7", "9", "10", "-2", "999", "1000", "1001", "1002", "10000",
        "2**31 - 1", "2**31", "2**32", "2**63 - 1", "2**63", "-2**63", "2**64", "10**30", "-1000"]
FLOATS = ["0.0", "-0.0", "0.5", "-2.5", "1e308", "-1e308", "nan", "inf", "-inf", "5e-324", "2.0"]
TEXTS = [":", "0", "-1", "1:", ":2", "::2", "::-1", "1e3", "0x10", " 1", "", "-1000000000:",
         "99999999999", "1:2:3:4", "a", "...", "None", "\\x00", "0:0", "2:1", "-0", "+1",
         "\\u0663", "nan", "0:-1", "1::0", "float32", "mean", "CNOT", "linear", "Z0 X1"]
INT_LISTS = ["[]", "[0]", "[1]", "[2, 3]", "[1, 2, 3]", "[-1]", "[0, 0]", "[2**31]", "[2**31 - 1] * 2",
             "[2**16] * 4", "[2**30, 2**30, 16]", "[3, -1]", "[1] * 40", "[1, 0]", "[0, 1, 2, 3, 4, 5]"]
ARRAYS = ["np.zeros((2, 3), np.{})".format(d) for d in
          ("bool_", "uint8", "int8", "int16", "int32", "int64", "float32", "float64", "complex64",
           "complex128", "float16", "uint16", "uint64")] + [
    "np.array([])", "np.array(5.0)", "np.array([1, 'a'], object)", "np.array(['ab'])",
    "np.arange(6.0).reshape(2, 3)[:, ::2]", "np.zeros(2, 'M8[s]')", "np.full((3,), nan)"]

# Quantum arguments, by the parameter names of the simulator and the layers.
QUANTUM_LAYERS = ["QAElayer", "Qvc", "QDense", "PQCLayer", "Quanvolution", "QFilter", "vmodel", "qnn_stack_layer"]
QUANTUM_SHAPES = [[1], [2], [1, 1], [2, 1], [1, 3], [2, 3], [3], [1, 4], [2, 4], [2, 1, 4], [1, 7], [2, 7], [2, 2],
                  [1, 2, 2], [2, 2, 2], [1, 1, 4, 4], [2, 2, 2, 2], [4, 3], [1, 2, 3], [6], [], [0]]
WIRES = ["0", "1", "2", "[0, 1]", "[1, 0]", "[0, 1, 2]", "[2, 0, 1]", "[0, 0]", "-1", "[-1, 0]", "7", "np.int64(1)",
         "[np.int64(0), np.int64(1)]", "2.0", "None", "[]", "'0'", "[0, 2**40]", "(0, 1)", "True"]
COUNTS = ["1", "2", "3", "4", "2", "3", "0", "-1", "2.5", "np.int64(2)", "True", "19", "64", "nan", "None", "[2]"]
COUNT_NAMES = {"num_wires", "n_qubits", "num_qubits", "num_layers", "depth", "rep", "reps", "num_repetitions",
               "num_repetitions_input", "depth_input", "num_unitary_layers", "trash_qubits_number",
               "total_qubits_number", "input_channels", "output_channels", "quantum_number", "valid_num", "bsz",
               "para_num", "num_of_qubits"}
TENSOR_NAMES = {"params", "param", "weight", "weights", "para", "init_params", "initial", "x", "input_feat",
                "input_feature", "state", "q_state", "prob", "mat", "basis_state", "init_state"}
QUANTUM_TEXTS = ["X", "Y", "Z", "RX", "CNOT", "CZ", "linear", "all", "ring", "Z0 Z1", "X5", "", "cpu", "gpu", "GPU",
                 "cuda", "parameter_shift", "finite_diff", "Q0", "rx ry", "0"]
OBSERVABLES = ["vqc.PauliZ()", "vqc.PauliX(wires=0)", "vqc.PauliY(wires=[0, 1])", "vqc.Hadamard(wires=1)",
               "{'Z0': 1.0}", "{'X1 Y0': 2.0, 'Z0': nan}", "[{'Z0': 1.0}, {'Y1': 0.5}]", "{'Q9': 1}", "{'Z7': 1}",
               "{}", "[]", "None", "'Z0'", "[vqc.PauliZ(wires=0), vqc.PauliX(wires=1)]"]


def _split_params(text):
    params, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            params.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        params.append(text[start:].strip())
    return params


def bound_overloads(obj, name):
    """The parameter types of each overload a pybind11 docstring lists (self left out)."""
    doc = getattr(obj, "__doc__", None) or ""
    overloads = []
    for m in re.finditer(r"^(?:\d+\.\s+)?%s\((.*)\) ->" % re.escape(name), doc, re.M):
        types = []
        for param in _split_params(m.group(1)):
            head, _, default = param.partition(" = ")
            pname, _, ptype = head.partition(": ")
            if pname != "self" and pname != "*args" and pname != "**kwargs":
                types.append((ptype, bool(default)))
        overloads.append(types)
    return overloads


_POOL_WINDOW = 48  # calls draw on the results of this many recent calls


class Generator:
    """Draws calls from one seeded generator; results of calls join a pool of receivers."""

    def __init__(self, rng, targets, pooled):
        self.rng = rng
        self.targets = targets
        self.pooled = pooled  # results of earlier calls, reached as P[k] in call texts
        self.pool = []  # (P[k], object)

    def keep(self, obj):
        self.pool = self.pool[-(_POOL_WINDOW - 1):] + [("P[%d]" % len(self.pooled), obj)]
        self.pooled.append(obj)

    # ---- values, as text
    def tensor(self):
        r = self.rng
        if r.random() < 0.05:
            return "_core.Tensor()"
        pooled = [text for text, obj in self.pool if type(obj).__name__ == "Tensor"]
        if pooled and r.random() < 0.3:
            return r.choice(pooled)
        return "T(%r, %d, %d)" % (r.choice(SHAPES), r.randrange(10), r.choice(DEVICES))

    def qtensor(self):
        r = self.rng
        pooled = [text for text, obj in self.pool if type(obj).__name__ == "QTensor"]
        if pooled and r.random() < 0.3:
            return r.choice(pooled)
        dtype = r.randrange(10)
        grad = dtype in (6, 7, 8, 9) and r.random() < 0.5
        return "Q(%r, %d, %d, %r)" % (r.choice(SHAPES), dtype, r.choice(DEVICES), grad)

    def of_type(self, ptype):
        r = self.rng
        if ptype.startswith("Optional["):
            return "None" if r.random() < 0.3 else self.of_type(ptype[9:-1])
        if ptype == "int":
            return r.choice(INTS)
        if ptype == "float":
            return r.choice(FLOATS + INTS[:6])
        if ptype == "bool":
            return r.choice(["True", "False"])
        if ptype == "str":
            return repr(r.choice(TEXTS)).replace("\\\\", "\\")
        if ptype.startswith("List[int]"):
            return r.choice(INT_LISTS)
        if ptype == "List[str]":
            return "[%s]" % ", ".join(self.of_type("str") for _ in range(r.randrange(4)))
        if ptype.startswith("List[float]"):
            return "[%s]" % ", ".join(r.choice(FLOATS) for _ in range(r.randrange(4)))
        if ptype.endswith("_core.Tensor"):
            return self.tensor()
        if ptype.startswith("List[") and ptype.endswith("_core.Tensor]"):
            items = [self.tensor() for _ in range(r.randrange(4))]
            if r.random() < 0.1:
                items.append("None")
            return "[%s]" % ", ".join(items)
        if ptype.startswith("numpy.ndarray"):
            return r.choice(ARRAYS)
        if "complex" in ptype:
            return r.choice(["1 + 2j", "complex(nan, nan)", "_core.complex64(1.0, 2.0)", "0j"])
        return self.anything()

    def anything(self):
        r = self.rng
        kind = r.random()
        if kind < 0.2:
            return self.tensor()
        if kind < 0.35:
            return self.qtensor()
        if kind < 0.5 and self.pool:
            return r.choice(self.pool)[0]
        if kind < 0.62:
            return r.choice(INTS)
        if kind < 0.7:
            return r.choice(FLOATS)
        if kind < 0.8:
            return r.choice(INT_LISTS + ["[[1, 2], [3]]", "[[1], [2]]", "[None]", "[[[[]]]]", "(2, 3)",
                                         "()", "[1.5, nan]", "[':', '1e3']"])
        if kind < 0.87:
            return self.of_type("str")
        if kind < 0.95:
            return r.choice(ARRAYS)
        return r.choice(["None", "True", "False", "1 + 2j", "{}", "object()"])

    # ---- quantum values, as text
    def _pooled(self, test):
        found = [text for text, obj in self.pool if test(obj)]
        return self.rng.choice(found) if found else None

    def machine(self):
        r = self.rng
        pooled = self._pooled(lambda obj: type(obj).__name__ == "SimMachine")
        if pooled and r.random() < 0.8:
            return pooled
        return "vqc.SimMachine(%s)" % r.choice(COUNTS[:6] if r.random() < 0.8 else COUNTS)

    def angles(self):
        r = self.rng
        pooled = self._pooled(lambda obj: type(obj).__name__ == "QTensor")
        if pooled and r.random() < 0.2:
            return pooled
        dtype = r.choice([6, 7, 8, 9, 6, 7, 5, 0])
        value = r.choice([None] * 6 + ["nan", "inf", "0.3", "-1e308"]) if dtype > 5 else None
        return "Q(%r, %d, %d, %r, %s)" % (r.choice(QUANTUM_SHAPES), dtype, r.choice(DEVICES),
                                          dtype > 5 and r.random() < 0.6, value)

    def quantum_value(self, name):
        r = self.rng
        if r.random() < 0.08:
            return self.anything()
        if name in ("q_machine", "q_device"):
            return self.machine()
        if "wire" in name or name.startswith("indices") or name == "qubits_idx":
            return r.choice(WIRES)
        if name in TENSOR_NAMES:
            return self.angles()
        if name in COUNT_NAMES:
            return r.choice(COUNTS)
        if name == "dtype":
            return r.choice(["None", "8", "9", "6", "7", "0", "5", "10"])
        if name in ("use_dagger", "has_params", "trainable"):
            return r.choice(["True", "False"])
        if name in ("obs", "observables", "observables_list"):
            return r.choice(OBSERVABLES)
        if name in ("base", "q_delta", "delta"):
            return r.choice(["None", "2", "0", "-1", "nan", "0.01", "1e-300", "inf"])
        if name in ("shape", "params_shape", "strides", "stride", "padding", "num_qubits_lst", "depth_lst", "ranges",
                    "single_rot_gate_list"):
            return r.choice(INT_LISTS + ["[2, 4]", "[1, 4]", "[2, 2]", "(1, 1)", "['RX', 'RY']", "['RZ']", "[]"])
        return repr(r.choice(QUANTUM_TEXTS)) if r.random() < 0.7 else self.anything()

    def _named_args(self, params):
        """Positional texts for (name, has_default) pairs, dropping some trailing defaults."""
        args = [self.quantum_value(name) for name, _ in params]
        while args and params[len(args) - 1][1] and self.rng.random() < 0.4:
            args.pop()
        return args

    def quantum_call(self, ns):
        r = self.rng
        roll = r.random()
        if roll < 0.1:
            return "vqc.SimMachine(%s)" % ", ".join(
                [r.choice(COUNTS[:6] if r.random() < 0.7 else COUNTS)] + [r.choice(["8", "9", "6", "0"])] * (r.random() < 0.3))
        if roll < 0.2:
            return "(%s).reset_states(%s)" % (self.machine(), r.choice(["1", "2", "3", "0", "-1", "2.5", "10**9", "None"]))
        module = self._pooled(lambda obj: is_module(obj) and type(obj).__name__ != "SimMachine")
        if module and roll < 0.45:
            obj = dict(self.pool)[module]
            return "FB(%s)" % ", ".join([module] + self._named_args(_parameters_of(obj.forward)))
        if roll < 0.6:
            name = r.choice(QUANTUM_LAYERS)
            return "%s(%s)" % (name, ", ".join(self._named_args(_parameters_of(ns[name]))))
        name = r.choice(ns["vqc"].__all__)
        obj = getattr(ns["vqc"], name)
        if not callable(obj):
            return "vqc.%s" % name
        params = _parameters_of(obj)
        if isinstance(obj, type) and not params:  # gates take the operator's keywords
            params = _parameters_of(ns["vqc"].Operator)
            chosen = [(n, d) for n, d in params if r.random() < 0.6]
            return "vqc.%s(%s)" % (name, ", ".join("%s=%s" % (n, self.quantum_value(n)) for n, _ in chosen))
        return "vqc.%s(%s)" % (name, ", ".join(self._named_args(params)))

    # ---- calls
    def call(self):
        r = self.rng
        if self.pool and r.random() < 0.3:
            text, obj = r.choice(self.pool)
            # Read statically: a property runs code (and may raise) when read.
            names = [n for n in dir(obj) if not n.startswith("_") and callable(inspect.getattr_static(obj, n, None))]
            if names:
                name = r.choice(sorted(names))
                return self._args_for("(%s).%s" % (text, name), getattr(obj, name), name)
        callee, obj, name = r.choice(self.targets)
        return self._args_for(callee, obj, name)

    def _args_for(self, callee, obj, name, bound=False):
        r = self.rng
        if isinstance(obj, type):
            overloads = bound_overloads(obj.__init__, "__init__")
        else:
            overloads = bound_overloads(obj, name)
        if overloads:
            params = r.choice(overloads)
            args = [self.of_type(t) if r.random() < 0.85 else self.anything() for t, _ in params]
            while args and params[len(args) - 1][1] and r.random() < 0.3:
                args.pop()  # leave a defaulted parameter out
        else:
            try:
                sig = inspect.signature(obj)
                positional = [p for p in sig.parameters.values()
                              if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)][int(bound):]
                required = sum(p.default is p.empty for p in positional)
                count = r.randint(required, min(len(positional), required + 2))
            except (TypeError, ValueError):
                count = r.randrange(4)
            args = [self.anything() for _ in range(count)]
        if r.random() < 0.05:
            args.append(self.anything())
        return "%s(%s)" % (callee, ", ".join(args))


def _parameters_of(obj):
    """(name, has a default) of each positional parameter, self left out."""
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError):
        return []
    return [(p.name, p.default is not p.empty) for p in sig.parameters.values()
            if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]


def targets_of(ns):
    """(callee text, object, name) of every public callable the harness calls."""
    core, kelto, ztensor, verazara = ns["_core"], ns["kelto"], ns["ztensor"], ns["verazara"]
    found = [("_core.Tensor", core.Tensor, "Tensor")]
    for name in sorted(dir(core.Tensor)):
        attr = getattr(core.Tensor, name)
        if not name.startswith("_") and callable(attr) and "(self:" not in (attr.__doc__ or "")[:200]:
            found.append(("_core.Tensor.%s" % name, attr, name))
    for name in sorted(dir(kelto)):
        if not name.startswith("__") and callable(getattr(kelto, name)):
            found.append(("kelto.%s" % name, getattr(kelto, name), name))
    for name in sorted(ztensor.__all__):
        if callable(getattr(ztensor, name, None)):
            found.append(("ztensor.%s" % name, getattr(ztensor, name), name))
    for name in sorted(verazara.__all__ if hasattr(verazara, "__all__") else dir(verazara)):
        attr = getattr(verazara, name, None)
        if not name.startswith("_") and callable(attr):
            found.append(("verazara.%s" % name, attr, name))
    # Instance methods of native tensors: the receiver is drawn like any tensor argument.
    methods = [n for n in sorted(dir(core.Tensor)) if not n.startswith("_")
               and callable(getattr(core.Tensor, n)) and "(self:" in (getattr(core.Tensor, n).__doc__ or "")[:200]]
    return found, methods


# ---- checks after every call

def _contiguous_strides(shape):
    strides, step = [], 1
    for extent in reversed(shape):
        strides.append(step)
        step *= extent
    return list(reversed(strides))


_ITEM_BYTES = [1, 1, 1, 2, 4, 8, 4, 8, 8, 16]


def tensor_fault(t, np):
    """A text naming how the native tensor's shape, count, strides and storage disagree."""
    shape, size, ndim = t.shape, t.size, t.ndim
    if ndim != len(shape):
        return "ndim %d for shape %s" % (ndim, shape)
    if t.dtype not in range(10) or t.device not in (0, 1000, 1001):
        return "dtype %r, device %r" % (t.dtype, t.device)
    if shape == [] and size == 0:
        return None  # a default tensor: no storage yet
    if size != math.prod(shape):
        return "shape %s holds %d elements, the tensor counts %d" % (shape, math.prod(shape), size)
    if size and t.stride != _contiguous_strides(shape):
        return "strides %s for shape %s" % (t.stride, shape)
    if size * 16 <= 2 ** 26:  # read every byte of the storage: a short one faults
        host = t if t.device == 0 else t.CPU()
        view = np.frombuffer(memoryview(host), np.uint8)
        if view.size != size * _ITEM_BYTES[t.dtype]:
            return "storage of %d bytes for %d elements of dtype %d" % (view.size, size, t.dtype)
        int(view.sum(dtype=np.uint64))
    return None


def is_module(value):
    """Whether a value is a layer (or machine) of the package, read from its class alone:
    the SDK's objects may raise from any attribute read."""
    return any(c.__name__ == "Module" and c.__module__.startswith("zazezad.nn") for c in type(value).__mro__)


def tensors_in(value, depth=0):
    kind = type(value).__name__
    if kind == "Tensor":
        yield value
    elif kind == "QTensor":
        yield from tensors_in(getattr(value, "data", None), depth + 1)
        yield from tensors_in(getattr(value, "grad", None), depth + 1)
    elif isinstance(value, (list, tuple)) and depth < 3:
        for item in value[:64]:
            yield from tensors_in(item, depth + 1)
    elif depth < 3 and is_module(value):
        # A layer or a machine: its parameters and buffers (a machine's states among them).
        yield from tensors_in(list(value.parameters())[:64] + list(value._buffers.values())[:64], depth + 1)


_GPU_FAULT = ("illegal memory access", "cudaErrorIllegalAddress")


def _gpu_fault(ns, error):
    """The first line of a GPU's illegal-access report after a call, or None. Each GPU
    runs a one-element copy, so the call that broke one is the one named."""
    texts = [] if error is None else [str(error)]
    for device in (1000, 1001):
        try:
            ns["_core"].Tensor(ns["np"].ones(1), device).CPU()
        except Exception as exc:
            texts.append(str(exc))
    for text in texts:
        if any(marker in text for marker in _GPU_FAULT):
            return text.splitlines()[0]
    return None


class _RecordParts(ast.NodeTransformer):
    """Wraps every call and every read of an earlier result in ``_seen(...)``, so the
    tensors a line makes on the way (arguments built by nested calls) are checked too."""

    def _wrap(self, node):
        return ast.Call(func=ast.Name(id="_seen", ctx=ast.Load()), args=[node], keywords=[])

    def visit_Call(self, node):
        return self._wrap(self.generic_visit(node))

    def visit_Subscript(self, node):
        node = self.generic_visit(node)
        if isinstance(node.value, ast.Name) and node.value.id == "P" and isinstance(node.ctx, ast.Load):
            return self._wrap(node)
        return node


def recording(text):
    """The compiled call text whose every part joins SEEN as it is evaluated."""
    tree = ast.fix_missing_locations(_RecordParts().visit(ast.parse(text, mode="eval")))
    return compile(tree, "<call>", "eval")


# ---- the child: one batch

def _draw(rng, gen, ns, methods):
    roll = rng.random()
    if roll < 0.25:  # the simulator and the quantum layers
        return gen.quantum_call(ns)
    roll = rng.random()
    if roll < 0.3:  # a native tensor method on a random tensor
        name = rng.choice(methods)
        return gen._args_for("(%s).%s" % (gen.tensor(), name), getattr(ns["_core"].Tensor, name), name)
    if roll < 0.4:  # a QTensor method on a random QTensor
        cls = ns["QTensor"]
        names = sorted(n for n in dir(cls) if not n.startswith("_") and inspect.isfunction(getattr(cls, n)))
        name = rng.choice(names)
        return gen._args_for("(%s).%s" % (gen.qtensor(), name), getattr(cls, name), name, bound=True)
    return gen.call()


def run_batch(seed, index, count, log_path, only=None):
    limit = 6 << 30  # a runaway allocation fails instead of taking the machine
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    ns = {"P": []}
    exec(PRELUDE, ns)
    np = ns["np"]
    log = open(log_path, "a", buffering=1)
    targets, methods = targets_of(ns)
    rng = random.Random("%s:%s" % (seed, index))
    gen = Generator(rng, targets, ns["P"])
    for n in range(1 if only is not None else count):
        text = only if only is not None else _draw(rng, gen, ns, methods)
        log.write("CALL %d %s\n" % (n, text))
        result, error = None, None
        ns["SEEN"].clear()
        try:
            result = eval(recording(text), ns)
        except Exception as exc:  # a refusal; the parent decides which kinds it allows
            error = exc
            if not documented_refusal(exc):
                log.write("ODD %s\n" % (type(exc).__name__ + ": " + (str(exc).splitlines() or [""])[0])[:300])
        gpu_error = _gpu_fault(ns, error)
        if gpu_error:
            log.write("FAULT the GPU reports %s\n" % gpu_error)
            return 3
        # The memory switches are process-wide; a call that turns pooling off would leave
        # every later call of the batch refused, so each call starts with them on.
        ns["kelto"].SetUseDynamicCPUMem(True)
        ns["kelto"].SetUseDynamicGPUMem(True)
        for t in (t for value in [result] + ns["SEEN"] for t in tensors_in(value)):
            try:
                fault = tensor_fault(t, np)
            except (ValueError, RuntimeError, TypeError, MemoryError) as exc:
                fault = str(exc) if "no element storage" in str(exc) and t.size else None
            if fault:
                log.write("FAULT tensor %s\n" % fault)
                return 3
        if error is None and only is None and not isinstance(
                result, (int, float, complex, str, type(None))):
            log.write("POOL %d %s\n" % (len(gen.pooled), text))
            gen.keep(result)
    log.write("DONE\n")
    return 0


# ---- the parent

def _child(args, log_path, timeout, workdir):
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    env.setdefault("ZAZEZAD_EMULATED_GPUS", "2")
    env.setdefault("OMP_NUM_THREADS", "2")
    with open(log_path + ".err", "wb") as err:
        # Own session, so a hang is killed with everything it started; files the SDK's
        # drawing functions write land in the work folder.
        proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)] + args, env=env, cwd=workdir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)
        try:
            rc = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            rc = "timeout"
    with open(log_path) as f:
        lines = f.read().splitlines()
    with open(log_path + ".err", errors="replace") as f:
        stderr_tail = f.read().strip().splitlines()[-1:]
    return rc, lines, stderr_tail


def documented_refusal(exc):
    """Whether an exception is one of the kinds the package documents for a refused
    argument, with a message that says why."""
    return isinstance(exc, (ValueError, TypeError, RuntimeError, IndexError)) and bool(str(exc).strip())


def _odd_exceptions(lines):
    """(call text, exception text) of each call that raised an undocumented exception."""
    found, last = [], None
    for line in lines:
        if line.startswith("CALL "):
            last = line.split(" ", 2)[2]
        elif line.startswith("ODD "):
            found.append((last, line[4:]))
    return found


def _verdict(rc, lines, stderr_tail):
    """None for a clean batch, else (kind, last call text, detail)."""
    calls = [line.split(" ", 2)[2] for line in lines if line.startswith("CALL ")]
    last = calls[-1] if calls else "(before the first call)"
    faults = [line[6:] for line in lines if line.startswith("FAULT ")]
    if rc == "timeout":
        return "hang", last, "no answer within the timeout"
    if isinstance(rc, int) and rc < 0:
        return "signal", last, signal.Signals(-rc).name
    if faults:
        return "fault", last, faults[0]
    if rc != 0 or "DONE" not in lines:
        return "exit", last, " ".join(["exit status %s" % rc] + stderr_tail)
    return None


def inline(text, made):
    """The call text with every P[k] replaced by the text of the call that made it."""
    def expand(m):
        return "(%s)" % inline(made[int(m.group(1))], made)
    return re.sub(r"P\[(\d+)\]", expand, text)


def run_one_batch(seed, index, count, timeout, workdir, strict):
    """The failures of one batch: its crash, hang or fault, and with ``strict`` each call
    that raised an exception other than a documented refusal."""
    log_path = os.path.join(workdir, "batch-%d.log" % index)
    rc, lines, err = _child(["--child", str(seed), str(index), str(count), log_path], log_path, timeout, workdir)
    made = {}
    for line in lines:
        if line.startswith("POOL "):
            _, k, text = line.split(" ", 2)
            made[int(k)] = text
    found = []
    if strict:
        found = [{"kind": "exception", "detail": detail, "call": call, "alone_call": inline(call, made),
                  "batch": index, "at": None, "alone": "not replayed"} for call, detail in _odd_exceptions(lines)]
    verdict = _verdict(rc, lines, err)
    if verdict is None:
        return found
    kind, last, detail = verdict
    alone_call = inline(last, made)
    # Does the failing call fail on its own, in a fresh process?
    alone_path = os.path.join(workdir, "alone-%d.log" % index)
    alone = _verdict(*_child(["--replay", alone_call, alone_path], alone_path, min(timeout, 60), workdir))
    return found + [{"kind": kind, "detail": detail, "call": last, "alone_call": alone_call, "batch": index,
                     "at": sum(line.startswith("CALL ") for line in lines) - 1,
                     "alone": None if alone is None else "%s (%s)" % (alone[0], alone[2])}]


def run(calls, seed=0, batch=250, jobs=4, timeout=300, strict=False):
    """Run ``calls`` random calls in batches; return the list of failures found."""
    batches = max(1, math.ceil(calls / batch))
    with tempfile.TemporaryDirectory(prefix="random-calls-") as workdir:
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            found = list(pool.map(
                lambda i: run_one_batch(seed, i, min(batch, calls - i * batch), timeout, workdir, strict),
                range(batches)))
    return [f for batch_found in found for f in batch_found]


def describe(failures, seed):
    lines = []
    shown = set()
    for f in failures:
        where = (f["kind"], re.sub(r"\(.*", "", f["alone_call"].split(").")[-1]), f["detail"].split(":")[0])
        if f["kind"] == "exception" and where in shown:
            continue  # one reproducer per function and exception kind
        shown.add(where)
        lines.append("%s (%s) in batch %d at call %s of seed %s\n    %s" % (
            f["kind"], f["detail"], f["batch"], f["at"], seed, f["call"]))
        lines.append("  alone, in a fresh process: %s\n    %s" % (f["alone"] or "no failure", f["alone_call"]))
    # The same fault tends to stop many batches: one line per failing function and kind.
    distinct = sorted({(f["kind"], re.sub(r"\(.*", "", f["alone_call"].split(").")[-1])) for f in failures})
    lines.append("distinct: " + "; ".join("%s in %s" % pair for pair in distinct))
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=3000, help="number of calls in all (default 3000)")
    parser.add_argument("--seed", default="0", help="seed of the whole run (default 0)")
    parser.add_argument("--batch", type=int, default=250, help="calls per child process (default 250)")
    parser.add_argument("--jobs", type=int, default=4, help="child processes at a time (default 4)")
    parser.add_argument("--timeout", type=float, default=300, help="seconds a batch may take (default 300)")
    parser.add_argument("--strict", action="store_true",
                        help="also fail on exceptions other than ValueError, TypeError, RuntimeError and "
                             "IndexError with a message")
    parser.add_argument("--child", nargs=4, metavar=("SEED", "INDEX", "COUNT", "LOG"), help=argparse.SUPPRESS)
    parser.add_argument("--replay", nargs=2, metavar=("CALL", "LOG"), help=argparse.SUPPRESS)
    opts = parser.parse_args(argv)
    if opts.child:
        seed, index, count, log_path = opts.child
        return run_batch(seed, int(index), int(count), log_path)
    if opts.replay:
        return run_batch("replay", 0, 1, opts.replay[1], only=opts.replay[0])
    failures = run(opts.calls, opts.seed, opts.batch, opts.jobs, opts.timeout, opts.strict)
    print(describe(failures, opts.seed) if failures else "%d calls, no failure" % opts.calls)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
