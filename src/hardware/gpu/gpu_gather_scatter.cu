// GPU gather and scatter along one axis and their gradients. Every operand is
// viewed as [outer, extent, inner]; one thread per index element turns its
// position into coordinates, puts the index value in the middle and addresses
// the other operand with the result. The gather gradient, whose index
// elements may name one target many times, runs one thread per (outer, inner)
// line instead: only that line's index elements reach its targets, and it
// adds them in index order, as the host does. Index values are checked on the host
// first, with the host kernels' messages, so no kernel reads out of range.
#include <memory>
#include <vector>

#include "hardware/gpu/gpu_gather.h"
#include "hardware/gpu/gpu_reduce_elements.cuh"
#include "hardware/gpu/gpu_reduce_scratch.h"
#include "hardware/gpu/gpu_runtime.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

using kelto::gpu::PoolScratch;

__device__ void cudaOffsetToNdIndex(int offset, int* nd_index, int ndim, int* strides) {
  for (int d = 0; d < ndim - 1; ++d) {
    nd_index[d] = offset / strides[d];
    offset -= strides[d] * nd_index[d];
  }
  nd_index[ndim - 1] = offset;
}

__device__ int cudaNdIndexToOffset(int* nd_index, int ndim, int* strides) {
  int offset = 0;
  for (int d = 0; d < ndim - 1; ++d) offset += strides[d] * nd_index[d];
  return offset + nd_index[ndim - 1];
}

// The target offset of index element i (its coordinates kept in work[3i..]).
__device__ __forceinline__ int target_offset(const int64_t* index, uint32_t i, int* work, int* target_strides,
                                             int* index_strides) {
  int* nd = work + 3 * static_cast<int64_t>(i);
  cudaOffsetToNdIndex(static_cast<int>(i), nd, 3, index_strides);
  nd[1] = static_cast<int>(index[i]);
  return cudaNdIndexToOffset(nd, 3, target_strides);
}

template <typename T>
__global__ void gpu_gather_templates_impl_kernel(T* input, int64_t* index, int64_t n, int* work, int* target_strides,
                                                 int* index_strides, T* output) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= n) return;
  output[i] = input[target_offset(index, i, work, target_strides, index_strides)];
}

// The [outer, extent, inner] views of the index and of the gradient it adds into.
struct GatherGradLines {
  int64_t outer, extent, inner, index_outer_stride, target_outer_stride, target_axis_stride;
};

template <typename T>
__global__ void gpu_gather_grad_templates_impl_kernel(T* out_grad, int64_t* index, GatherGradLines v, T* in_grad) {
  const int64_t line = kelto::gpu::thread_index();
  if (line >= v.outer * v.inner) return;
  const int64_t o = line / v.inner, i = line % v.inner;
  for (int64_t a = 0; a < v.extent; ++a) {
    const int64_t j = o * v.index_outer_stride + a * v.inner + i;
    T& target = in_grad[o * v.target_outer_stride + index[j] * v.target_axis_stride + i];
    target = kelto::gpu::element_add(target, out_grad[j]);
  }
}

template <typename T>
__global__ void gpu_scatter_templates_impl_kernel(T* source, int64_t* index, int64_t n, int* work, int* target_strides,
                                                  int* index_strides, T* output) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= n) return;
  output[target_offset(index, i, work, target_strides, index_strides)] = source[i];
}

template <typename T>
__global__ void gpu_scatter_bp_of_input(int64_t* index, int64_t n, int* work, int* target_strides, int* index_strides,
                                        T* result) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= n) return;
  result[target_offset(index, i, work, target_strides, index_strides)] = T{};
}

template <typename T>
__global__ void gpu_scatter_bp_of_src(T* grad, int64_t* index, int64_t n, int* work, int* target_strides,
                                      int* index_strides, T* result) {
  const int64_t i = kelto::gpu::thread_index();
  if (i >= n) return;
  // Only this thread writes result[i].
  result[i] = kelto::gpu::element_add(result[i], grad[target_offset(index, i, work, target_strides, index_strides)]);
}

