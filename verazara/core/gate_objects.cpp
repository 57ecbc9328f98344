/*
 * Gives Python two extension base types, a fixed-layout gate record and an op container, plus one
 * fast callable per row of a signature table. At import add_gate_objects readies the types and
 * adds the functions; Python must then call bind_gate_types, and until it has, making a gate
 * raises RuntimeError. A gate call sorts its arguments, checks qubits and angles, and has new_gate
 * store the operands with their addresses read once; `<<` then appends the gate to a container.
 * The classes and the address slot sit in the shared `bound`, which the exported helpers at the
 * end also read.
 */
#include "gate_objects.hpp"

#include <structmember.h>

#include <cmath>
#include <cstddef>
#include <utility>

#include "ops.hpp"

namespace simcore {

namespace {

// Set once by bind_gate_types when the Python API is imported: the classes a
// gate function makes and accepts, and the Python checks it defers to for
// anything but the exact Qubit class and a float or var angle.
struct Bound {
    // Doubles as the "bound" flag: types_bound and container_lshift test it for null.
    PyTypeObject* gate_class = nullptr;
    PyTypeObject* qubit_class = nullptr;
    PyTypeObject* var_class = nullptr;
    PyObject* check_qubit = nullptr;
    PyObject* to_angle = nullptr;
    PyObject* addr_name = nullptr;
    // While this is -1, read_addr falls back to an attribute lookup by name.
    Py_ssize_t addr_offset = -1;  // where the Qubit class keeps `addr` (a slot), if it does
    PyObject* insert_name = nullptr;
} bound;

// Returns a new reference to one shared tuple, so callers release or store it like any tuple they
// made themselves.
PyObject* empty_tuple() {
    static PyObject* const empty = PyTuple_New(0);
    Py_INCREF(empty);
    return empty;
}

// ---- gates -------------------------------------------------------------

int gate_traverse(PyObject* self, visitproc visit, void* arg) {
    // Reports each reference the gate owns, so a cycle through a qubit or a parameter can be
    // found. A field added to GateObject that holds a Python object belongs here and in
    // gate_clear.
    GateObject* g = reinterpret_cast<GateObject*>(self);
    Py_VISIT(g->name);
    Py_VISIT(g->params);
    Py_VISIT(g->reals);
    for (Py_ssize_t k = 0; k < Py_SIZE(g); ++k) Py_VISIT(g->operand[k].qubit);
    return 0;
}

// Also run by gate_dealloc. Py_CLEAR nulls each field before dropping its reference, so a second
// pass does nothing; the counts and addresses stay, which is why operand_tuple has to test for
// null qubits.
int gate_clear(PyObject* self) {
    GateObject* g = reinterpret_cast<GateObject*>(self);
    Py_CLEAR(g->name);
    Py_CLEAR(g->params);
    Py_CLEAR(g->reals);
    for (Py_ssize_t k = 0; k < Py_SIZE(g); ++k) Py_CLEAR(g->operand[k].qubit);
    return 0;
}

void gate_dealloc(PyObject* self) {
    // Untracked first, so that a collection set off by the releases below cannot visit a
    // half-cleared gate.
    PyObject_GC_UnTrack(self);
    gate_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// The operands [first, last) as a tuple.
PyObject* operand_tuple(const GateObject* g, Py_ssize_t first, Py_ssize_t last) {
    if (first == last) return empty_tuple();
    PyObject* out = PyTuple_New(last - first);
    if (!out) return nullptr;
    for (Py_ssize_t k = first; k < last; ++k) {
        PyObject* q = g->operand[k].qubit;
        if (!q) {  // only while the collector takes a cycle apart
            Py_DECREF(out);
            PyErr_SetString(PyExc_AttributeError, "gate operands were cleared");
            return nullptr;
        }
        // PyTuple_SET_ITEM steals a reference, and the gate keeps its own, hence the increment.
        Py_INCREF(q);
        PyTuple_SET_ITEM(out, k - first, q);
    }
    return out;
}

const GateObject* as_gate(PyObject* self) { return reinterpret_cast<const GateObject*>(self); }

// Targets fill the operand slots [0, ntargets) and controls the rest. The gate functions pass all
// their qubits as targets, so CNOT(a, b) has qubits (a, b) and an empty controls tuple.
PyObject* gate_qubits(PyObject* self, void*) { return operand_tuple(as_gate(self), 0, as_gate(self)->ntargets); }

PyObject* gate_controls(PyObject* self, void*) {
    return operand_tuple(as_gate(self), as_gate(self)->ntargets, Py_SIZE(self));
}

// Targets, then controls.
PyObject* gate_operands(PyObject* self, void*) { return operand_tuple(as_gate(self), 0, Py_SIZE(self)); }

PyObject* gate_is_dagger(PyObject* self, void*) {
    return PyBool_FromLong(reinterpret_cast<GateObject*>(self)->dagger);
}

// The target vector of a reflection; None for every other gate.
PyObject* gate_data(PyObject* self, void*) {
    GateObject* g = reinterpret_cast<GateObject*>(self);
    PyObject* out = g->code == OP_HOUSEHOLDER ? g->reals : Py_None;
    Py_INCREF(out);
    return out;
}

// The op record for the core: code, dagger, counts, then target and control addresses.
PyObject* gate_record(PyObject* self, void*) {
    GateObject* g = reinterpret_cast<GateObject*>(self);
    const Py_ssize_t n = Py_SIZE(g);
    PyObject* out = PyTuple_New(5 + n);
    if (!out) return nullptr;
    // Same order as int_stream in bindings.cpp writes for a gate object, so the two must change
    // together. A CNOT on addresses 3 and 5 gives seven numbers: these five, then 3 and 5.
    const long long head[5] = {g->code, g->dagger, gate_ntargets(g), gate_ncontrols(g), gate_nparams(g)};
    for (Py_ssize_t k = 0; k < 5 + n; ++k) {
        PyObject* v = PyLong_FromLongLong(k < 5 ? head[k] : g->operand[k - 5].addr);
        if (!v) {
            Py_DECREF(out);
            return nullptr;
        }
        PyTuple_SET_ITEM(out, k, v);
    }
    return out;
}

// All read-only: a gate can be shared between containers, and its stored addresses and reals must
// keep matching its qubits and params.
PyMemberDef gate_members[] = {
    {"name", T_OBJECT, offsetof(GateObject, name), READONLY, nullptr},
    {"params", T_OBJECT, offsetof(GateObject, params), READONLY, nullptr},
    {"_reals", T_OBJECT, offsetof(GateObject, reals), READONLY, nullptr},
    {"_code", T_INT, offsetof(GateObject, code), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef gate_getset[] = {
    {"qubits", gate_qubits, nullptr, nullptr, nullptr},
    {"controls", gate_controls, nullptr, nullptr, nullptr},
    {"is_dagger", gate_is_dagger, nullptr, nullptr, nullptr},
    {"data", gate_data, nullptr, nullptr, nullptr},
    {"_operands", gate_operands, nullptr, nullptr, nullptr},
    {"_record", gate_record, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Static types, filled in by add_gate_objects before PyType_Ready.
PyTypeObject GateType, ContainerType;

// No tp_new is set, and CPython does not lend object's to a static type, so GateBase cannot be
// called from Python; gates come from new_gate.
void init_gate_type() {
    PyTypeObject& t = GateType;
    // A static object starts with a zero count; this is the reference the static variable itself
    // holds.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = "verazara._simcore.GateBase";
    // The size stops where the operand array begins; tp_itemsize adds one GateOperand per operand,
    // so a gate and its operands are a single allocation.
    t.tp_basicsize = offsetof(GateObject, operand);
    t.tp_itemsize = sizeof(GateOperand);
    t.tp_dealloc = gate_dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t.tp_doc = "A primitive gate: name, target qubits, parameters, controls and dagger flag.";
    t.tp_traverse = gate_traverse;
    t.tp_clear = gate_clear;
    t.tp_members = gate_members;
    t.tp_getset = gate_getset;
}

// The gate's name (its op's), a new reference to one string per op code.
PyObject* gate_name(int code) {
    // The table keeps one reference to each string and the caller gets another. If the string
    // cannot be made, null is returned and new_gate turns it into a failure.
    static PyObject* names[OP_COUNT] = {};
    if (!names[code]) names[code] = PyUnicode_InternFromString(op_name(code));
    Py_XINCREF(names[code]);
    return names[code];
}

// A new gate of the bound class on the given targets and controls (borrowed),
// owning `name`, `params` and `reals` (stolen, also on failure); each
// operand's address is read as it is stored.
PyObject* new_gate(PyObject* name, int code, int dagger, PyObject* const* targets, Py_ssize_t nt,
                   PyObject* const* controls, Py_ssize_t nc, PyObject* params, PyObject* reals) {
    // The allocation comes zero-filled with Py_SIZE set to nt + nc. The failure path below relies
    // on this: operands not yet reached are null and are skipped when the gate is freed.
    GateObject* g = reinterpret_cast<GateObject*>(bound.gate_class->tp_alloc(bound.gate_class, nt + nc));
    if (!g) {
        // The name may be null here, because gate_name's result is passed on unchecked.
        Py_XDECREF(name);
        Py_DECREF(params);
        Py_DECREF(reals);
        return nullptr;
    }
    g->name = name;
    g->params = params;
    g->reals = reals;
    g->code = code;
    g->dagger = dagger;
    g->ntargets = static_cast<int>(nt);
    for (Py_ssize_t k = 0; k < nt + nc; ++k) {
        PyObject* q = k < nt ? targets[k] : controls[k - nt];
        Py_INCREF(q);
        g->operand[k].qubit = q;
        // The qubit is stored before its address is read, so dropping the gate on failure releases
        // it too, along with the stolen name, params and reals. A null name is noticed only inside
        // this loop, so a gate needs at least one operand.
        if (!g->name || !read_addr(q, &g->operand[k].addr)) {
            Py_DECREF(g);
            return nullptr;
        }
    }
    return reinterpret_cast<PyObject*>(g);
}

bool types_bound() {
    if (bound.gate_class) return true;
    PyErr_SetString(PyExc_RuntimeError, "gate types are not bound");
    return false;
}

// new_gate(name, code, dagger, qubits, params, controls, reals): any gate,
// made from tuples the Python API has already checked.
PyObject* py_new_gate(PyObject*, PyObject* args) {
    int code, dagger;
    PyObject *name, *qubits, *params, *controls, *reals;
    // `reals` is parsed as a plain object because it may be None as well as a tuple; the check
    // below sorts that out.
    if (!PyArg_ParseTuple(args, "UiiO!O!O!O", &name, &code, &dagger, &PyTuple_Type, &qubits, &PyTuple_Type,
                          &params, &PyTuple_Type, &controls, &reals))
        return nullptr;
    if (!types_bound()) return nullptr;
    // The range test relies on the gate codes lying together in the op enum from OP_H to
    // OP_HOUSEHOLDER.
    if (code < OP_H || code > OP_HOUSEHOLDER || PyTuple_GET_SIZE(qubits) == 0 ||
        (reals != Py_None && !PyTuple_Check(reals))) {
        PyErr_SetString(PyExc_ValueError, "not a gate");
        return nullptr;
    }
    // Parsed arguments are borrowed, while new_gate takes over these three references even when it
    // fails.
    Py_INCREF(name);
    Py_INCREF(params);
    Py_INCREF(reals);
    return new_gate(name, code, dagger != 0, PySequence_Fast_ITEMS(qubits), PyTuple_GET_SIZE(qubits),
                    PySequence_Fast_ITEMS(controls), PyTuple_GET_SIZE(controls), params, reals);
}

// ---- gate functions ----------------------------------------------------

struct GateSignature {
    int code;
    // `args` names the qubits first and then the angles, at most four together; U3 with 1 + 3
    // fills it. gate_function's `given` array has the same limit.
    int nqubits;
    int nangles;
    const char* args[4];
    const char* doc;  // the text signature, as inspect reads it
};

// A row's index is the template argument of its function, so adding a row is enough to export
// another gate function. CPython finds the signature in a doc only if it opens with the function's
// own name, here op_name(code), and ends with the "--" line.
constexpr GateSignature kSignatures[] = {
    {OP_H, 1, 0, {"q"}, "H(q)\n--\n\nThe Hadamard gate on q."},
    {OP_X, 1, 0, {"q"}, "X(q)\n--\n\nThe Pauli X gate on q."},
    {OP_Y, 1, 0, {"q"}, "Y(q)\n--\n\nThe Pauli Y gate on q."},
    {OP_Z, 1, 0, {"q"}, "Z(q)\n--\n\nThe Pauli Z gate on q."},
    {OP_S, 1, 0, {"q"}, "S(q)\n--\n\nThe phase gate diag(1, i) on q."},
    {OP_T, 1, 0, {"q"}, "T(q)\n--\n\nThe gate diag(1, e^(i pi/4)) on q."},
    {OP_RX, 1, 1, {"q", "theta"}, "RX(q, theta)\n--\n\nRotation about X by theta."},
    {OP_RY, 1, 1, {"q", "theta"}, "RY(q, theta)\n--\n\nRotation about Y by theta."},
    {OP_RZ, 1, 1, {"q", "theta"}, "RZ(q, theta)\n--\n\nRotation about Z by theta."},
    {OP_U1, 1, 1, {"q", "theta"}, "U1(q, theta)\n--\n\nThe phase gate diag(1, e^(i theta))."},
    {OP_U2, 1, 2, {"q", "phi", "lam"}, "U2(q, phi, lam)\n--\n\nThe one-qubit gate U2(phi, lam)."},
    {OP_U3, 1, 3, {"q", "theta", "phi", "lam"}, "U3(q, theta, phi, lam)\n--\n\nThe general one-qubit gate."},
    {OP_CNOT, 2, 0, {"control", "target"}, "CNOT(control, target)\n--\n\nX on target controlled by control."},
    {OP_CZ, 2, 0, {"a", "b"}, "CZ(a, b)\n--\n\nThe controlled Z gate."},
    {OP_SWAP, 2, 0, {"a", "b"}, "SWAP(a, b)\n--\n\nExchanges two qubits."},
    {OP_RXX, 2, 1, {"a", "b", "theta"}, "RXX(a, b, theta)\n--\n\nexp(-i theta/2 X X) on a and b."},
};
constexpr int kSignatureCount = static_cast<int>(sizeof kSignatures / sizeof kSignatures[0]);

// The call's arguments in the signature's order into `out`; false with a TypeError
// set for a missing, repeated, unknown or surplus argument.
bool gather(const GateSignature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    // Fills `out` with borrowed references, positional arguments first and keywords after. For
    // CNOT(p, target=r), nargs is 1 and out starts as {p, null}; "target" matches slot 1, which
    // takes args[1 + 0], r.
    const char* fn = op_name(sig.code);
    const int want = sig.nqubits + sig.nangles;
    // Refused before anything is stored, as `out` has room only for the signature's arguments.
    if (nargs > want) {
        PyErr_Format(PyExc_TypeError, "%s() takes %d positional argument%s but %zd were given", fn, want,
                     want == 1 ? "" : "s", nargs);
        return false;
    }
    for (int k = 0; k < want; ++k) out[k] = k < nargs ? args[k] : nullptr;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < nkw; ++j) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, j);
        int slot = -1;
        for (int k = 0; k < want && slot < 0; ++k)
            if (PyUnicode_CompareWithASCIIString(key, sig.args[k]) == 0) slot = k;
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fn, key);
            return false;
        }
        // The slot is already taken by a positional argument, as in RX(p, q=r, theta=x), or by an
        // earlier keyword.
        if (out[slot]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fn, sig.args[slot]);
            return false;
        }
        // In the fastcall convention keyword values follow the positional ones in `args`, in the
        // order of kwnames.
        out[slot] = args[nargs + j];
    }
    for (int k = 0; k < want; ++k) {
        if (!out[k]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", fn, sig.args[k]);
            return false;
        }
    }
    return true;
}

template <int K>
PyObject* gate_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr GateSignature sig = kSignatures[K];
    PyObject* given[4];
    if (!types_bound() || !gather(sig, args, nargs, kwnames, given)) return nullptr;
    // Only the exact Qubit class skips the Python check. The check's result is dropped: it serves
    // to raise, and the object given is the one stored.
    for (int k = 0; k < sig.nqubits; ++k) {
        if (Py_TYPE(given[k]) == bound.qubit_class) continue;
        PyObject* checked = PyObject_CallOneArg(bound.check_qubit, given[k]);  // raises for a non-qubit
        if (!checked) return nullptr;
        Py_DECREF(checked);
    }
    PyObject* params = sig.nangles ? PyTuple_New(sig.nangles) : empty_tuple();
    if (!params) return nullptr;
    bool has_var = false;
    for (int k = 0; k < sig.nangles; ++k) {
        PyObject* x = given[sig.nqubits + k];
        PyObject* angle;
        // Exact floats and vars are kept as they are; anything else, float subclasses included, is
        // converted by to_angle, which must return a float or a var since the value is read below
        // without a type check.
        if (PyFloat_CheckExact(x) || Py_TYPE(x) == bound.var_class) {
            Py_INCREF(x);
            angle = x;
        } else if (!(angle = PyObject_CallOneArg(bound.to_angle, x))) {
            Py_DECREF(params);
            return nullptr;
        }
        // The tuple owns the angle from here on, so the error path below releases both by dropping
        // `params`.
        PyTuple_SET_ITEM(params, k, angle);
        // Tests the converted angle rather than the argument, because to_angle may itself return a
        // var.
        if (Py_TYPE(angle) == bound.var_class) {
            has_var = true;  // its value is checked when a run reads it
        } else if (!std::isfinite(PyFloat_AS_DOUBLE(angle))) {
            // A NaN or infinite angle would make up outcomes (or NaN read-outs) at every run.
            PyErr_Format(PyExc_ValueError, "%s angle must be finite, got %R", op_name(sig.code), angle);
            Py_DECREF(params);
            return nullptr;
        }
    }
    // None marks a gate whose numbers are unknown until a run: container_lshift sets has_var on it
    // and real_stream refuses it. Otherwise both fields share one tuple, so RX(q, 0.5) holds
    // (0.5,) as params and as reals, with a reference for each.
    PyObject* reals = has_var ? Py_None : params;
    Py_INCREF(reals);
    return new_gate(gate_name(sig.code), sig.code, 0, given, sig.nqubits, nullptr, 0, params, reals);
}

