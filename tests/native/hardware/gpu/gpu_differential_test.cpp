// GPU differential rows of copies, moves, conversions and fills.
#if !defined(KELTO_GPU_OFF)
#include "gpu_differential.h"
#include "hardware/cpu/cpu_core.h"
#include "hardware/gpu/gpu_fill_convert.h"

namespace {

using gpu_differential::C128;
using gpu_differential::C64;
using gpu_differential::DifferentialRow;
using gpu_differential::same_device_tensor;

// Builds a table of named operations, each a lambda from an input tensor to a result, and hands it
// to GPU_DIFFERENTIAL_SUITE under the name GpuDifferential. One lambda serves host and GPU inputs,
// so both devices run the same steps and can be compared. Fills and moves change a tensor in
// place, so they work on a clone and leave the shared input as it was.
template <typename V>
DifferentialRow fill_row(const std::string& name, V value) {
  return {"fill_" + name, [value](Tensor* t) {
            Tensor* out = t->clone();
            out->fill_with_dtypes_<V>(value);
            return out;
          }};
}

// Takes both device implementations as function pointers and picks one by where the clone lives,
// since each handles one kind of memory.
DifferentialRow device_fill_row(const std::string& name, void (*host)(Tensor*), void (*gpu)(Tensor*)) {
  return {name, [host, gpu](Tensor* t) {
            Tensor* out = t->clone();
            (out->isCPU() ? host : gpu)(out);
            return out;
          }};
}

std::vector<DifferentialRow> differential_rows() {
  std::vector<DifferentialRow> rows;
  rows.push_back({"clone", [](Tensor* t) { return t->clone(); }});
  // A GPU tensor goes to the other GPU (peer copy) and is compared from there.
  rows.push_back({"move_across_gpus", [](Tensor* t) {
                    Tensor* out = t->clone();
                    // Swaps 1000 and 1001, so the target differs from the source whichever GPU the
                    // input is on; a host clone stays put.
                    if (out->isGPU()) out->toGPU(out->device == 1000 ? 1001 : 1000);
                    return out;
                  }});
  for (int64_t k = 0; k < 10; ++k) {
    // k is captured by value because the row runs after the loop has ended.
    rows.push_back({"astype_" + std::to_string(k), [k](Tensor* t) { return t->astype(k); }});
    rows.push_back({"copy_into_" + std::to_string(k), [k](Tensor* t) {
                      Tensor* out = same_device_tensor(t, k);
                      t->CopyToTargetWithDtype(out, k, false);
                      return out;
                    }});
  }
  rows.push_back(fill_row("bool", true));
  rows.push_back(fill_row("uint8", uint8_t{200}));
  rows.push_back(fill_row("int8", int8_t{-1}));
  rows.push_back(fill_row("int16", int16_t{-300}));
  rows.push_back(fill_row("int32", int32_t{-2}));
  // 2^40 + 3 does not fit in 32 bits: narrowing to the low 32 bits would leave 3.
  rows.push_back(fill_row("int64", (int64_t{1} << 40) + 3));
  rows.push_back(fill_row("float32", 300.5f));
  rows.push_back(fill_row("float64", -2.7));
  rows.push_back(fill_row("float64_nan", std::numeric_limits<double>::quiet_NaN()));
  rows.push_back(fill_row("complex64", C64(0.0f, 2.0f)));
  rows.push_back(fill_row("complex128", C128(1.5, 9.0)));
  rows.push_back(device_fill_row("fill_zero", cpu_fill_zeros_templates_impl, gpu_fill_inplace_zero_impl));
  rows.push_back(device_fill_row("fill_ones", cpu_fill_ones_templates_impl, gpu_fill_inplace_ones_impl));
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferential, differential_rows);

}  // namespace
#endif
