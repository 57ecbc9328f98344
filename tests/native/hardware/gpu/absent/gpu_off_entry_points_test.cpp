// A build without GPU support serves every GPU entry point from its row in
// the GPU area headers: one entry point of each area header and of each kind
// of row (overloaded, template instances, other return types, a namespace)
// reports the missing driver in the one text of that build.
#if defined(KELTO_GPU_OFF)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hardware/gpu/gpu_comparison.h"
#include "hardware/gpu/gpu_core.h"
#include "hardware/gpu/gpu_core_elementwise.h"
#include "hardware/gpu/gpu_core_sort.h"
#include "hardware/gpu/gpu_create.h"
#include "hardware/gpu/gpu_eigen.h"
#include "hardware/gpu/gpu_fill_convert.h"
#include "hardware/gpu/gpu_gate_apply.h"
#include "hardware/gpu/gpu_gate_matrix.h"
#include "hardware/gpu/gpu_gather.h"
#include "hardware/gpu/gpu_kron.h"
#include "hardware/gpu/gpu_linalg.h"
#include "hardware/gpu/gpu_math.h"
#include "hardware/gpu/gpu_nn_lookup.h"
#include "hardware/gpu/gpu_powb.h"
#include "hardware/gpu/gpu_readout.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_runtime.h"
#include "hardware/gpu/nn/gpu_nn.h"
#include "memory/gpu_mem_config.h"
#include "tensor/complex_scalar.h"
#include "support/test_support.h"

