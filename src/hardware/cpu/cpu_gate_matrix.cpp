// Every one-angle gate has entries A + B cos(f t) + C sin(f t) with constant
// complex A, B, C whose parts are 0 or +-1, so an entry is the cosine or sine
// itself, bit for bit, and its derivative is f (C cos - B sin). The u3 gate,
// with three angles and products of phases, has its own formulas.
#include "hardware/cpu/cpu_gate_matrix.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "tensor/complex_scalar.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

struct Coefficient {
  int re, im;
};

struct AngleEntry {
  Coefficient a, b, c;
};

struct OneAngleGate {
  int dim;
  double frequency;
  std::vector<AngleEntry> entries;  // dim * dim, row-major
};

constexpr Coefficient k0{0, 0}, k1{1, 0}, kI{0, 1}, kMinusI{0, -1}, kMinus1{-1, 0};
constexpr AngleEntry kZero{k0, k0, k0}, kOne{k1, k0, k0}, kCos{k0, k1, k0};

AngleEntry sine_times(Coefficient c) { return {k0, k0, c}; }
AngleEntry phase(Coefficient sign) { return {k0, k1, sign}; }  // cos + sign sin

std::vector<AngleEntry> four_by_four(const std::map<int, AngleEntry>& placed) {
  std::vector<AngleEntry> entries(16, kZero);
  for (const auto& [position, entry] : placed) entries[static_cast<size_t>(position)] = entry;
  return entries;
}

const std::map<std::string, OneAngleGate>& one_angle_gates() {
  static const std::map<std::string, OneAngleGate> gates = [] {
    std::map<std::string, OneAngleGate> g;
    g["rx"] = {2, 0.5, {kCos, sine_times(kMinusI), sine_times(kMinusI), kCos}};
    g["ry"] = {2, 0.5, {kCos, sine_times(kMinus1), sine_times(k1), kCos}};
    g["rz"] = {2, 0.5, {phase(kMinusI), kZero, kZero, phase(kI)}};
    g["u1"] = {2, 1.0, {kOne, kZero, kZero, phase(kI)}};
    g["rxx"] = {4, 0.5, four_by_four({{0, kCos}, {5, kCos}, {10, kCos}, {15, kCos}, {3, sine_times(kMinusI)},
                                      {6, sine_times(kMinusI)}, {9, sine_times(kMinusI)}, {12, sine_times(kMinusI)}})};
    g["ryy"] = {4, 0.5, four_by_four({{0, kCos}, {5, kCos}, {10, kCos}, {15, kCos}, {3, sine_times(kI)},
                                      {12, sine_times(kI)}, {6, sine_times(kMinusI)}, {9, sine_times(kMinusI)}})};
    g["rzz"] = {4, 0.5, four_by_four({{0, phase(kMinusI)}, {15, phase(kMinusI)}, {5, phase(kI)}, {10, phase(kI)}})};
    g["rzx"] = {4, 0.5, four_by_four({{0, kCos}, {5, kCos}, {10, kCos}, {15, kCos}, {1, sine_times(kMinusI)},
                                      {4, sine_times(kMinusI)}, {11, sine_times(kI)}, {14, sine_times(kI)}})};
    g["cu1"] = {4, 1.0, four_by_four({{0, kOne}, {5, kOne}, {10, kOne}, {15, phase(kI)}})};
    g["cr"] = g["cu1"];
    g["iswap"] = {4, 1.0, four_by_four({{0, kOne}, {5, kCos}, {6, sine_times(kI)}, {9, sine_times(kI)},
                                        {10, kCos}, {15, kOne}})};
    return g;
  }();
  return gates;
}

template <typename R>
complex_scalar::complex<R> combine(const AngleEntry& e, R c, R s) {
  return {R(e.a.re) + R(e.b.re) * c + R(e.c.re) * s, R(e.a.im) + R(e.b.im) * c + R(e.c.im) * s};
}

template <typename R>
complex_scalar::complex<R> derivative(const AngleEntry& e, R c, R s, R f) {
  return {f * (R(e.c.re) * c - R(e.b.re) * s), f * (R(e.c.im) * c - R(e.b.im) * s)};
}

template <typename R>
complex_scalar::complex<R> unit_phase(R angle) {
  return {std::cos(angle), std::sin(angle)};
}

