// The gate and container objects of the Python API, as native types: a small
// program is mostly gate calls and `<<` inserts, so both are made and linked
// here in one call each, and the core reads a gate's fields without a
// Python attribute lookup. The Python classes `Gate` and `_Container`
// subclass these types and add the methods that are not on that path.
#pragma once

#include <Python.h>

#include <cstdint>

namespace simcore {

// A gate: name, parameters (floats, or vars read at run time), dagger flag,
// the parameter stream a run reads (`reals`: the parameters, the target
// vector of a reflection, or None when a var is read at run time), and its
// operands in place: the target qubits, then the controls, each with its
// machine address, read once when the gate is made (a qubit's address never
// changes). `qubits` and `controls` are made as tuples when asked for.
struct GateOperand {
    PyObject* qubit;
    int64_t addr;
};

struct GateObject {
    PyObject_VAR_HEAD  // ob_size: number of operands (targets + controls)
    PyObject* name;
    PyObject* params;
    PyObject* reals;
    int code;
    int dagger;
    int ntargets;
    GateOperand operand[1];
};

// A container of ops: children in insertion order, its own controls and
// dagger flag, and what a run needs to know without walking it: whether any
// op below is a Measure or Reset, and whether a direct child is a gate
// reading a var or is itself a container.
struct ContainerObject {
    PyObject_HEAD
    PyObject* children;
    PyObject* controls;
    char is_dagger;
    char has_measure;
    char has_var;
    char nested;
};

// Whether `op` is a gate object (of the registered class or any subclass).
bool is_gate_object(PyObject* op);

// Whether `q` is of exactly the bound Qubit class.
bool is_exact_qubit(PyObject* q);

// The address of qubit `q` into *out; false with a Python error set on failure.
bool read_addr(PyObject* q, int64_t* out);

inline int gate_ntargets(const GateObject* g) { return g->ntargets; }
inline int gate_ncontrols(const GateObject* g) { return static_cast<int>(Py_SIZE(g)) - g->ntargets; }
// Parameters in the gate's record: the vars' count when they are read at run time.
inline int gate_nparams(const GateObject* g) {
    return static_cast<int>(PyTuple_GET_SIZE(g->reals == Py_None ? g->params : g->reals));
}

// Adds the types `GateBase` and `ContainerBase`, the gate functions (`H`,
// `RX`, `CNOT`, ...: one per entry of the gate table, with its argument
// names) and `bind_gate_types` to the module. Returns false with a Python
// error set on failure.
bool add_gate_objects(PyObject* module);

}  // namespace simcore
