/*
 * Turns 64-bit engine outputs into uniform, normal and thresholded values for host buffers and
 * scalars, and keeps a lockable seed, offset and engine record. The free functions that draw get a
 * new engine from GetCPURandomEngine, seeded from global_seed, so with a nonzero seed a repeated
 * call restarts the same sequence. The raw outputs pass through canonical into [0, 1), then
 * through uniform_in or PolarNormal, and for_each_part_pass walks real and complex buffers with
 * one typed lambda. Generator instances do not read global_seed: they own a host engine and a
 * mutex that guards their fields. fast_randn draws nothing after its first call and steps through
 * a table instead.
 */
#include "memory/random.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tensor/complex_scalar.h"
#include "tensor/device_codes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

uint32_t global_seed = 0;

void set_random_seed(uint32_t seed) { global_seed = seed; }
uint32_t get_random_seed() { return global_seed; }

namespace kelto {
namespace generator {
namespace {

std::mutex mu_;

}  // namespace

uint64_t GetRandomSeed() {
  std::random_device device("default");
  // Widened to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined.
  const uint64_t d1 = device();
  const uint64_t d2 = device();
  // The mask keeps the low 21 bits of d1 and the whole of d2. With d1 = 2^21 and d2 = 7 the sum is
  // 2^53 + 7, which the mask reduces to 7.
  return ((d1 << 32) + d2) & ((uint64_t{1} << 53) - 1);
}

std::shared_ptr<Engine> GetCPURandomEngine(uint64_t seed) {
  auto engine = std::make_shared<Engine>();
  if (seed == 0) seed = GetRandomSeed();
  std::lock_guard<std::mutex> lock(mu_);
  engine->seed(seed);
  return engine;
}

Generator::Generator(int64_t device_index, uint64_t seed)
    : device_index_(device_index),
      current_seed_(seed),
      cpu_engine_(std::make_shared<Engine>(static_cast<uint32_t>(seed))) {
  // The copy is made in the body because engine_ is declared before cpu_engine_, so it is
  // initialised while cpu_engine_ does not exist yet.
  engine_ = *cpu_engine_;
}

// Reserves the offsets from the returned one up to n further on. With offset_ at 10 and n = 4 the
// caller gets 10 and the next caller gets 14. Reading and adding under one lock keeps two threads
// from receiving overlapping ranges, and pairs the offset with the seed it belongs to.
std::pair<uint64_t, uint64_t> Generator::IncrementOffset(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t before = offset_;
  offset_ += n;
  return {current_seed_, before};
}

GeneratorState Generator::GetState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {device_index_, current_seed_, offset_, engine_};
}

void Generator::SetState(const GeneratorState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_index_ = state.device_index_;
  current_seed_ = state.current_seed_;
  offset_ = state.offset_;
  engine_ = state.engine_;
  // A new engine object replaces the old one, so a caller still holding a pointer from
  // GetCPUEngine keeps the previous engine and its position.
  cpu_engine_ = std::make_shared<Engine>(state.engine_);
}

uint64_t Generator::GetCurrentSeed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_seed_;
}

// Restarts the offsets at 0 and reseeds the host engine in place, so holders of its pointer see
// the new sequence. The engine takes the low 32 bits of the seed, as in the constructor, while
// current_seed_ keeps the full value.
void Generator::SetCurrentSeed(uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_seed_ = seed;
  offset_ = 0;
  cpu_engine_->seed(static_cast<uint32_t>(seed));
}

// Returns the full seed. Passing it to SetCurrentSeed later restarts the same host sequence, since
// both reduce it to 32 bits in the same way.
uint64_t Generator::Seed() {
  std::lock_guard<std::mutex> lock(mutex_);
  current_seed_ = GetRandomSeed();
  cpu_engine_->seed(static_cast<uint32_t>(current_seed_));
  return current_seed_;
}

uint64_t Generator::Random64() {
  std::lock_guard<std::mutex> lock(mutex_);
  return (*cpu_engine_)();
}

// The mutex covers the pointer only. Draws made through the returned engine run outside the lock
// that Random64 takes.
std::shared_ptr<Engine> Generator::GetCPUEngine() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cpu_engine_;
}

// The engine must not be null: Random64, Seed and SetCurrentSeed dereference it without a test.
void Generator::SetCPUEngine(std::shared_ptr<Engine> engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  cpu_engine_ = std::move(engine);
}

}  // namespace generator
}  // namespace kelto