template <int... K>
struct GateFunctionTable {
    // Static storage, because the function objects Python creates keep pointing at their entries.
    // The extra element is the null terminator.
    static PyMethodDef defs[sizeof...(K) + 1];
};

// Expands to one entry per signature row. The flags make CPython call the function with its real
// four-parameter signature; the cast through void (*)() only fits it into the PyCFunction field.
template <int... K>
PyMethodDef GateFunctionTable<K...>::defs[sizeof...(K) + 1] = {
    {op_name(kSignatures[K].code), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(gate_function<K>)),
     METH_FASTCALL | METH_KEYWORDS, kSignatures[K].doc}...,
    {nullptr, nullptr, 0, nullptr}};

// Its argument serves only to deduce K as 0, 1, ... up to the last row.
template <int... K>
PyMethodDef* gate_function_defs(std::integer_sequence<int, K...>) {
    return GateFunctionTable<K...>::defs;
}

// ---- containers --------------------------------------------------------

int container_traverse(PyObject* self, visitproc visit, void* arg) {
    // The list can come to hold the container itself, directly or through a nested one, so
    // containers need the collector.
    ContainerObject* c = reinterpret_cast<ContainerObject*>(self);
    Py_VISIT(c->children);
    Py_VISIT(c->controls);
    return 0;
}

