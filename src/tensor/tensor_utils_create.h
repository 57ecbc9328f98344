#pragma once
// The kelto:: layer of creation: the result tensors every operation returns,
// sequences, logarithmic spaces, triangles, multinomial sampling and the
// tensor registry printout.
#include <cstdint>
#include <vector>

class Tensor;

namespace kelto {

// The engine's one allocator of result tensors: the device code is checked
// first, the dtype taken as given; the zeros are filled on the device.
Tensor* empty_result(const std::vector<int64_t>& shape, int64_t device, int64_t dtype);
Tensor* zeros_result(const std::vector<int64_t>& shape, int64_t device, int64_t dtype);

// A new tensor object over `source`'s storage (no copy) with the given shape
// and dtype, contiguous row-major strides and its own options record.
Tensor* storage_view(const Tensor* source, const std::vector<int64_t>& shape, int64_t dtype);

// A 1-D tensor of |count| elements filled by the range kernel (dtypes 1..7).
Tensor* raw_range(double start, double step, int64_t count, int64_t device, int64_t dtype, bool exact_last);
Tensor* logspace_templates(float start, float end, float base, int num, int64_t device, int64_t dtype);
void apply_triu_tril_templates(Tensor* out, Tensor* in, bool upper, int k);
// Host probabilities only; other devices are refused.
void multinomial_templates(Tensor* probs, Tensor* out, int num_samples);
void show_tensor_map_info();

}  // namespace kelto