namespace {

using kelto::generator::Engine;

// One 64-bit output scaled into [0, 1) in precision P.
template <typename P>
P canonical(Engine& engine) {
  // A float holds 24 significant bits, so outputs close to 2^64 round up to 2^64 and scale to
  // exactly 1. The clamp then returns the largest value below 1, which keeps the range half open.
  const P u = static_cast<P>(engine()) * static_cast<P>(0x1p-64);
  return u >= P(1) ? std::nextafter(P(1), P(0)) : u;
}

template <typename P>
P uniform_in(Engine& engine, P low, P high) {
  // Maps u = 0.25 with low 2 and high 6 to 3. Equal bounds give back low.
  return (high - low) * canonical<P>(engine) + low;
}

// Marsaglia's polar method with one cached value.
template <typename P>
struct PolarNormal {
  bool cached = false;
  P saved = 0;
  P operator()(Engine& engine, P mean, P std) {
    P value;
    if (cached) {
      cached = false;
      value = saved;
    } else {
      P a, b, r;
      do {
        a = P(2) * canonical<P>(engine) - P(1);
        b = P(2) * canonical<P>(engine) - P(1);
        // Points outside the unit circle are rejected to keep the direction uniform, and the
        // origin because the logarithm and the division below need r above 0. For a = 0.5 and b =
        // -0.5, r is 0.5 and m is 1.665, so -0.833 is returned and 0.833 saved.
        r = a * a + b * b;
      } while (r > P(1) || r == P(0));
      const P m = std::sqrt(P(-2) * std::log(r) / r);
      saved = a * m;
      cached = true;
      value = b * m;
    }
    // The saved value is kept in standard form and scaled here, so the second value of a pair
    // takes the mean and std of the call that uses it.
    return value * std + mean;
  }
};

// Calls f(P*, stride 1 or 2, count) for the n reals of a real buffer, or the
// real parts then the imaginary parts of a complex one; false for other dtypes.
template <typename F>
bool for_each_part_pass(void* data, int64_t dtype, int64_t n, F&& f) {
  // The cases pass float* or double*, so f has to be generic and take its precision from the
  // pointer type.
  switch (dtype) {
    case kelto::kFloat32: f(static_cast<float*>(data), 1, n); return true;
    case kelto::kFloat64: f(static_cast<double*>(data), 1, n); return true;
    case kelto::kComplex64:
      f(static_cast<float*>(data), 2, n);
      // Complex elements are stored as real and imaginary neighbours: for n = 2 the first pass
      // touches slots 0 and 2, this one slots 1 and 3.
      f(static_cast<float*>(data) + 1, 2, n);
      return true;
    case kelto::kComplex128:
      f(static_cast<double*>(data), 2, n);
      f(static_cast<double*>(data) + 1, 2, n);
      return true;
    default: return false;
  }
}

void fill_uniform(void* data, int64_t dtype, int64_t n, float low, float high, Engine& engine) {
  for_each_part_pass(data, dtype, n, [&](auto* p, int stride, int64_t count) {
    using P = std::remove_pointer_t<decltype(p)>;
    for (int64_t i = 0; i < count; ++i) p[i * stride] = uniform_in<P>(engine, P(low), P(high));
  });
}

}  // namespace

void cpu_uniform_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float low, float high,
                                float scale) {
  const int64_t dtype = options->dtype, n = options->numel;
  if (!kelto::is_floating_or_complex_dtype(dtype)) kelto::ErrorMsg("cpu_uniform_templates_impl not support dtype\n");
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  if (!kelto::is_complex_dtype(dtype)) {
    fill_uniform(data, dtype, n, low, high, *engine);
    // The stride is ignored here because it is 1 for the real dtypes that reach this branch.
    for_each_part_pass(data, dtype, n, [&](auto* p, int, int64_t count) {
      using P = std::remove_pointer_t<decltype(p)>;
      for (int64_t i = 0; i < count; ++i) p[i] = p[i] * P(scale);
    });
    return;
  }
  // Scales while drawing: with low -1, high 1 and scale 3, a canonical value of 0.75 becomes 0.5
  // and is stored as 1.5.
  for_each_part_pass(data, dtype, n, [&](auto* p, int stride, int64_t count) {
    using P = std::remove_pointer_t<decltype(p)>;
    for (int64_t i = 0; i < count; ++i) p[i * stride] = uniform_in<P>(*engine, P(low), P(high)) * P(scale);
  });
}

