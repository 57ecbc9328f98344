// Compact program form handed over from Python: one integer stream and one
// double stream, decoded once per run into a vector of Op views.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace simcore {

using cplx = std::complex<double>;

enum OpCode : int {
    OP_H, OP_X, OP_Y, OP_Z, OP_S, OP_T,
    OP_RX, OP_RY, OP_RZ, OP_U1, OP_U2, OP_U3,
    OP_CNOT, OP_CZ, OP_SWAP, OP_RXX,
    OP_HOUSEHOLDER,  // reflection mapping |0..0> to the target vector in params
    OP_MEASURE,      // arg = classical bit index
    OP_RESET,
    OP_NOISE,        // arg = channel kind, params = {p}
    OP_COUNT
};

enum Channel : int { CH_BITFLIP, CH_DEPHASING, CH_DEPOLARIZING, CH_DAMPING, CH_COUNT };

const char* op_name(int code);
const char* channel_name(int kind);

// Integer record per op: code, arg, nt, nc, np, then nt targets and nc controls.
// `arg` is the dagger flag for gates.
struct Op {
    int code;
    int64_t arg;
    const int* targets;  // points into Program::target_storage
    int ntargets;
    uint64_t control_mask;
    const double* params;
    int nparams;
};

struct Program {
    std::vector<Op> ops;
    std::vector<int> target_storage;
};

// Decodes and validates a program whose records name machine addresses;
// `addresses` lists the simulated ones in ascending order, and address
// addresses[i] becomes local qubit i. Throws std::invalid_argument for a
// malformed record or overlapping operands.
Program decode_program(const std::vector<int64_t>& ints, const std::vector<double>& reals,
                       const std::vector<int64_t>& addresses);

bool is_gate(int code);

// Row-major matrix of a one- or two-target gate, dagger applied; `dim` is 2
// or 4. For two-target gates the first operand is the less significant bit
// of the index.
struct SmallMatrix {
    cplx m[16];
    int dim;
};
SmallMatrix small_gate_matrix(int code, const double* params, int nparams, bool dagger);

// Any gate's matrix, the reflection (2^k square) included.
std::vector<cplx> gate_matrix(int code, const double* params, int nparams, bool dagger);

}  // namespace simcore
