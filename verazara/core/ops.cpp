/*
 * Turns an integer stream and a double stream into validated operations on local qubit numbers,
 * and builds the complex matrices of gates. The decoder walks both streams with separate cursors
 * and checks each record's counts against the shape of its op code. The resulting operations are
 * views: targets point into the Program's own storage and parameters into the caller's doubles, so
 * both must outlive them. Matrix building does not depend on decoding and needs just a code, its
 * parameters and a dagger flag. Phases at quarter turns come from a table, so those entries carry
 * no rounding residue.
 */
#include "ops.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace simcore {

namespace {

// Indexed directly by op code, so the order must follow the OpCode enum; a code added there needs
// its name at the same position here.
const char* const kOpNames[OP_COUNT] = {
    "H", "X", "Y", "Z", "S", "T", "RX", "RY", "RZ", "U1", "U2", "U3",
    "CNOT", "CZ", "SWAP", "RXX", "HOUSEHOLDER", "MEASURE", "RESET", "NOISE"};

const char* const kChannelNames[CH_COUNT] = {
    "BITFLIP_KRAUS_OPERATOR", "DEPHASING_KRAUS_OPERATOR", "DEPOLARIZING_KRAUS_OPERATOR",
    "DAMPING_KRAUS_OPERATOR"};

// Number of targets and parameters for fixed-shape ops; -1 means "given by the record".
struct Shape { int targets; int params; };

// Throws for an unknown code, so a caller may ask for the shape before checking the code itself.
// The two targets of CNOT and CZ include the controlling qubit; the record's separate control list
// adds further ones.
Shape op_shape(int code) {
    switch (code) {
        case OP_H: case OP_X: case OP_Y: case OP_Z: case OP_S: case OP_T: return {1, 0};
        case OP_RX: case OP_RY: case OP_RZ: case OP_U1: return {1, 1};
        case OP_U2: return {1, 2};
        case OP_U3: return {1, 3};
        case OP_CNOT: case OP_CZ: case OP_SWAP: return {2, 0};
        case OP_RXX: return {2, 1};
        case OP_HOUSEHOLDER: return {-1, -1};
        case OP_MEASURE: case OP_RESET: return {1, 0};
        case OP_NOISE: return {1, 1};
        default: throw std::invalid_argument("unknown op code " + std::to_string(code));
    }
}

// Tests exact equality, not closeness: the nearest multiple of the double M_PI / 2 must reproduce
// x. M_PI gives k = 2 and passes; 3.14 also rounds to k = 2 but differs from 2 * quarter. The
// bound of 2^20 keeps the later conversion of k to an integer in range, and NaN or infinity fails
// it.
bool is_quarter_turn(double x) {
    const double quarter = M_PI / 2.0;
    const double k = std::nearbyint(x / quarter);
    return std::fabs(k) < 1048576.0 && k * quarter == x;
}

// e^{ix}, exact at the multiples of pi/2 that angles such as U2(0, pi) use,
// so that U2(0, pi) equals H to the last bit.
cplx phase(double x) {
    if (is_quarter_turn(x)) {
        static const cplx kPowers[4] = {cplx(1, 0), cplx(0, 1), cplx(-1, 0), cplx(0, -1)};
        // Masking with 3 reduces the count modulo 4 for negative values too: x = -pi/2 gives k =
        // -1, and -1 & 3 is 3, which selects -i.
        return kPowers[static_cast<int64_t>(std::nearbyint(x / (M_PI / 2.0))) & 3];
    }
    return std::polar(1.0, x);
}

// phase(-x) and phase(x) with one cosine and sine: off the quarter turns the
// first is the conjugate of the second bit for bit (the C library's cosine is
// even and its sine odd).
std::pair<cplx, cplx> opposite_phases(double x) {
    // Both phases come from the table here, because conjugating its entry 1 would give an
    // imaginary part of -0.0 where the table holds +0.0.
    if (is_quarter_turn(x)) return {phase(-x), phase(x)};
    const cplx up = std::polar(1.0, x);
    return {std::conj(up), up};
}

// The first column of the result equals the target when the target has unit length. For target (0,
// 1), v is (1, -1) and v^T v is 2, which gives the rows (0, 1) and (1, 0).
std::vector<cplx> householder_matrix(const double* target, int len) {
    // U = I - 2 v v^T / (v^T v), v = e0 - target; identity when target == e0.
    std::vector<double> v(target, target + len);
    for (double& x : v) x = -x;
    v[0] += 1.0;
    double vv = 0.0;
    for (double x : v) vv += x * x;
    std::vector<cplx> m(static_cast<size_t>(len) * len, cplx(0.0, 0.0));
    for (int i = 0; i < len; ++i) {
        for (int j = 0; j < len; ++j) {
            double value = (i == j) ? 1.0 : 0.0;
            // With v = 0 the division would produce NaN, so the subtraction is skipped.
            if (vv > 0.0) value -= 2.0 * v[i] * v[j] / vv;
            m[static_cast<size_t>(i) * len + j] = value;
        }
    }
    return m;
}

}  // namespace

