#pragma once
// The parameterised gates' matrices from real angles, and the gradient of the
// angles from the gradient of the matrices, one row of angles at a time: one
// plain table and one set of formulas that the host loops and the GPU kernels
// both call, so both devices give the same bits.
//
// Every one-angle gate has entries A + B cos(f t) + C sin(f t) with constant
// complex A, B, C whose parts are 0 or +-1, so an entry is the cosine or sine
// itself, bit for bit, and its derivative is f (C cos - B sin). The u3 gate,
// with three angles and products of phases, has its own formulas.
#include <cstdint>
#include <string>

#include "hardware/elementwise/element_functions.h"
#include "tensor/complex_scalar.h"
#include "utils/host_device.h"

namespace kelto {
namespace element {

struct AngleCoefficient {
  int re, im;
};

struct AngleEntry {
  AngleCoefficient a, b, c;
};

constexpr int kMaxAngleGateEntries = 16;

// A gate's builder, small and plain so a kernel takes it by value. `angles` is
// 1 for the table's entries and 3 for u3 (whose frequency and entries stay unused).
struct AngleGate {
  int dim;
  int angles;
  double frequency;
  AngleEntry entries[kMaxAngleGateEntries];  // dim * dim, row-major
};

namespace angle_table {

constexpr AngleCoefficient k0{0, 0}, k1{1, 0}, kI{0, 1}, kMinusI{0, -1}, kMinus1{-1, 0};
constexpr AngleEntry kZero{k0, k0, k0}, kOne{k1, k0, k0}, kCos{k0, k1, k0};
constexpr AngleEntry sine_times(AngleCoefficient c) { return {k0, k0, c}; }
constexpr AngleEntry phase(AngleCoefficient sign) { return {k0, k1, sign}; }  // cos + sign sin

constexpr AngleEntry kMinusISin = sine_times(kMinusI), kISin = sine_times(kI);

struct NamedAngleGate {
  const char* kind;
  AngleGate gate;
};

constexpr AngleGate kCu1{4, 1, 1.0, {kOne, kZero, kZero, kZero,
                                     kZero, kOne, kZero, kZero,
                                     kZero, kZero, kOne, kZero,
                                     kZero, kZero, kZero, phase(kI)}};

constexpr NamedAngleGate kGates[] = {
    {"rx", {2, 1, 0.5, {kCos, kMinusISin, kMinusISin, kCos}}},
    {"ry", {2, 1, 0.5, {kCos, sine_times(kMinus1), sine_times(k1), kCos}}},
    {"rz", {2, 1, 0.5, {phase(kMinusI), kZero, kZero, phase(kI)}}},
    {"u1", {2, 1, 1.0, {kOne, kZero, kZero, phase(kI)}}},
    {"rxx", {4, 1, 0.5, {kCos, kZero, kZero, kMinusISin,
                         kZero, kCos, kMinusISin, kZero,
                         kZero, kMinusISin, kCos, kZero,
                         kMinusISin, kZero, kZero, kCos}}},
    {"ryy", {4, 1, 0.5, {kCos, kZero, kZero, kISin,
                         kZero, kCos, kMinusISin, kZero,
                         kZero, kMinusISin, kCos, kZero,
                         kISin, kZero, kZero, kCos}}},
    {"rzz", {4, 1, 0.5, {phase(kMinusI), kZero, kZero, kZero,
                         kZero, phase(kI), kZero, kZero,
                         kZero, kZero, phase(kI), kZero,
                         kZero, kZero, kZero, phase(kMinusI)}}},
    {"rzx", {4, 1, 0.5, {kCos, kMinusISin, kZero, kZero,
                         kMinusISin, kCos, kZero, kZero,
                         kZero, kZero, kCos, kISin,
                         kZero, kZero, kISin, kCos}}},
    {"cu1", kCu1},
    {"cr", kCu1},
    {"iswap", {4, 1, 1.0, {kOne, kZero, kZero, kZero,
                           kZero, kCos, kISin, kZero,
                           kZero, kISin, kCos, kZero,
                           kZero, kZero, kZero, kOne}}},
    {"u3", {2, 3, 0.0, {}}},
};

}  // namespace angle_table

// The builder of gate `kind`; false for a kind without one. Host code only.
inline bool find_angle_gate(const std::string& kind, AngleGate* gate) {
  for (const auto& named : angle_table::kGates) {
    if (kind == named.kind) {
      *gate = named.gate;
      return true;
    }
  }
  return false;
}

// The refusal of angles outside float32 and float64, for both devices' kernels.
constexpr const char* kAngleDtypeRefusal = "gate angles must be float32 or float64";

template <typename R>
KELTO_HOST_DEVICE complex_scalar::complex<R> angle_entry_value(const AngleEntry& e, R c, R s) {
  return {R(e.a.re) + R(e.b.re) * c + R(e.c.re) * s, R(e.a.im) + R(e.b.im) * c + R(e.c.im) * s};
}

template <typename R>
KELTO_HOST_DEVICE complex_scalar::complex<R> angle_entry_derivative(const AngleEntry& e, R c, R s, R f) {
  return {f * (R(e.c.re) * c - R(e.b.re) * s), f * (R(e.c.im) * c - R(e.b.im) * s)};
}

template <typename R>
KELTO_HOST_DEVICE complex_scalar::complex<R> unit_phase(R angle) {
  return {cos(angle), sin(angle)};
}

// u3(theta, phi, lam) = [[c, -s e^(i lam)], [s e^(i phi), c e^(i (phi + lam))]], c, s of theta / 2;
// m gets the matrix, dm (if not null) its derivatives in each angle, 4 entries per angle.
template <typename R>
KELTO_HOST_DEVICE void u3_entries(const R* angles, complex_scalar::complex<R>* m, complex_scalar::complex<R>* dm) {
  using C = complex_scalar::complex<R>;
  const R half = angles[0] / R(2);
  const R c = cos(half), s = sin(half);
  const C e_phi = unit_phase(angles[1]), e_lam = unit_phase(angles[2]), e_both = unit_phase(angles[1] + angles[2]);
  const C i(R(0), R(1));
  if (m) {
    m[0] = C(c);
    m[1] = C(-s) * e_lam;
    m[2] = C(s) * e_phi;
    m[3] = C(c) * e_both;
  }
  if (dm) {
    const R hs = s / R(2), hc = c / R(2);
    dm[0] = C(-hs);
    dm[1] = C(-hc) * e_lam;
    dm[2] = C(hc) * e_phi;
    dm[3] = C(-hs) * e_both;
    dm[4] = C(0);
    dm[5] = C(0);
    dm[6] = i * (C(s) * e_phi);
    dm[7] = i * (C(c) * e_both);
    dm[8] = C(0);
    dm[9] = i * (C(-s) * e_lam);
    dm[10] = C(0);
    dm[11] = i * (C(c) * e_both);
  }
}

// The [dim, dim] matrix m of one row of angles.
template <typename R>
KELTO_HOST_DEVICE void angle_gate_matrix(const AngleGate& gate, const R* angles, complex_scalar::complex<R>* m) {
  if (gate.angles == 3) {
    u3_entries(angles, m, static_cast<complex_scalar::complex<R>*>(nullptr));
    return;
  }
  const R t = static_cast<R>(gate.frequency) * angles[0];
  const R c = cos(t), s = sin(t);
  for (int e = 0; e < gate.dim * gate.dim; ++e) m[e] = angle_entry_value(gate.entries[e], c, s);
}

// Re(conj(g) * d) summed over a matrix's entries in order.
template <typename R>
KELTO_HOST_DEVICE R angle_contract(const complex_scalar::complex<R>* g, const complex_scalar::complex<R>* d,
                                   int count) {
  R acc = 0;
  for (int e = 0; e < count; ++e) acc += g[e].real * d[e].real + g[e].imag * d[e].imag;
  return acc;
}

// grad[p] = sum over entries of Re(conj(g) * dM / dangle p) for one row of angles and
// the gradient g of its matrix.
template <typename R>
KELTO_HOST_DEVICE void angle_gate_angle_grad(const AngleGate& gate, const R* angles,
                                             const complex_scalar::complex<R>* g, R* grad) {
  using C = complex_scalar::complex<R>;
  if (gate.angles == 3) {
    C dm[12];
    u3_entries(angles, static_cast<C*>(nullptr), dm);
    for (int p = 0; p < 3; ++p) grad[p] = angle_contract(g, dm + 4 * p, 4);
    return;
  }
  const R f = static_cast<R>(gate.frequency);
  const R t = f * angles[0];
  const R c = cos(t), s = sin(t);
  C dm[kMaxAngleGateEntries];
  const int dd = gate.dim * gate.dim;
  for (int e = 0; e < dd; ++e) dm[e] = angle_entry_derivative(gate.entries[e], c, s, f);
  grad[0] = angle_contract(g, dm, dd);
}

}  // namespace element
}  // namespace kelto
