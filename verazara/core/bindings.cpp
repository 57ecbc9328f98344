// Python entry points: one call per run, returning the final state beside the
// requested read-out so the machine can keep it as its last-run state.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "gate_objects.hpp"
#include "simulator.hpp"

namespace py = pybind11;
using namespace simcore;

namespace {

using State = py::array_t<cplx>;
using Draws = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Op streams arrive as Python lists of a few hundred numbers per run: flat,
// as one tuple per op, or as the gate objects of a plain program, whose
// records and parameters are read from the objects themselves. Reading them
// directly is several times cheaper than the generic list casters.
template <typename T, typename Read, typename PutGate>
std::vector<T> stream(const py::list& items, Read read, PutGate put_gate) {
    const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n) * 8);
    const auto put = [&](PyObject* item) {
        const T v = read(item);
        if (v == T(-1) && PyErr_Occurred()) throw py::error_already_set();
        out.push_back(v);
    };
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        if (is_gate_object(item)) {
            put_gate(reinterpret_cast<const GateObject*>(item), out, put);
        } else if (PyTuple_Check(item)) {
            for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(item); ++k) put(PyTuple_GET_ITEM(item, k));
        } else if (PyLong_Check(item) || PyFloat_Check(item)) {
            put(item);
        } else {
            throw py::type_error("op stream item is not a number, tuple or gate");
        }
    }
    return out;
}

std::vector<int64_t> int_stream(const py::list& items) {
    return stream<int64_t>(
        items, [](PyObject* x) { return static_cast<int64_t>(PyLong_AsLongLong(x)); },
        [](const GateObject* g, std::vector<int64_t>& out, const auto&) {
            out.insert(out.end(), {g->code, g->dagger, gate_ntargets(g), gate_ncontrols(g), gate_nparams(g)});
            out.insert(out.end(), g->addr, g->addr + Py_SIZE(g));
        });
}

std::vector<double> real_stream(const py::list& items) {
    return stream<double>(items, PyFloat_AsDouble, [](const GateObject* g, std::vector<double>&, const auto& put) {
        if (g->reals == Py_None) throw py::type_error("a gate reading a var cannot run in bulk");
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(g->reals); ++k) put(PyTuple_GET_ITEM(g->reals, k));
    });
}

// The ascending distinct addresses of the gates' operands and a dict from
// each to its position, or None when an operand is not the qubit `table`
// holds at its address (the caller then finds and reports it). Each distinct
// qubit object is looked up once.
py::object operand_addresses(const py::list& gates, const py::dict& table) {
    std::vector<PyObject*> seen;
    std::vector<int64_t> addresses;
    const auto check = [&](PyObject* qubit, int64_t addr) {
        if (std::find(seen.begin(), seen.end(), qubit) != seen.end()) return true;
        const py::int_ key(addr);
        PyObject* live = PyDict_GetItemWithError(table.ptr(), key.ptr());
        if (live != qubit) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return false;
        }
        seen.push_back(qubit);
        addresses.push_back(addr);
        return true;
    };
    const Py_ssize_t n = PyList_GET_SIZE(gates.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(gates.ptr(), i);
        if (!is_gate_object(item)) throw py::type_error("not a gate");
        const GateObject* g = reinterpret_cast<const GateObject*>(item);
        const Py_ssize_t nt = PyTuple_GET_SIZE(g->qubits);
        for (Py_ssize_t k = 0; k < Py_SIZE(g); ++k) {
            PyObject* qubit = k < nt ? PyTuple_GET_ITEM(g->qubits, k) : PyTuple_GET_ITEM(g->controls, k - nt);
            if (!check(qubit, g->addr[k])) return py::none();
        }
    }
    std::sort(addresses.begin(), addresses.end());
    py::list listed(addresses.size());
    py::dict local;
    for (size_t i = 0; i < addresses.size(); ++i) {
        py::int_ addr(addresses[i]);
        listed[i] = addr;
        local[addr] = py::int_(i);
    }
    return py::make_tuple(listed, local);
}

// An attribute name made once: looking a name up from a C string builds it anew.
PyObject* interned(const char* name) {
    PyObject* s = PyUnicode_InternFromString(name);
    if (!s) throw py::error_already_set();
    return s;  // kept for the life of the process
}