void binary_dtype_cpu_impl(void* data, std::shared_ptr<TensorToptions>& options, float low, float high, float scale,
                           float threshold) {
  const int64_t dtype = options->dtype, n = options->numel;
  if (!kelto::is_floating_or_complex_dtype(dtype))
    kelto::ErrorMsg("binary_dtype_cpu_impl only support Complex or float\n");
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  fill_uniform(data, dtype, n, low, high, *engine);
  auto real_pass = [&](auto* p) {
    using P = std::remove_pointer_t<decltype(p)>;
    // The comparison includes equality. With threshold 0.5 and scale 2, a sample of 0.3 becomes
    // 0.6 and stores 1, while 0.2 becomes 0.4 and stores 0.
    for (int64_t i = 0; i < n; ++i) p[i] = P(threshold) <= p[i] * P(scale) ? P(1) : P(0);
  };
  auto complex_pass = [&](auto* p) {
    using P = std::remove_pointer_t<decltype(p)>;
    const P t = P(threshold), s = P(scale);
    for (int64_t i = 0; i < n; ++i) {
      // Both parts are read before either is overwritten, since both results need both. The two
      // sums are the parts of (re + im i)(s + s i): re = 0.8, im = 0.2, s = 1 and t = 0.7 give 0.6
      // and 1.0, stored as 0 and 1.
      const P re = p[2 * i], im = p[2 * i + 1];
      p[2 * i] = t <= re * s - im * s ? P(1) : P(0);
      p[2 * i + 1] = t <= re * s + im * s ? P(1) : P(0);
    }
  };
  if (dtype == kelto::kFloat32) real_pass(static_cast<float*>(data));
  if (dtype == kelto::kFloat64) real_pass(static_cast<double*>(data));
  if (dtype == kelto::kComplex64) complex_pass(static_cast<float*>(data));
  if (dtype == kelto::kComplex128) complex_pass(static_cast<double*>(data));
}

void cpu_randn_templates_impl(void* data, std::shared_ptr<TensorToptions> options, float mean, float std) {
  const int64_t dtype = options->dtype, n = options->numel;
  if (!kelto::is_floating_or_complex_dtype(dtype)) return;
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  // One distribution for the whole call: its cached value carries from the
  // real pass to the imaginary pass.
  PolarNormal<float> single;
  // The dtype picks one precision per call, so one of the two distributions stays idle.
  PolarNormal<double> twice;
  // For complex data with n = 3, the real pass uses two values of one pair and one of the next,
  // and the first imaginary part takes the value left over.
  for_each_part_pass(data, dtype, n, [&](auto* p, int stride, int64_t count) {
    using P = std::remove_pointer_t<decltype(p)>;
    for (int64_t i = 0; i < count; ++i) {
      if constexpr (std::is_same_v<P, float>) {
        p[i * stride] = single(*engine, mean, std);
      } else {
        p[i * stride] = twice(*engine, P(mean), P(std));
      }
    }
  });
}

namespace {

constexpr int32_t kTableSize = 100000;
std::vector<float> RTable(kTableSize);
bool random_table_generated = false;
// Index of the table entry read last, from which fast_randn takes its next step.
int32_t posTable = 0;

}  // namespace

float uniform(float low, float high) {
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  return uniform_in<float>(*engine, low, high);
}

// Stretches [0, 1) to [-1, 1): 0.25 becomes -0.5.
float signed_uniform() { return 2.0f * uniform(0, 1) - 1.0f; }

float gaussgen() {
  float u1 = uniform(0, 1);
  const float u2 = uniform(0, 1);
  while (u1 == 0) u1 = uniform(0, 1);
  return static_cast<float>(std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831852 * static_cast<double>(u2)));
}

float slow_randn(float mean, float std) { return mean + std * gaussgen(); }

// Later calls return at once, so changing the global seed after the first build leaves the table
// as it is.
void build_randn_table() {
  if (random_table_generated) return;
  random_table_generated = true;
  for (float& v : RTable) v = gaussgen();
}

float fast_randn(float mean, float std, int32_t step) {
  build_randn_table();
  int32_t p = (step + posTable) % kTableSize;
  // The remainder takes the sign of the dividend, so a negative step can give a negative index.
  // From position 0 a step of -5 reads entry 5, and from 99999 a step of 3 wraps to entry 2.
  if (p < 0) p = -p;
  posTable = p;
  return mean + std * RTable[p];
}

// One engine serves the whole array, so its elements follow one sequence, where repeated scalar
// calls start a new engine for each value.
void uniform(float* out, int32_t n, float low, float high) {
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  for (int32_t i = 0; i < n; ++i) out[i] = uniform_in<float>(*engine, low, high);
}

float randn(float mean, float std) {
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  // The temporary distribution is dropped with its saved second value, so a scalar draw uses up a
  // whole pair.
  return PolarNormal<float>{}(*engine, mean, std);
}

void randn(float* out, int32_t n, float mean, float std) {
  auto engine = kelto::generator::GetCPURandomEngine(global_seed);
  // Kept across the loop so both values of a pair are used: n = 5 takes three accepted pairs and
  // discards the sixth value.
  PolarNormal<float> normal;
  for (int32_t i = 0; i < n; ++i) out[i] = normal(*engine, mean, std);
}