int container_clear(PyObject* self) {
    ContainerObject* c = reinterpret_cast<ContainerObject*>(self);
    Py_CLEAR(c->children);
    Py_CLEAR(c->controls);
    return 0;
}

void container_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    container_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* container_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // Python passes constructor arguments to tp_new as well, so a subclass whose __init__ takes
    // any must also override __new__.
    if (PyTuple_GET_SIZE(args) != 0 || (kwargs && PyDict_GET_SIZE(kwargs) != 0)) {
        PyErr_Format(PyExc_TypeError, "%s() takes no arguments", type->tp_name);
        return nullptr;
    }
    // Zero-filled, so the flags start out false without being set here.
    ContainerObject* c = reinterpret_cast<ContainerObject*>(type->tp_alloc(type, 0));
    if (!c) return nullptr;
    c->children = PyList_New(0);
    c->controls = empty_tuple();
    // Tested only after both fields are set; releasing the container copes with a null list.
    if (!c->children) {
        Py_DECREF(c);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(c);
}

// `container << op`: a gate is appended here; anything else goes through the
// container's `insert`, which snapshots containers and refuses other objects.
PyObject* container_lshift(PyObject* left, PyObject* right) {
    // Python also tries this slot when only the right operand is a container, so the left one has
    // to be checked.
    if (!PyObject_TypeCheck(left, &ContainerType)) Py_RETURN_NOTIMPLEMENTED;
    // Exact class only: an instance of a subclass goes to `insert` like any other object.
    if (bound.gate_class && Py_TYPE(right) == bound.gate_class) {
        ContainerObject* c = reinterpret_cast<ContainerObject*>(left);
        // `_children` is writable from Python, so it may have been replaced by something other
        // than a list.
        if (!PyList_Check(c->children)) {
            PyErr_SetString(PyExc_TypeError, "container children must be a list");
            return nullptr;
        }
        if (PyList_Append(c->children, right) < 0) return nullptr;
        if (reinterpret_cast<GateObject*>(right)->reals == Py_None) c->has_var = 1;  // reads a var at run time
        // The container itself is the result, which lets `c << a << b` append both gates in order.
        Py_INCREF(left);
        return left;
    }
    return PyObject_CallMethodOneArg(left, bound.insert_name, right);
}