// The position of each listed qubit in `local` (-1 for one the program leaves
// in |0>), or None when one is not the qubit `table` holds at its address or
// one is listed twice (the caller then finds and reports it).
py::object readout_locals(const py::list& qubits, const py::dict& table, const py::dict& local) {
    static PyObject* const addr_field = interned("addr");
    const Py_ssize_t n = PyList_GET_SIZE(qubits.ptr());
    std::vector<int64_t> seen;
    seen.reserve(static_cast<size_t>(n));
    py::list out(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* qubit = PyList_GET_ITEM(qubits.ptr(), i);
        const py::object addr = py::reinterpret_steal<py::object>(PyObject_GetAttr(qubit, addr_field));
        if (!addr) throw py::error_already_set();
        if (PyDict_GetItemWithError(table.ptr(), addr.ptr()) != qubit) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::none();
        }
        const long long value = PyLong_AsLongLong(addr.ptr());
        if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
        seen.push_back(value);
        PyObject* position = PyDict_GetItemWithError(local.ptr(), addr.ptr());
        if (!position && PyErr_Occurred()) throw py::error_already_set();
        out[static_cast<size_t>(i)] = position ? py::reinterpret_borrow<py::object>(position) : py::int_(-1);
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return py::none();
    return std::move(out);
}

// The classical register comes back as a Python list per run: a count beyond
// this (or a negative one) is a caller's mistake, not a register to allocate.
constexpr int kMaxClassicalBits = 1 << 20;

void check_classical_bit_count(int ncbits) {
    if (ncbits < 0 || ncbits > kMaxClassicalBits)
        throw std::invalid_argument("classical bit count outside [0, " + std::to_string(kMaxClassicalBits) +
                                    "]: " + std::to_string(ncbits));
}

State to_array(std::vector<cplx>&& amp) {
    auto* owned = new std::vector<cplx>(std::move(amp));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<cplx>*>(p); });
    return State({static_cast<py::ssize_t>(owned->size())}, owned->data(), release);
}

// A decoded program with the streams its ops point into.
struct Job {
    int nqubits;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    Program program;
};

Job prepare(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
            const py::list& real_list) {
    Job job;
    job.nqubits = static_cast<int>(addresses.size());
    check_qubit_count(job.nqubits, density);
    job.ints = int_stream(int_list);
    job.reals = real_stream(real_list);
    job.program = decode_program(job.ints, job.reals, addresses);
    return job;
}

Register run_program(int nqubits, bool density, const std::vector<Op>& ops, const std::vector<double>& uniforms,
                     std::vector<int8_t>& cbits) {
    Register reg(nqubits, density);
    size_t next = 0;
    reg.run(ops, 0, ops.size(), uniforms, next, cbits);
    return reg;
}

const cplx* checked_state(const State& state, int nqubits, bool density) {
    check_qubit_count(nqubits, density);
    const py::ssize_t expected = py::ssize_t(1) << (density ? 2 * nqubits : nqubits);
    if (state.ndim() != 1 || state.shape(0) != expected) throw std::invalid_argument("state has the wrong size");
    return state.data();
}

std::vector<PauliTerm> make_terms(int nqubits, const std::vector<uint64_t>& flips, const std::vector<uint64_t>& phases,
                                  const std::vector<int>& ycounts, const std::vector<double>& coeffs) {
    const size_t n = coeffs.size();
    if (flips.size() != n || phases.size() != n || ycounts.size() != n)
        throw std::invalid_argument("term arrays differ in length");
    const uint64_t allowed = nqubits >= 64 ? ~uint64_t(0) : (uint64_t(1) << nqubits) - 1;
    std::vector<PauliTerm> terms(n);
    for (size_t k = 0; k < n; ++k) {
        if ((flips[k] | phases[k]) & ~allowed) throw std::invalid_argument("Pauli factor on an unknown qubit");
        terms[k] = PauliTerm{flips[k], phases[k], ycounts[k], coeffs[k]};
    }
    return terms;
}

py::tuple run(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
              const py::list& real_list, const Draws& draws, int ncbits) {
    check_classical_bit_count(ncbits);
    const std::vector<double> uniforms(draws.data(), draws.data() + draws.size());
    const Job job = prepare(addresses, density, int_list, real_list);
    const int nqubits = job.nqubits;
    const std::vector<Op>& ops = job.program.ops;
    std::vector<int8_t> cbits(static_cast<size_t>(ncbits), 0);
    Register reg = run_program(nqubits, density, ops, uniforms, cbits);
    return py::make_tuple(to_array(std::move(reg.amplitudes())), cbits);
}

py::tuple run_probabilities(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
                            const py::list& real_list, const std::vector<int64_t>& locals) {
    const Job job = prepare(addresses, density, int_list, real_list);
    const int nqubits = job.nqubits;
    const std::vector<Op>& ops = job.program.ops;
    std::vector<int8_t> cbits;
    Register reg = run_program(nqubits, density, ops, {}, cbits);
    std::vector<double> probs = probabilities(reg.amplitudes().data(), nqubits, density, locals);
    return py::make_tuple(to_array(std::move(reg.amplitudes())), probs);
}