// Gives every reshaped operand its entry shape back, also on an error.
class ShapeKeeper {
 public:
  void reshape(Tensor* t, const std::vector<int64_t>& view) {
    kept_.push_back({t, t->shape});
    t->reshape_(view);
  }
  ~ShapeKeeper() {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) it->first->reshape_(it->second);
  }

 private:
  std::vector<std::pair<Tensor*, std::vector<int64_t>>> kept_;
};

void check_index_values(Tensor* index, int64_t extent, const char* message) {
  std::unique_ptr<Tensor> host(index->isCPU() ? nullptr : index->CPU());
  const int64_t* values = static_cast<const int64_t*>((host ? host.get() : index)->getRawData());
  for (int64_t j = 0; j < index->numel; ++j) {
    if (values[j] < 0 || values[j] >= extent) kelto::ErrorMsg(message);
  }
}

std::vector<int> int_strides(Tensor* t) { return std::vector<int>(t->strides.begin(), t->strides.end()); }

// The per-call device state of one launch: index data, the two stride
// triples and the coordinate work buffer, from the pool of `lead`'s GPU.
struct IndexLaunch {
  IndexLaunch(Tensor* lead, Tensor* index, Tensor* target) : device(lead->device), n(index->numel) {
    if (index->isCPU()) {
      index_copy = std::make_unique<PoolScratch>(device, n, kelto::kInt64);
      HostMem2DevMem(index_copy->as<void>(), index->getRawData(), index->get_alloc_mem_size(), lead->gpu_index);
      index_data = index_copy->as<int64_t>();
    } else {
      index_data = static_cast<int64_t*>(index->getRawData());
    }
    index_strides = std::make_unique<PoolScratch>(device, 3, kelto::kInt32);
    target_strides = std::make_unique<PoolScratch>(device, 3, kelto::kInt32);
    const std::vector<int> is = int_strides(index), ts = int_strides(target);
    HostMem2DevMem(index_strides->as<void>(), is.data(), 3 * sizeof(int), lead->gpu_index);
    HostMem2DevMem(target_strides->as<void>(), ts.data(), 3 * sizeof(int), lead->gpu_index);
    work = std::make_unique<PoolScratch>(device, 3 * n, kelto::kInt32);
  }
  // Released in the order: index copy, work buffer, target strides, index strides.
  ~IndexLaunch() {
    index_copy.reset();
    work.reset();
    target_strides.reset();
    index_strides.reset();
  }

  template <typename... Params, typename... Args>
  void launch(void (*kernel)(Params...), Args... args) {
    kelto::gpu::launch_blocks_of(kernel, n, args...);
  }

  int64_t device;
  int64_t n;
  int64_t* index_data = nullptr;
  std::unique_ptr<PoolScratch> index_copy, index_strides, target_strides, work;
};

const char* kGatherIndex = "Not valid index value for gather axis.";
const char* kScatterIndex = "Not valid index value for scatter axis.";

template <typename F>
void dispatch_gradient_dtype(int64_t dtype, F&& f) {
  kelto::dispatch_dtype(dtype, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_floating_point_v<T> || kelto::is_complex_scalar<T>::value) f(tag);
  });
}

// Views the target, the index and a third operand (shaped like `third_like`)
// as [outer, extent, inner], checks the index values, and runs body(call) on
// the GPU of `lead`; every operand gets its shape back at the end.
template <typename Body>
void run_indexed(Tensor* lead, Tensor* target, Tensor* index, Tensor* third, Tensor* third_like, int axis,
                 const char* message, Body body) {
  // The kernels address the target, the index and the third operand in 32 bits.
  for (Tensor* t : {target, index, third_like}) kelto::gpu::require_32_bit_count(t->numel);
  const auto target_view = GetFlatShape_gpu_gather(target->shape, axis);
  const auto index_view = GetFlatShape_gpu_gather(index->shape, axis);
  const auto third_view = GetFlatShape_gpu_gather(third_like->shape, axis);
  check_index_values(index, target->shape[axis], message);
  ShapeKeeper shapes;
  shapes.reshape(target, target_view);
  shapes.reshape(index, index_view);
  shapes.reshape(third, third_view);
  cudaSetDevice(lead->gpu_index);
  IndexLaunch call(lead, index, target);
  body(call);
}

}  // namespace