namespace {

using test_support::error_of;

// Each row's reported error is compared with this text as a whole, so a change of wording in the
// stubs of that build has to be made here too.
constexpr char kNoDriver[] = "GPU Driver Version can't be detected. No GPU driver!";

// The closure takes no arguments and returns nothing, so entry points with different signatures
// and return types fit in one table. A value that a call returns is dropped, because the test
// looks at the error alone. The label serves failure messages.
struct EntryCase {
  const char* entry_point;
  std::function<void()> call;
};

// The stubs read none of their arguments.
const std::vector<EntryCase>& entry_cases() {
  // These arguments have static storage so that the captureless lambdas below can name them.
  // Parameters taken by reference or as a struct cannot be given nullptr, so each gets an empty
  // object instead.
  static const kelto::element::BroadcastGeometry broadcast{};
  static const kelto::element::CopyGeometry copy{};
  static const kelto::element::GateGroups groups{};
  static const kelto::element::AngleGate gate{};
  static std::vector<int> axes;
  static std::vector<int64_t> extents;
  static std::vector<int32_t> strides;
  // The pointer stays empty: the call needs an argument of this type, not a usable options object.
  static std::shared_ptr<TensorToptions> options;
  // The table is built once, on the first call, and building it runs none of the entry points.
  // Where an entry point is overloaded or a template, the argument types choose the instance:
  // complex_scalar::complex<double> picks the complex128 row, and one or three arguments pick
  // between the two gpu_max_dtypes rows. The label repeats that choice, since the bare name would
  // not tell the rows apart.
  static const std::vector<EntryCase> cases = {
      {"gpu_compare_templates",
       [] { gpu_compare_templates(kelto::element::CompareOp::kEqual, nullptr, nullptr, nullptr); }},
      {"gpu_broadcast_where_templates",
       [] { gpu_broadcast_where_templates(broadcast, nullptr, nullptr, nullptr, nullptr); }},
      {"gpu_masked_fill_templates<bool>", [] { gpu_masked_fill_templates<bool>(nullptr, nullptr, true, nullptr); }},
      {"gpu_all_templates", [] { gpu_all_templates(nullptr); }},
      {"gpu_flip_templates", [] { gpu_flip_templates(nullptr, nullptr, axes); }},
      {"gpu_strided_copy", [] { gpu_strided_copy(nullptr, nullptr, copy); }},
      {"gpu_adv_indexing_templates",
       [] { gpu_adv_indexing_templates(nullptr, 0, 0, 0, extents, strides, nullptr, nullptr); }},
      {"gpu_nonzero_dtypes", [] { gpu_nonzero_dtypes(nullptr); }},
      {"gpu_broadcast_binary_templates",
       [] { gpu_broadcast_binary_templates(kelto::element::BinaryOp::kAdd, broadcast, nullptr, nullptr, nullptr); }},
      {"gpu_argsort_templates", [] { gpu_argsort_templates(nullptr, nullptr, nullptr, false, true); }},
      {"gpu_randn_templates_impl", [] { gpu_randn_templates_impl(nullptr, options, 0.0f, 1.0f); }},
      {"gpu_eigvalsh", [] { gpu_eigvalsh(nullptr, nullptr); }},
      {"dtype_convert_gpu", [] { dtype_convert_gpu(nullptr, 7); }},
      {"gpu_fill_templates_impl<int8_t>", [] { gpu_fill_templates_impl<int8_t>(nullptr, int8_t{3}); }},
      {"gpu_gate_apply_templates", [] { gpu_gate_apply_templates(nullptr, nullptr, groups, false, false, nullptr); }},
      {"gpu_angle_gate_matrices_templates", [] { gpu_angle_gate_matrices_templates(gate, nullptr, nullptr); }},
      {"GetFlatShape_gpu_gather", [] { GetFlatShape_gpu_gather({2, 3}, 1); }},
      {"gpu_kron_templates", [] { gpu_kron_templates(nullptr, nullptr, nullptr); }},
      {"gpu_bmm_templates", [] { gpu_bmm_templates(nullptr, 0, nullptr, 0, nullptr); }},
      {"gpu_add_tensor_templates", [] { gpu_add_tensor_templates(1.0f, nullptr, 1.0f, nullptr, nullptr, 0); }},
      {"gpu_add_scalar_templates<complex128>",
       [] { gpu_add_scalar_templates(nullptr, nullptr, complex_scalar::complex<double>(1.0, 2.0)); }},
      {"gpu_lookup_templates", [] { gpu_lookup_templates(nullptr, nullptr, nullptr); }},
      {"gpu_powb_templates", [] { gpu_powb_templates(nullptr, nullptr, 2.0f); }},
      {"gpu_wire_probabilities_templates", [] { gpu_wire_probabilities_templates(nullptr, {0}, 1, nullptr); }},
      {"gpu_max_dtypes(in)", [] { gpu_max_dtypes(nullptr); }},
      {"gpu_max_dtypes(in, out, rd)", [] { gpu_max_dtypes(nullptr, nullptr, nullptr); }},
      {"gpu_argmax_dtypes(in)", [] { gpu_argmax_dtypes(nullptr); }},
      {"gpu_l2_norm_templates(in, count, ...)",
       [] { gpu_l2_norm_templates(nullptr, 1, 1, 1, 1e-12f, nullptr, nullptr); }},
      {"alloc_device_mem", [] { alloc_device_mem(0, 8); }},
      {"DevMem2DevMem", [] { DevMem2DevMem(nullptr, nullptr, 0); }},
      {"gpu_batchnorm_backward_templates",
       [] {
         gpu_batchnorm_backward_templates(0, 1, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
       }},
      {"gpu_nll_loss_nd_forward_templates", [] { gpu_nll_loss_nd_forward_templates(nullptr, nullptr, nullptr); }},
      {"kelto::GetGPUDeviceCount", [] { kelto::GetGPUDeviceCount(); }},
  };
  // The reference stays valid until the program ends because the table is static, so the caller
  // can loop over it without a copy.
  return cases;
}

// A single test walks the whole table, so covering a further entry point takes one new row and no
// new test.
TEST(GpuOffEntryPoints, EachKindOfRowReportsTheMissingDriver) {
  for (const EntryCase& c : entry_cases()) {
    // The trace adds the row's label to a failure message and lasts for one pass of the loop.
    // Without it a failure would not say which entry point gave the wrong text, since the
    // assertion is the same for each row.
    SCOPED_TRACE(c.entry_point);
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists all the
    // rows that differ.
    EXPECT_EQ(error_of(c.call), kNoDriver);
  }
}

// The one query with an answer in that build: it counts no GPU.
TEST(GpuOffEntryPoints, DeviceCountIsZero) { EXPECT_EQ(gpu_devices(), 0); }

}  // namespace
#endif
