"""Containers of ops. Inserting a container stores a snapshot of it, so later
changes to the inserted container never reach earlier hosts."""

from . import _simcore
from ._gates import Gate, H, Measure, Reset, _new_gate
from ._registers import qubit_list
from ._text import body_text


def checked_program(prog):
    """``prog`` itself when it is a circuit or a program; a TypeError naming it otherwise."""
    if not isinstance(prog, _Container):
        raise TypeError("prog must be a circuit or program, not %s" % type(prog).__name__)
    return prog


class _Container(_simcore.ContainerBase):
    """`_children`, `controls` and `is_dagger` live in the native base, which also
    appends a gate on `<<` in one call. `_has_measure` tells whether any op below
    is a Measure or Reset; `_has_var` and `_nested` whether a direct child is a
    gate reading a var, or a container: a run lowers a tree without either in
    bulk (see _program.py)."""

    __slots__ = ()

    def _snapshot(self, cls=None):
        copy = (cls or type(self))()
        copy._children = list(self._children)
        copy.controls = self.controls
        copy.is_dagger = self.is_dagger
        copy._has_measure = self._has_measure
        copy._has_var = self._has_var
        copy._nested = self._nested
        return copy

    def insert(self, x):
        kind = type(x)
        if kind is Gate:
            self._children.append(x)
            if x._reals is None:  # reads a var at run time
                self._has_var = True
        elif isinstance(x, _Container):
            self._children.append(x._snapshot())
            self._nested = True
            self._has_measure = self._has_measure or x._has_measure
        elif kind is Measure or kind is Reset:
            self._children.append(x)
            self._has_measure = True
        else:
            raise TypeError("cannot insert %s into a circuit" % kind.__name__)
        return self

    def _refuse_measure(self, action):
        if self._has_measure:
            raise ValueError("cannot %s a circuit that holds Measure or Reset" % action)

    def control(self, qubits):
        self._refuse_measure("control")
        copy = self._snapshot()
        copy.controls = self.controls + tuple(qubit_list(qubits))
        return copy

    def set_control(self, qubits):
        self._refuse_measure("control")
        self.controls = self.controls + tuple(qubit_list(qubits))

    def dagger(self):
        copy = self._snapshot()
        copy.is_dagger = not self.is_dagger
        return copy

    def set_dagger(self, flag):
        self.is_dagger = bool(flag)

    def children(self):
        return list(self._children)

    def walk(self):
        """Primitive ops in execution order as (op, enclosing controls, enclosing dagger)."""
        out = []
        _walk_into(self, out)
        return out

    def _plain_gates(self):
        """The gates in execution order when no op below is a Measure or Reset, reads
        a var, or sits in a controlled or daggered container; None otherwise."""
        if self._has_measure or self._has_var or self.controls or self.is_dagger:
            return None
        if not self._nested:
            return self._children[:]
        # An explicit stack and one list: nesting depth costs neither recursion nor copies.
        gates = []
        stack = [iter(self._children)]
        while stack:
            for child in stack[-1]:
                if type(child) is Gate:
                    gates.append(child)
                    continue
                if child._has_var or child.controls or child.is_dagger:
                    return None
                if child._nested:
                    stack.append(iter(child._children))
                    break
                gates += child._children
            else:
                stack.pop()
        return gates

    def flatten(self):
        flat = []
        for op, controls, dagger in self.walk():
            if type(op) is Gate and (controls or dagger):
                op = op._copy_with(op.controls + controls, op.is_dagger ^ dagger)
            flat.append(op)
        return flat

    def __str__(self):
        return body_text(self.walk())

    def __repr__(self):
        return "<%s with %d children>" % (type(self).__name__, len(self._children))


def _walk_into(root, out):
    """Appends the primitive ops below ``root`` to ``out`` with an explicit stack,
    so a deeply nested circuit needs no recursion."""
    dagger = root.is_dagger
    stack = [(iter(reversed(root._children) if dagger else root._children), root.controls, dagger)]
    while stack:
        children, controls, dagger = stack[-1]
        for child in children:
            if isinstance(child, _Container):
                inner_dagger = dagger ^ child.is_dagger
                inner = reversed(child._children) if inner_dagger else child._children
                stack.append((iter(inner), child.controls + controls, inner_dagger))  # inner controls first
                break
            out.append((child, controls, dagger))
        else:
            stack.pop()


class GateCircuit(_Container):
    __slots__ = ()


class QProg(_Container):
    __slots__ = ()


class VariationalQuantumCircuit(_Container):
    __slots__ = ()

    def feed(self):
        """A plain GateCircuit with every var replaced by its current value."""
        frozen = GateCircuit()
        for op in self.flatten():
            if type(op) is Gate and op._reals is None:
                op = _new_gate(op.name, op._code, op.qubits, op.current_params(), op.controls, op.is_dagger, None,
                               False)
            frozen._children.append(op)
            frozen._has_measure = frozen._has_measure or type(op) is not Gate
        return frozen


def create_empty_circuit():
    return GateCircuit()


def create_empty_qprog():
    return QProg()


def hadamard_circuit(qubits):
    circuit = GateCircuit()
    for q in qubit_list(qubits):
        circuit.insert(H(q))
    return circuit


def measure_all(qubits, cbits):
    qubits, cbits = list(qubits), list(cbits)
    if len(qubits) != len(cbits):
        raise ValueError("measure_all needs as many classical bits as qubits")
    prog = QProg()
    for q, c in zip(qubits, cbits):
        prog.insert(Measure(q, c))
    return prog