py::tuple run_expectation(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
                          const py::list& real_list, const std::vector<uint64_t>& flips,
                          const std::vector<uint64_t>& phases, const std::vector<int>& ycounts,
                          const std::vector<double>& coeffs) {
    const Job job = prepare(addresses, density, int_list, real_list);
    const int nqubits = job.nqubits;
    const std::vector<Op>& ops = job.program.ops;
    const std::vector<PauliTerm> terms = make_terms(nqubits, flips, phases, ycounts, coeffs);
    std::vector<int8_t> cbits;
    Register reg = run_program(nqubits, density, ops, {}, cbits);
    const double value = expectation(reg.amplitudes().data(), nqubits, density, terms);
    return py::make_tuple(to_array(std::move(reg.amplitudes())), value);
}

// Simulates every shot on its own from the state reached before the first
// measurement or reset. `uniforms` holds one draw per measurement or reset
// per shot. Returns the ascending keys over `listed` bits, their counts, and
// the last shot's state and bits.
py::tuple run_shots(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
                    const py::list& real_list, const Draws& draws, int64_t shots, int ncbits,
                    const std::vector<int64_t>& listed) {
    check_classical_bit_count(ncbits);
    const std::vector<double> uniforms(draws.data(), draws.data() + draws.size());
    if (shots < 1) throw std::invalid_argument("shots must be positive");
    if (listed.size() > 63) throw std::invalid_argument("at most 63 classical bits per count key");
    for (int64_t c : listed)
        if (c < 0 || c >= ncbits) throw std::invalid_argument("classical bit index out of range");
    const Job job = prepare(addresses, density, int_list, real_list);
    const int nqubits = job.nqubits;
    const std::vector<Op>& ops = job.program.ops;
    size_t prefix = 0, draws_per_shot = 0;
    while (prefix < ops.size() && ops[prefix].code != OP_MEASURE && ops[prefix].code != OP_RESET) ++prefix;
    for (size_t k = prefix; k < ops.size(); ++k)
        if (ops[k].code == OP_MEASURE || ops[k].code == OP_RESET) ++draws_per_shot;
    if (uniforms.size() != draws_per_shot * static_cast<size_t>(shots))
        throw std::invalid_argument("wrong number of random draws for the shots");

    std::vector<int8_t> cbits(static_cast<size_t>(ncbits), 0);
    Register start(nqubits, density);
    size_t next = 0;
    start.run(ops, 0, prefix, uniforms, next, cbits);
    std::map<uint64_t, int64_t> counts;
    Register shot = start;
    for (int64_t s = 0; s < shots; ++s) {
        if (s > 0) shot = start;
        std::fill(cbits.begin(), cbits.end(), 0);
        shot.run(ops, prefix, ops.size(), uniforms, next, cbits);
        uint64_t key = 0;
        for (size_t b = 0; b < listed.size(); ++b)
            if (cbits[static_cast<size_t>(listed[b])]) key |= uint64_t(1) << b;
        ++counts[key];
    }
    std::vector<uint64_t> keys;
    std::vector<int64_t> values;
    for (const auto& kv : counts) {
        keys.push_back(kv.first);
        values.push_back(kv.second);
    }
    return py::make_tuple(keys, values, to_array(std::move(shot.amplitudes())), cbits);
}

std::vector<double> state_probabilities(const State& state, int nqubits, bool density,
                                        const std::vector<int64_t>& locals) {
    return probabilities(checked_state(state, nqubits, density), nqubits, density, locals);
}

py::array_t<cplx> matrix_of(int code, const std::vector<double>& params, bool dagger) {
    std::vector<cplx> m = gate_matrix(code, params.data(), static_cast<int>(params.size()), dagger);
    py::ssize_t dim = 1;
    while (static_cast<size_t>(dim * dim) < m.size()) dim *= 2;
    py::array_t<cplx> out({dim, dim});
    std::copy(m.begin(), m.end(), out.mutable_data());
    return out;
}

}  // namespace

PYBIND11_MODULE(_simcore, m) {
    m.doc() = "State-vector and density-matrix kernels of verazara";
    py::dict codes;
    for (int c = 0; c < OP_COUNT; ++c) codes[op_name(c)] = c;
    m.attr("op_codes") = codes;
    py::dict channels;
    for (int c = 0; c < CH_COUNT; ++c) channels[channel_name(c)] = c;
    m.attr("channel_codes") = channels;
    m.def("run", &run);
    m.def("run_probabilities", &run_probabilities);
    m.def("run_expectation", &run_expectation);
    m.def("run_shots", &run_shots);
    m.def("probabilities", &state_probabilities);
    m.def("gate_matrix", &matrix_of);
    m.def("operand_addresses", &operand_addresses);
    m.def("readout_locals", &readout_locals);
    if (!add_gate_objects(m.ptr())) throw py::error_already_set();
}
