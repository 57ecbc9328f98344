#pragma once
// Process-wide random state: the global seed, per-call host engines, the
// generator record behind the per-GPU generators, and the host random fills.
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

struct TensorToptions;

// 0 means no seed: every consumer seeds itself from the entropy source.
extern uint32_t global_seed;
void set_random_seed(uint32_t seed);
uint32_t get_random_seed();

namespace kelto {
namespace generator {

using Engine = std::mt19937_64;

// Two 32-bit draws of the system random device, kept below 2^53.
uint64_t GetRandomSeed();
// A new engine of the caller's alone, seeded with `seed` (0: a fresh entropy
// seed).
std::shared_ptr<Engine> GetCPURandomEngine(uint64_t seed);

struct GeneratorState {
  int64_t device_index_;
  uint64_t current_seed_;
  uint64_t offset_;
  Engine engine_;
};

// Hands the GPU random fills a seed and a running offset.
class Generator {
 public:
  Generator(int64_t device_index, uint64_t seed);

  // (seed, offset before the call); the offset grows by n.
  std::pair<uint64_t, uint64_t> IncrementOffset(uint64_t n);
  GeneratorState GetState();
  void SetState(const GeneratorState& state);
  uint64_t GetCurrentSeed();
  void SetCurrentSeed(uint64_t seed);
  uint64_t Seed();
  uint64_t Random64();
  std::shared_ptr<Engine> GetCPUEngine();
  void SetCPUEngine(std::shared_ptr<Engine> engine);

 private:
  int64_t device_index_;
  uint64_t current_seed_;
  uint64_t offset_ = 0;
  Engine engine_;
  std::shared_ptr<Engine> cpu_engine_;
  std::mutex mutex_;
};

// The default generator slot of GPU `device`, created on first use from an
// entropy seed. Defined by the GPU runtime, which knows the GPU count.
std::shared_ptr<Generator>& GetDefaultCUDAGenerator(int64_t device);

}  // namespace generator
}  // namespace kelto

// Host buffer fills of dtypes 6..9 (complex: every real part first, then
// every imaginary part), each drawing from one engine seeded with the global
// seed.
void cpu_uniform_templates_impl(void* data, std::shared_ptr<TensorToptions>& options, float low, float high,
                                float scale);
void binary_dtype_cpu_impl(void* data, std::shared_ptr<TensorToptions>& options, float low, float high, float scale,
                           float threshold);
// Other dtypes are left unchanged.
void cpu_randn_templates_impl(void* data, std::shared_ptr<TensorToptions> options, float mean, float std);

// Scalar draws, one engine per value.
float uniform(float low, float high);
float signed_uniform();
float gaussgen();
float slow_randn(float mean, float std);
void build_randn_table();
float fast_randn(float mean, float std, int32_t step);
void uniform(float* out, int32_t n, float low, float high);
float randn(float mean, float std);
void randn(float* out, int32_t n, float mean, float std);