std::vector<int64_t> GetFlatShape_gpu_gather(const std::vector<int64_t>& shape, int axis) {
  int32_t outer = 1, inner = 1;
  for (int d = 0; d < axis; ++d) outer = kelto::wrap_mul(outer, static_cast<int32_t>(shape[d]));
  for (size_t d = axis + 1; d < shape.size(); ++d) inner = kelto::wrap_mul(inner, static_cast<int32_t>(shape[d]));
  return {outer, shape[axis], inner};
}

void gpu_gather_templates(Tensor* input, Tensor* index, int axis, Tensor* output) {
  run_indexed(input, input, index, output, index, axis, kGatherIndex, [&](IndexLaunch& call) {
    kelto::dispatch_dtype(input->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      call.launch(gpu_gather_templates_impl_kernel<T>, static_cast<T*>(input->getRawData()), call.index_data, call.n,
                  call.work->as<int>(), call.target_strides->as<int>(), call.index_strides->as<int>(),
                  static_cast<T*>(output->getRawData()));
    });
  });
}

void gpu_gather_grad(Tensor* out_grad, Tensor* index, int axis, Tensor* result) {
  run_indexed(out_grad, result, index, out_grad, index, axis, kGatherIndex, [&](IndexLaunch& call) {
    dispatch_gradient_dtype(out_grad->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      const GatherGradLines lines{index->shape[0],  index->shape[1],   index->shape[2],
                                  index->strides[0], result->strides[0], result->strides[1]};
      kelto::gpu::launch_blocks_of(gpu_gather_grad_templates_impl_kernel<T>, lines.outer * lines.inner,
                                   static_cast<T*>(out_grad->getRawData()), call.index_data, lines,
                                   static_cast<T*>(result->getRawData()));
    });
  });
}

void gpu_scatter_templates(Tensor* self, Tensor* src, Tensor* index, int axis, Tensor* output) {
  // The source is read at the index's flat positions.
  if (src->numel < index->numel) kelto::ErrorMsg("src of scatter() must hold an element for every index element");
  run_indexed(self, self, index, output, self, axis, kScatterIndex, [&](IndexLaunch& call) {
    kelto::dispatch_dtype(self->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      call.launch(gpu_scatter_templates_impl_kernel<T>, static_cast<T*>(src->getRawData()), call.index_data, call.n,
                  call.work->as<int>(), call.target_strides->as<int>(), call.index_strides->as<int>(),
                  static_cast<T*>(output->getRawData()));
    });
  });
}

void gpu_scatter_grad_templates(Tensor* grad, Tensor* index, Tensor* result, int axis, bool if_src_grad) {
  run_indexed(grad, grad, index, result, result, axis, kScatterIndex, [&](IndexLaunch& call) {
    dispatch_gradient_dtype(grad->dtype, [&](auto tag) {
      using T = typename decltype(tag)::type;
      if (if_src_grad) {
        call.launch(gpu_scatter_bp_of_src<T>, static_cast<T*>(grad->getRawData()), call.index_data, call.n,
                    call.work->as<int>(), call.target_strides->as<int>(), call.index_strides->as<int>(),
                    static_cast<T*>(result->getRawData()));
      } else {
        call.launch(gpu_scatter_bp_of_input<T>, call.index_data, call.n, call.work->as<int>(),
                    call.target_strides->as<int>(), call.index_strides->as<int>(),
                    static_cast<T*>(result->getRawData()));
      }
    });
  });
}