const char* op_name(int code) { return (code >= 0 && code < OP_COUNT) ? kOpNames[code] : "?"; }
const char* channel_name(int kind) { return (kind >= 0 && kind < CH_COUNT) ? kChannelNames[kind] : "?"; }

// Relies on the enum listing the gates contiguously from OP_H to OP_HOUSEHOLDER, with measurement,
// reset and noise after them.
bool is_gate(int code) { return code >= OP_H && code <= OP_HOUSEHOLDER; }

// Local qubit numbers are positions in the address list: addresses {3, 7} make address 7 local
// qubit 1. Moving the returned Program keeps its target pointers valid, whereas the operations in
// a copy would still point into the source's storage.
Program decode_program(const std::vector<int64_t>& ints, const std::vector<double>& reals,
                       const std::vector<int64_t>& addresses) {
    std::vector<int> local_of;
    if (!addresses.empty())  // sized once: the largest address comes last
        local_of.reserve(static_cast<size_t>(std::clamp<int64_t>(addresses.back(), 0, 1 << 24)) + 1);
    for (size_t i = 0; i < addresses.size(); ++i) {
        const int64_t addr = addresses[i];
        // Strict ascent also rules out duplicates, and the cap of 2^24 bounds the size of the
        // lookup table.
        if (addr < 0 || addr > (int64_t(1) << 24) || (i > 0 && addr <= addresses[i - 1]))
            throw std::invalid_argument("simulated addresses must ascend");
        // Growing to addr + 1 fills the gap since the previous address with -1, the mark of an
        // address that is not simulated.
        local_of.resize(static_cast<size_t>(addr) + 1, -1);
        local_of[static_cast<size_t>(addr)] = static_cast<int>(i);
    }
    const auto to_local = [&](int64_t addr) {
        if (addr < 0 || static_cast<size_t>(addr) >= local_of.size() || local_of[static_cast<size_t>(addr)] < 0)
            throw std::invalid_argument("qubit address is not simulated");
        return local_of[static_cast<size_t>(addr)];
    };
    Program program;
    std::vector<Op>& ops = program.ops;
    // Targets are kept as offsets while decoding, because a wide reflection can push the storage
    // past its reserved size; the reallocation would leave pointers taken earlier dangling.
    std::vector<size_t> target_offsets;
    size_t pos = 0, dpos = 0;
    const size_t n = ints.size();
    const size_t most_ops = n / 6 + 1;  // every record holds at least six integers
    ops.reserve(most_ops);
    target_offsets.reserve(most_ops);
    program.target_storage.reserve(2 * most_ops);
    while (pos < n) {
        if (pos + 5 > n) throw std::invalid_argument("truncated op record");
        Op op;
        op.code = static_cast<int>(ints[pos]);
        op.arg = ints[pos + 1];
        const int64_t nt = ints[pos + 2], nc = ints[pos + 3], np = ints[pos + 4];
        pos += 5;
        const Shape shape = op_shape(op.code);
        // Together with the next two checks this bounds the counts before they enter the
        // truncation sums: np ends up at most 3 for a fixed shape and at most 2^30 for a
        // reflection.
        if (nt < 1 || nt > 62 || nc < 0 || nc > 62 || np < 0)
            throw std::invalid_argument("bad operand counts for " + std::string(op_name(op.code)));
        if ((shape.targets >= 0 && nt != shape.targets) || (shape.params >= 0 && np != shape.params))
            throw std::invalid_argument("bad operand counts for " + std::string(op_name(op.code)));
        // The limit of 30 is tested before the shift and keeps np within the int that later stores
        // it.
        if (op.code == OP_HOUSEHOLDER && (nt > 30 || np != (int64_t(1) << nt)))
            throw std::invalid_argument("reflection vector length must be 2^targets");
        if (pos + nt + nc > n || dpos + np > reals.size())
            throw std::invalid_argument("truncated op record");
        uint64_t target_mask = 0;
        target_offsets.push_back(program.target_storage.size());
        op.ntargets = static_cast<int>(nt);
        for (int64_t k = 0; k < nt; ++k) {
            const int q = to_local(ints[pos++]);
            const uint64_t bit = uint64_t(1) << q;
            if (target_mask & bit) {
                throw std::invalid_argument(std::string(nt == 2 ? "two-qubit gate " : "gate ") +
                                            op_name(op.code) + " acts on one qubit");
            }
            target_mask |= bit;
            program.target_storage.push_back(q);
        }
        op.control_mask = 0;
        for (int64_t k = 0; k < nc; ++k) {
            const uint64_t bit = uint64_t(1) << to_local(ints[pos++]);
            if ((target_mask | op.control_mask) & bit)
                throw std::invalid_argument(std::string("controls of gate ") + op_name(op.code) +
                                            " overlap its targets or repeat");
            op.control_mask |= bit;
        }
        if (!is_gate(op.code) && nc != 0)
            throw std::invalid_argument(std::string(op_name(op.code)) + " cannot be controlled");
        if (op.code == OP_NOISE && (op.arg < 0 || op.arg >= CH_COUNT))
            throw std::invalid_argument("unknown noise channel");
        op.params = reals.data() + dpos;
        op.nparams = static_cast<int>(np);
        dpos += static_cast<size_t>(np);
        ops.push_back(std::move(op));
    }
    // Leftover doubles mean that the two streams disagree about the parameter counts, so the whole
    // program is refused.
    if (dpos != reals.size()) throw std::invalid_argument("unused op parameters");
    // The storage has stopped growing, so pointers into it can now be taken.
    for (size_t k = 0; k < ops.size(); ++k) ops[k].targets = program.target_storage.data() + target_offsets[k];
    return program;
}

