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
template <typename T, typename Read, typename GateSize, typename PutGate>
std::vector<T> stream(const py::list& items, Read read, GateSize gate_size, PutGate put_gate) {
    const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    size_t size = 0;  // reserved exactly: a few hundred numbers, one allocation
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        size += is_gate_object(item) ? gate_size(reinterpret_cast<const GateObject*>(item))
                : PyTuple_Check(item) ? static_cast<size_t>(PyTuple_GET_SIZE(item)) : 1;
    }
    std::vector<T> out;
    out.reserve(size);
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
        [](const GateObject* g) { return static_cast<size_t>(5 + Py_SIZE(g)); },
        [](const GateObject* g, std::vector<int64_t>& out, const auto&) {
            out.push_back(g->code);
            out.push_back(g->dagger);
            out.push_back(gate_ntargets(g));
            out.push_back(gate_ncontrols(g));
            out.push_back(gate_nparams(g));
            for (Py_ssize_t k = 0; k < Py_SIZE(g); ++k) out.push_back(g->operand[k].addr);
        });
}

std::vector<double> real_stream(const py::list& items) {
    return stream<double>(
        items, PyFloat_AsDouble, [](const GateObject* g) { return static_cast<size_t>(gate_nparams(g)); },
        [](const GateObject* g, std::vector<double>&, const auto& put) {
            if (g->reals == Py_None) throw py::type_error("a gate reading a var cannot run in bulk");
            for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(g->reals); ++k) put(PyTuple_GET_ITEM(g->reals, k));
        });
}

// Whether `qubit` is the qubit `table` holds at address `addr`.
bool is_live(const py::dict& table, PyObject* qubit, int64_t addr) {
    const py::object key = py::reinterpret_steal<py::object>(PyLong_FromLongLong(addr));
    if (!key) throw py::error_already_set();
    PyObject* held = PyDict_GetItemWithError(table.ptr(), key.ptr());
    if (!held && PyErr_Occurred()) throw py::error_already_set();
    return held == qubit;
}

// The ascending distinct addresses of the gates' operands into `addresses`;
// false when an operand is not the qubit `table` holds at its address. Each
// distinct qubit object is looked up once.
bool simulated_addresses(const py::list& gates, const py::dict& table, std::vector<int64_t>& addresses) {
    std::vector<PyObject*> seen;
    const Py_ssize_t n = PyList_GET_SIZE(gates.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(gates.ptr(), i);
        if (!is_gate_object(item)) throw py::type_error("not a gate");
        const GateObject* g = reinterpret_cast<const GateObject*>(item);
        for (Py_ssize_t k = 0; k < Py_SIZE(g); ++k) {
            PyObject* qubit = g->operand[k].qubit;
            if (std::find(seen.begin(), seen.end(), qubit) != seen.end()) continue;
            if (!is_live(table, qubit, g->operand[k].addr)) return false;
            seen.push_back(qubit);
            addresses.push_back(g->operand[k].addr);
        }
    }
    std::sort(addresses.begin(), addresses.end());
    return true;
}