// Unlike a gate's fields these are writable, so the Python subclass can maintain the flags and
// controls itself.
PyMemberDef container_members[] = {
    {"_children", T_OBJECT_EX, offsetof(ContainerObject, children), 0, nullptr},
    {"controls", T_OBJECT_EX, offsetof(ContainerObject, controls), 0, nullptr},
    {"is_dagger", T_BOOL, offsetof(ContainerObject, is_dagger), 0, nullptr},
    {"_has_measure", T_BOOL, offsetof(ContainerObject, has_measure), 0, nullptr},
    {"_has_var", T_BOOL, offsetof(ContainerObject, has_var), 0, nullptr},
    {"_nested", T_BOOL, offsetof(ContainerObject, nested), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyNumberMethods container_number = [] {
    PyNumberMethods n{};
    n.nb_lshift = container_lshift;
    return n;
}();

void init_container_type() {
    PyTypeObject& t = ContainerType;
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = "verazara._simcore.ContainerBase";
    t.tp_basicsize = sizeof(ContainerObject);
    t.tp_dealloc = container_dealloc;
    t.tp_as_number = &container_number;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t.tp_doc = "Ops in insertion order, with the container's controls and dagger flag.";
    t.tp_traverse = container_traverse;
    t.tp_clear = container_clear;
    t.tp_members = container_members;
    t.tp_new = container_new;
}

// bind_gate_types(gate_class, qubit_class, var_class, check_qubit, to_angle)
PyObject* bind_gate_types(PyObject*, PyObject* args) {
    PyObject *gate_class, *qubit_class, *var_class, *check_qubit, *to_angle;
    if (!PyArg_ParseTuple(args, "O!O!O!OO", &PyType_Type, &gate_class, &PyType_Type, &qubit_class, &PyType_Type,
                          &var_class, &check_qubit, &to_angle))
        return nullptr;
    if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(gate_class), &GateType)) {
        PyErr_SetString(PyExc_TypeError, "the gate class must derive from GateBase");
        return nullptr;
    }
    // Looked up on the class, a __slots__ entry yields a member descriptor that records where
    // instances keep the value. If `addr` is a property or another kind of attribute, no offset is
    // taken from it.
    PyObject* descr = PyObject_GetAttr(qubit_class, bound.addr_name);
    if (!descr) return nullptr;
    if (Py_TYPE(descr) == &PyMemberDescr_Type) {
        const PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descr)->d_member;
        // Only this member type is accepted, since read_addr reads the location as an object
        // pointer that may be null.
        if (member->type == T_OBJECT_EX) bound.addr_offset = member->offset;
    }
    Py_DECREF(descr);
    PyObject* kept[] = {gate_class, qubit_class, var_class, check_qubit, to_angle};
    for (PyObject* o : kept) Py_INCREF(o);  // held for the life of the process
    // Everything that can fail comes before this point, so a refused call leaves the bound classes
    // as they were.
    bound.gate_class = reinterpret_cast<PyTypeObject*>(gate_class);
    bound.qubit_class = reinterpret_cast<PyTypeObject*>(qubit_class);
    bound.var_class = reinterpret_cast<PyTypeObject*>(var_class);
    bound.check_qubit = check_qubit;
    bound.to_angle = to_angle;
    Py_RETURN_NONE;
}