// u3(theta, phi, lam) = [[c, -s e^(i lam)], [s e^(i phi), c e^(i (phi + lam))]], c, s of theta / 2,
// and its derivatives in each angle.
template <typename R>
void u3_entries(const R* angles, complex_scalar::complex<R>* m, complex_scalar::complex<R>* dm) {
  using C = complex_scalar::complex<R>;
  const R half = angles[0] / R(2);
  const R c = std::cos(half), s = std::sin(half);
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
    const C d[12] = {C(-hs), C(-hc) * e_lam, C(hc) * e_phi, C(-hs) * e_both,
                     C(0), C(0), i * (C(s) * e_phi), i * (C(c) * e_both),
                     C(0), i * (C(-s) * e_lam), C(0), i * (C(c) * e_both)};
    for (int e = 0; e < 12; ++e) dm[e] = d[e];
  }
}

template <typename R>
void build(const std::string& kind, Tensor* params, Tensor* out) {
  using C = complex_scalar::complex<R>;
  const R* angles = static_cast<const R*>(params->getRawData());
  C* m = static_cast<C*>(out->getRawData());
  const int64_t rows = params->shape[0];
  if (kind == "u3") {
    for (int64_t b = 0; b < rows; ++b) u3_entries(angles + 3 * b, m + 4 * b, static_cast<C*>(nullptr));
    return;
  }
  const OneAngleGate& gate = one_angle_gates().at(kind);
  const int64_t dd = static_cast<int64_t>(gate.entries.size());
  for (int64_t b = 0; b < rows; ++b) {
    const R t = static_cast<R>(gate.frequency) * angles[b];
    const R c = std::cos(t), s = std::sin(t);
    for (int64_t e = 0; e < dd; ++e) m[b * dd + e] = combine(gate.entries[static_cast<size_t>(e)], c, s);
  }
}

// Re(conj(g) * d) summed over a matrix's entries.
template <typename R>
R contract(const complex_scalar::complex<R>* g, const complex_scalar::complex<R>* d, int64_t count) {
  R acc = 0;
  for (int64_t e = 0; e < count; ++e) acc += g[e].real * d[e].real + g[e].imag * d[e].imag;
  return acc;
}

template <typename R>
void build_grad(const std::string& kind, Tensor* params, Tensor* out_grad, Tensor* grad) {
  using C = complex_scalar::complex<R>;
  const R* angles = static_cast<const R*>(params->getRawData());
  const C* g = static_cast<const C*>(out_grad->getRawData());
  R* out = static_cast<R*>(grad->getRawData());
  const int64_t rows = params->shape[0];
  if (kind == "u3") {
    C dm[12];
    for (int64_t b = 0; b < rows; ++b) {
      u3_entries(angles + 3 * b, static_cast<C*>(nullptr), dm);
      for (int p = 0; p < 3; ++p) out[3 * b + p] = contract(g + 4 * b, dm + 4 * p, 4);
    }
    return;
  }
  const OneAngleGate& gate = one_angle_gates().at(kind);
  const int64_t dd = static_cast<int64_t>(gate.entries.size());
  const R f = static_cast<R>(gate.frequency);
  std::vector<C> dm(static_cast<size_t>(dd));
  for (int64_t b = 0; b < rows; ++b) {
    const R t = f * angles[b];
    const R c = std::cos(t), s = std::sin(t);
    for (int64_t e = 0; e < dd; ++e) dm[static_cast<size_t>(e)] = derivative(gate.entries[static_cast<size_t>(e)], c, s, f);
    out[b] = contract(g + b * dd, dm.data(), dd);
  }
}

template <typename F>
void dispatch_angles(int64_t dtype, F&& f) {
  if (dtype == kelto::kFloat32) {
    f(float{});
  } else if (dtype == kelto::kFloat64) {
    f(double{});
  } else {
    kelto::ErrorMsg("gate angles must be float32 or float64");
  }
}

}  // namespace

bool cpu_angle_gate_shape(const std::string& kind, int* dim, int* angles) {
  if (kind == "u3") {
    *dim = 2;
    *angles = 3;
    return true;
  }
  const auto& gates = one_angle_gates();
  const auto found = gates.find(kind);
  if (found == gates.end()) return false;
  *dim = found->second.dim;
  *angles = 1;
  return true;
}

void cpu_angle_gate_matrices_templates(const std::string& kind, Tensor* params, Tensor* out) {
  dispatch_angles(params->dtype, [&](auto tag) { build<decltype(tag)>(kind, params, out); });
}

void cpu_angle_gate_matrices_grad_templates(const std::string& kind, Tensor* params, Tensor* out_grad, Tensor* grad) {
  dispatch_angles(params->dtype, [&](auto tag) { build_grad<decltype(tag)>(kind, params, out_grad, grad); });
}