// The simulated addresses of a plain program as a list, or None when an
// operand is not live (the caller then finds and reports it).
py::object operand_addresses(const py::list& gates, const py::dict& table) {
    std::vector<int64_t> addresses;
    if (!simulated_addresses(gates, table, addresses)) return py::none();
    return py::cast(addresses);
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

// Counts are keyed by the listed classical bits read as one number, listed[0]
// the lowest bit; the key's top bit stays clear, so no key wraps negative.
void check_count_key(const std::vector<int64_t>& listed, int ncbits) {
    check_classical_bit_count(ncbits);
    if (listed.size() > 63) throw std::invalid_argument("at most 63 classical bits per count key");
    for (int64_t c : listed)
        if (c < 0 || c >= ncbits) throw std::invalid_argument("classical bit index out of range");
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

// The observable's terms, as the machine passes them: an operator's dict from
// factors ((index, letter), ...) to coeff, or a list of (factors, coeff)
// pairs, over the read-out qubits, whose positions among the simulated qubits
// are `locals` (-1 for a qubit the program leaves in |0>). A term with an X or
// Y on such a qubit reads 0 and is left out.
std::vector<PauliTerm> make_terms(const py::handle& term_list, const std::vector<int64_t>& locals, int nqubits) {
    const auto fail = [](const char* what) { throw py::type_error(std::string("Pauli terms: ") + what); };
    // A dict maps factors to coefficients; a list holds (factors, coefficient) pairs.
    const bool mapping = PyDict_Check(term_list.ptr());
    if (!mapping && !PyList_Check(term_list.ptr())) fail("a dict or a list of terms");
    std::vector<PauliTerm> terms;
    terms.reserve(static_cast<size_t>(PyObject_Length(term_list.ptr())));
    Py_ssize_t next = 0;
    PyObject *factors, *coeff;
    for (Py_ssize_t i = 0;; ++i) {
        if (mapping) {
            if (!PyDict_Next(term_list.ptr(), &next, &factors, &coeff)) break;
        } else {
            if (i >= PyList_GET_SIZE(term_list.ptr())) break;
            PyObject* term = PyList_GET_ITEM(term_list.ptr(), i);
            if (!PyTuple_Check(term) || PyTuple_GET_SIZE(term) != 2) fail("each term is a (factors, coefficient) pair");
            factors = PyTuple_GET_ITEM(term, 0);
            coeff = PyTuple_GET_ITEM(term, 1);
        }
        if (!PyTuple_Check(factors)) fail("factors are a tuple");
        PauliTerm t{0, 0, 0, PyFloat_AsDouble(coeff)};
        if (t.coeff == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        bool vanishes = false;
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(factors); ++k) {
            PyObject* factor = PyTuple_GET_ITEM(factors, k);
            const bool pair = PyTuple_Check(factor) && PyTuple_GET_SIZE(factor) == 2;
            PyObject* letter_text = pair ? PyTuple_GET_ITEM(factor, 1) : nullptr;
            if (!pair || !PyUnicode_Check(letter_text) || PyUnicode_GET_LENGTH(letter_text) != 1)
                fail("each factor is an (index, letter) pair");
            const long long index = PyLong_AsLongLong(PyTuple_GET_ITEM(factor, 0));
            if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (index < 0 || static_cast<size_t>(index) >= locals.size())
                throw py::value_error("Pauli index " + std::to_string(index) + " but only " +
                                      std::to_string(locals.size()) + " qubits given");
            const Py_UCS4 letter = PyUnicode_READ_CHAR(letter_text, 0);
            const int64_t q = locals[static_cast<size_t>(index)];
            if (q < 0) {  // the qubit stays |0>: Z reads +1, X and Y read 0
                vanishes = vanishes || letter != 'Z';
                continue;
            }
            if (q >= nqubits) throw std::invalid_argument("Pauli factor on an unknown qubit");
            const uint64_t bit = uint64_t(1) << q;
            if (letter != 'Z') t.flip_mask |= bit;
            if (letter != 'X') t.phase_mask |= bit;
            if (letter == 'Y') ++t.y_count;
        }
        if (!vanishes) terms.push_back(t);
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
                          const py::list& real_list, const py::handle& term_list, const std::vector<int64_t>& locals) {
    const Job job = prepare(addresses, density, int_list, real_list);
    const int nqubits = job.nqubits;
    const std::vector<Op>& ops = job.program.ops;
    const std::vector<PauliTerm> terms = make_terms(term_list, locals, nqubits);
    std::vector<int8_t> cbits;
    Register reg = run_program(nqubits, density, ops, {}, cbits);
    const double value = expectation(reg.amplitudes().data(), nqubits, density, terms);
    return py::make_tuple(to_array(std::move(reg.amplitudes())), value);
}

// get_expectation of a plain program (gates only, no var, no enclosing
// control or dagger, no noise) in one call: finds the simulated addresses,
// the read-out positions and the value. Returns None, having run nothing,
// when a check fails (an operand or read-out qubit that is not the live one
// `table` holds, a read-out qubit listed twice or not a Qubit, more than
// `limit` qubits to simulate): the machine then takes the general path,
// which reports the failure. Otherwise (addresses, state, value).
py::object plain_expectation(const py::list& gates, const py::dict& table, const py::handle& readout,
                             const py::handle& term_list, bool density, int limit) {
    std::vector<int64_t> addresses;
    if (!simulated_addresses(gates, table, addresses) || addresses.size() > static_cast<size_t>(std::max(limit, 0)))
        return py::none();

    // The read-out qubits: one Qubit, or a list or tuple of them.
    PyObject* single[1] = {readout.ptr()};
    PyObject** listed = single;
    Py_ssize_t nlisted = 1;
    if (PyList_Check(readout.ptr())) {
        listed = PySequence_Fast_ITEMS(readout.ptr());
        nlisted = PyList_GET_SIZE(readout.ptr());
    } else if (PyTuple_Check(readout.ptr())) {
        listed = PySequence_Fast_ITEMS(readout.ptr());
        nlisted = PyTuple_GET_SIZE(readout.ptr());
    }
    std::vector<int64_t> locals, listed_addresses;
    for (Py_ssize_t i = 0; i < nlisted; ++i) {
        PyObject* qubit = listed[i];
        if (!is_exact_qubit(qubit)) return py::none();
        int64_t value;
        if (!read_addr(qubit, &value)) throw py::error_already_set();
        if (!is_live(table, qubit, value)) return py::none();
        listed_addresses.push_back(value);
        const auto at = std::lower_bound(addresses.begin(), addresses.end(), value);
        locals.push_back(at != addresses.end() && *at == value ? at - addresses.begin() : -1);
    }
    std::sort(listed_addresses.begin(), listed_addresses.end());
    if (std::adjacent_find(listed_addresses.begin(), listed_addresses.end()) != listed_addresses.end())
        return py::none();

    const Job job = prepare(addresses, density, gates, gates);
    const std::vector<PauliTerm> terms = make_terms(term_list, locals, job.nqubits);
    std::vector<int8_t> cbits;
    Register reg = run_program(job.nqubits, density, job.program.ops, {}, cbits);
    const double value = expectation(reg.amplitudes().data(), job.nqubits, density, terms);
    return py::make_tuple(py::cast(addresses), to_array(std::move(reg.amplitudes())), value);
}

// Simulates every shot on its own from the state reached before the first
// measurement or reset. `uniforms` holds one draw per measurement or reset
// per shot. Returns the ascending keys over `listed` bits, their counts, and
// the last shot's state and bits.
py::tuple run_shots(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
                    const py::list& real_list, const Draws& draws, int64_t shots, int ncbits,
                    const std::vector<int64_t>& listed) {
    check_count_key(listed, ncbits);
    const std::vector<double> uniforms(draws.data(), draws.data() + draws.size());
    if (shots < 1) throw std::invalid_argument("shots must be positive");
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

// The shots of a program whose measurements and resets all follow its last
// gate, each measurement on a qubit not measured or reset before: the state
// before them is reached once and every shot's outcome is drawn from it, one
// uniform per shot. Returns the outcomes drawn (patterns of the local state
// bits, ascending), how often each was drawn, and the last shot's state
// (projected onto its outcome, reset qubits back to 0). The caller keys the
// counts by the `listed` bits of `ncbits`, checked here as the per-shot path
// checks them.
py::tuple sample_shots(const std::vector<int64_t>& addresses, bool density, const py::list& int_list,
                       const py::list& real_list, const Draws& draws, int ncbits, const std::vector<int64_t>& listed) {
    check_count_key(listed, ncbits);
    const std::vector<double> uniforms(draws.data(), draws.data() + draws.size());
    const Job job = prepare(addresses, density, int_list, real_list);
    const std::vector<Op>& ops = job.program.ops;
    size_t prefix = 0;
    while (prefix < ops.size() && ops[prefix].code != OP_MEASURE && ops[prefix].code != OP_RESET) ++prefix;
    uint64_t drawn = 0, reset = 0;
    for (size_t k = prefix; k < ops.size(); ++k) {
        const Op& op = ops[k];
        const uint64_t bit = uint64_t(1) << op.targets[0];
        if ((op.code != OP_MEASURE && op.code != OP_RESET) || (op.code == OP_MEASURE && (drawn & bit)))
            throw std::invalid_argument("this program needs per-shot simulation");
        drawn |= bit;
        if (op.code == OP_RESET) reset |= bit;
    }
    Register reg(job.nqubits, density);
    std::vector<int8_t> no_cbits;
    size_t next = 0;
    reg.run(ops, 0, prefix, {}, next, no_cbits);
    const SampledOutcomes drawn_outcomes =
        sample_outcomes(reg.amplitudes().data(), job.nqubits, density, drawn, uniforms);
    if (drawn) {
        const uint64_t last = drawn_outcomes.last_pattern;
        reg.project(drawn, last, drawn_outcomes.last_probability);
        for (int q = 0; q < job.nqubits; ++q)
            if ((reset & last) >> q & 1) reg.flip(q);
    }
    const auto as_array = [](const std::vector<int64_t>& v) {
        return py::array_t<int64_t>(static_cast<py::ssize_t>(v.size()), v.data());
    };
    return py::make_tuple(as_array(drawn_outcomes.patterns), as_array(drawn_outcomes.counts),
                          to_array(std::move(reg.amplitudes())));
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
    m.def("plain_expectation", &plain_expectation);
    m.def("run_shots", &run_shots);
    m.def("sample_shots", &sample_shots);
    m.def("probabilities", &state_probabilities);
    m.def("gate_matrix", &matrix_of);
    m.def("operand_addresses", &operand_addresses);
    m.def("readout_locals", &readout_locals);
    if (!add_gate_objects(m.ptr())) throw py::error_already_set();
}