PyMethodDef module_functions[] = {
    {"bind_gate_types", bind_gate_types, METH_VARARGS, "Registers the Python classes the gate functions use."},
    {"new_gate", py_new_gate, METH_VARARGS, "new_gate(name, code, dagger, qubits, params, controls, reals)"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

bool is_gate_object(PyObject* op) {
    // Accepting subclasses of GateBase is sound for callers that cast to GateObject, as a derived
    // class keeps the base layout at its start. Before binding, the first comparison is false and
    // the second decides.
    return Py_TYPE(op) == bound.gate_class || PyObject_TypeCheck(op, &GateType);  // the common case first
}

// Subclasses do not count: one could redefine `addr`, so read_addr looks it up by name for them.
bool is_exact_qubit(PyObject* q) { return bound.qubit_class && Py_TYPE(q) == bound.qubit_class; }

bool read_addr(PyObject* q, int64_t* out) {
    PyObject* addr;
    if (bound.addr_offset >= 0 && is_exact_qubit(q)) {  // the slot itself: no attribute lookup
        addr = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(q) + bound.addr_offset);
        // An unset slot is null; raising AttributeError matches what ordinary attribute access
        // would do.
        if (!addr) {
            PyErr_SetString(PyExc_AttributeError, "addr");
            return false;
        }
        // Makes the reference owned, as the lookup branch's already is, so one release below
        // serves both.
        Py_INCREF(addr);
    } else if (!(addr = PyObject_GetAttr(q, bound.addr_name))) {
        return false;
    }
    *out = PyLong_AsLongLong(addr);
    Py_DECREF(addr);
    // -1 can be a converted value as well as the error result, so only a pending exception means
    // failure.
    return !(*out == -1 && PyErr_Occurred());
}

bool add_gate_objects(PyObject* module) {
    // Both types must be filled in before PyType_Ready reads their slots.
    init_gate_type();
    init_container_type();
    bound.addr_name = PyUnicode_InternFromString("addr");
    bound.insert_name = PyUnicode_InternFromString("insert");
    if (!bound.addr_name || !bound.insert_name) return false;
    if (PyType_Ready(&GateType) < 0 || PyType_Ready(&ContainerType) < 0) return false;
    // PyModule_AddObject takes over a reference on success; these extra ones leave the static
    // types their own.
    Py_INCREF(&GateType);
    Py_INCREF(&ContainerType);
    if (PyModule_AddObject(module, "GateBase", reinterpret_cast<PyObject*>(&GateType)) < 0) return false;
    if (PyModule_AddObject(module, "ContainerBase", reinterpret_cast<PyObject*>(&ContainerType)) < 0) return false;
    if (PyModule_AddFunctions(module, module_functions) < 0) return false;
    return PyModule_AddFunctions(module, gate_function_defs(std::make_integer_sequence<int, kSignatureCount>{})) == 0;
}

}  // namespace simcore
