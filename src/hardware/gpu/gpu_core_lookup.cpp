// The GPU side of the embedding and pixel-shuffle layers.
#include <stdexcept>
#include <string>
#include <vector>

#include "hardware/cpu/nn/cpu_tensor_nn.h"
#include "hardware/gpu/cuda_api.h"
#include "hardware/gpu/gpu_core_lookup_kernels.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "hardware/gpu/gpu_tensor.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace {

// The lookup kernels read every index as a table row: a row outside the
// table is refused before any of them runs.
void check_indices(Tensor* indices, int vocab_size) {
  // Tested before anything else because the data is read as int64 just below.
  if (indices->dtype != kelto::kInt64) kelto::ErrorMsg("Embedding layer's input should be an int64 tensor.");
  int64_t smallest = 0, largest = 0;
  kelto::gpu::index_range(static_cast<const int64_t*>(indices->getRawData()), indices->Size(), &smallest, &largest);
  // Valid rows run from 0 to vocab_size - 1: with a size of 10, index 9 passes and 10 is refused.
  // Checking only the two extremes covers every index between them.
  if (largest >= vocab_size) {
    kelto::ErrorMsg("Embedding layer's input should less than vocsize. " + std::to_string(vocab_size),
                    kelto::file_location("src/hardware/gpu/gpu_core", __LINE__, "just_embedding_input_if_valid_impl"));
  }
  if (smallest < 0) kelto::ErrorMsg("Embedding layer's input should not be negative. " + std::to_string(smallest));
}

// Calls f with a zero of the C++ type behind dtype. Only the type of that argument matters:
// callers recover it with decltype. Any other dtype throws before a kernel is launched.
template <typename F>
void by_float_type(int64_t dtype, F&& f) {
  if (dtype == kelto::kFloat32) {
    f(float{});
  } else if (dtype == kelto::kFloat64) {
    f(double{});
  } else {
    throw std::invalid_argument("Invalid data type");
  }
}

// Puts both tensors back into their own shapes when the shuffle leaves,
// also by an exception.
class ShapesKept {
 public:
  // Copies both shapes, so it must be constructed before the first reshape_.
  ShapesKept(Tensor* a, Tensor* b) : a_(a), b_(b), shape_a_(a->shape), shape_b_(b->shape) {}
  ~ShapesKept() {
    a_->reshape_(shape_a_);
    b_->reshape_(shape_b_);
  }

 private:
  Tensor *a_, *b_;
  std::vector<int64_t> shape_a_, shape_b_;
};

// Both directions: copy into the output's six-axis view, then permute it.
void shuffle(Tensor* in, Tensor* out, int r, bool to_space) {
  // Comes before the divisions by r and by C * H * W, and before either tensor is reshaped.
  check_pixel_shuffle_operands(in, out, r, to_space);
  const int64_t C = in->shape[in->ndim - 3], H = in->shape[in->ndim - 2], W = in->shape[in->ndim - 1];
  const int64_t rr = static_cast<int64_t>(r) * r;
  // All axes before the last three fold into one batch axis. For [2, 3, 8, 4, 4], numel is 768 and
  // C * H * W is 128, so N is 6.
  const int64_t N = in->numel / (C * H * W);
  ShapesKept kept(in, out);
  // With r = 2, to_space views [1, 8, 3, 3] as {1, 2, 2, 2, 3, 3}, and the permutation gives {1,
  // 2, 3, 2, 3, 2}, which reads as [1, 2, 6, 6]. The other direction splits [1, 2, 6, 6] into {1,
  // 2, 3, 2, 3, 2} and permutes it back to {1, 2, 2, 2, 3, 3}.
  const std::vector<int64_t> view = to_space ? std::vector<int64_t>{N, C / rr, r, r, H, W}
                                             : std::vector<int64_t>{N, C, H / r, r, W / r, r};
  in->reshape_(view);
  out->reshape_(view);
  // The permutation works in place, so it is applied to this copy and the input keeps its element
  // order.
  kelto::copyTensor(in, out);
  out->permute_inplace_templates(to_space ? std::vector<int>{0, 1, 4, 2, 5, 3} : std::vector<int>{0, 1, 3, 5, 2, 4});
}

}  // namespace

// The final synchronisation passes its status to check_cuda, so a failure pending on the device is
// reported under this check's name.
void just_embedding_input_if_valid_gpu(Tensor* indices, int vocab_size) {
  cudaSetDevice(indices->gpu_index);
  check_indices(indices, vocab_size);
  check_cuda(cudaDeviceSynchronize(), "just_embedding_input_if_valid_impl");
}

// The table's dtype picks R for the output as well, so both must share it. The launcher takes the
// table's row count, the number of indices and the row width, in that order.
void gpu_lookup_templates(Tensor* table, Tensor* indices, Tensor* out) {
  cudaSetDevice(out->gpu_index);
  by_float_type(table->dtype, [&](auto zero) {
    using R = decltype(zero);
    kelto::gpu::launch_lookup<R>(static_cast<R*>(out->getRawData()), static_cast<const R*>(table->getRawData()),
                                 static_cast<const int64_t*>(indices->getRawData()), table->shape[0],
                                 indices->Size(), table->shape[1]);
  });
}

// Rows are added, so an index that occurs twice collects both gradient rows. The launcher takes
// its destination first, the reverse of this signature.
void gpu_lookup_grad_templates(Tensor* out_grad, Tensor* indices, Tensor* table_grad) {
  cudaSetDevice(table_grad->gpu_index);
  by_float_type(out_grad->dtype, [&](auto zero) {
    using R = decltype(zero);
    kelto::gpu::launch_lookup_grad<R>(static_cast<R*>(table_grad->getRawData()),
                                      static_cast<const R*>(out_grad->getRawData()),
                                      static_cast<const int64_t*>(indices->getRawData()), table_grad->shape[0],
                                      indices->Size(), table_grad->shape[1]);
  });
}

void subpixel_gpu_impl(Tensor* in, Tensor* out, int r) { shuffle(in, out, r, true); }

void pixel_unshuffle_gpu_impl(Tensor* in, Tensor* out, int r) { shuffle(in, out, r, false); }