// The switch writes the plain matrix and one shared step at the end takes the adjoint. A
// reflection passes the gate test but ends in the default case, as its size depends on its
// parameters. Only the first dim * dim entries of m belong to the result.
SmallMatrix small_gate_matrix(int code, const double* p, int nparams, bool dagger) {
    const Shape shape = op_shape(code);
    if (!is_gate(code) || (shape.params >= 0 && nparams != shape.params))
        throw std::invalid_argument("bad gate for a matrix");
    const cplx i1(0.0, 1.0);
    const double r2 = 1.0 / std::sqrt(2.0);
    SmallMatrix out;
    cplx* m = out.m;
    int dim = 2;
    // Copies as many values as the list holds, so a case with sixteen entries must also set dim to
    // 4.
    const auto set = [&](std::initializer_list<cplx> values) { std::copy(values.begin(), values.end(), m); };
    switch (code) {
        case OP_H: set({r2, r2, r2, -r2}); break;
        case OP_X: set({0.0, 1.0, 1.0, 0.0}); break;
        case OP_Y: set({0.0, -i1, i1, 0.0}); break;
        case OP_Z: set({1.0, 0.0, 0.0, -1.0}); break;
        case OP_S: set({1.0, 0.0, 0.0, i1}); break;
        case OP_T: set({1.0, 0.0, 0.0, phase(M_PI / 4.0)}); break;
        case OP_RX: {
            const double c = std::cos(p[0] / 2.0), s = std::sin(p[0] / 2.0);
            set({c, -i1 * s, -i1 * s, c});
            break;
        }
        case OP_RY: {
            const double c = std::cos(p[0] / 2.0), s = std::sin(p[0] / 2.0);
            set({c, -s, s, c});
            break;
        }
        case OP_RZ: {
            const auto [down, up] = opposite_phases(p[0] / 2.0);  // -p[0] / 2.0 is -(p[0] / 2.0) exactly
            set({down, 0.0, 0.0, up});
            break;
        }
        case OP_U1: set({1.0, 0.0, 0.0, phase(p[0])}); break;
        case OP_U2: {
            // For phi = 0 and lam = pi the three phases are exactly -1, 1 and -1, which gives r2,
            // r2, r2, -r2.
            const double phi = p[0], lam = p[1];
            set({r2, -r2 * phase(lam), r2 * phase(phi), r2 * phase(phi + lam)});
            break;
        }
        case OP_U3: {
            const double c = std::cos(p[0] / 2.0), s = std::sin(p[0] / 2.0);
            const double phi = p[1], lam = p[2];
            set({c, -s * phase(lam), s * phase(phi), c * phase(phi + lam)});
            break;
        }
        case OP_CNOT:  // index = control + 2 * target
            // The control is the low bit, so the odd indices 1 and 3 trade places while 0 and 2
            // stay.
            dim = 4;
            set({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0});
            break;
        case OP_CZ:
            dim = 4;
            set({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1});
            break;
        case OP_SWAP:
            dim = 4;
            set({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
            break;
        case OP_RXX: {
            dim = 4;
            // XX flips both bits, so index k couples only with 3 - k: the cosine fills the
            // diagonal and -i times the sine the anti-diagonal.
            const cplx c = std::cos(p[0] / 2.0), s = -i1 * std::sin(p[0] / 2.0);
            set({c, 0, 0, s, 0, c, s, 0, 0, s, c, 0, s, 0, 0, c});
            break;
        }
        default:
            throw std::invalid_argument("gate has no small matrix");
    }
    out.dim = dim;
    if (dagger) {
        for (int r = 0; r < dim; ++r)
            for (int c = r; c < dim; ++c) {
                // The upper entry is saved because the next line overwrites it. On the diagonal
                // both writes store the same conjugate of the old value, so it is conjugated once,
                // not twice.
                const cplx upper = m[r * dim + c];
                m[r * dim + c] = std::conj(m[c * dim + r]);
                m[c * dim + r] = std::conj(upper);
            }
    }
    return out;
}

std::vector<cplx> gate_matrix(int code, const double* p, int nparams, bool dagger) {
    if (code == OP_HOUSEHOLDER) {
        // A power of two shares no bit with its predecessor: 4 & 3 is 0, but 6 & 5 is 4. Zero
        // would pass that test, hence the separate lower bound.
        if (nparams < 1 || (nparams & (nparams - 1)) != 0)
            throw std::invalid_argument("reflection vector length must be a power of two");
        return householder_matrix(p, nparams);  // real symmetric: its own inverse
    }
    const SmallMatrix small = small_gate_matrix(code, p, nparams, dagger);
    return std::vector<cplx>(small.m, small.m + small.dim * small.dim);
}

}  // namespace simcore
