// GPU differential rows of flips, tiles, broadcasts, joins, selection,
// advanced indexing, nonzero, ranges, reciprocals, conjugates, complex parts
// and the trace gradient.
#if !defined(KELTO_GPU_OFF)
#include "gpu_core_test_operands.h"
#include "hardware/cpu/cpu_indexing.h"
#include "hardware/gpu/gpu_core.h"
#include "tensor/tensor_utils_join.h"
#include "tensor/tensor_utils_linalg.h"

namespace {

using gpu_core_test::index_tensor;
using gpu_core_test::operand_of_shape;
using gpu_core_test::Owned;
using gpu_core_test::reshaped;
using gpu_differential::DifferentialRow;

// Lists tensor operations that rearrange, join, select, index or generate elements, each as a row
// whose lambda runs on the tensor it is handed. The two helpers build the flip and advanced-read
// rows, core_rows gathers these with the rest, and the suite macro at the end takes the list. A
// lambda shapes the 1100 input elements to suit its operation, makes further operands from the
// same tensor, and returns a result that the caller owns. Rows without a dtype list leave the
// choice to the row type's default, and the others name the codes they support.
const std::vector<int64_t> kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Shapes the input as {4, 25, 11} and flips the given axes. A captured copy is const inside the
// lambda, so a fresh vector is made on each run and the captured list stays the same for every
// dtype and device.
DifferentialRow flip_row(const std::string& name, std::vector<int> axes) {
  return {"flip_" + name, [axes](Tensor* t) {
            auto x = reshaped(t, {4, 25, 11});
            std::vector<int> a = axes;
            return x->flip_templates(a);
          }};
}

// Reads from a 10 by 110 matrix through an index table of shape {M, N}, giving a result of shape
// {N, K}. The list must hold M * N indices, laid out with all entries for the first indexed axis
// first. Everything is captured by value because the row outlives this call.
DifferentialRow adv_read_row(const std::string& name, int N, int M, int K, std::vector<int64_t> mshape,
                             std::vector<int32_t> strides, std::vector<int64_t> indices) {
  return {"adv_indexing_" + name, [=](Tensor* t) {
            auto x = reshaped(t, {10, 110});
            auto idx = index_tensor<int64_t>(t, {M, N}, indices);
            return x->adv_indexing_templates(N, M, K, mshape, strides, idx.get(), {N, K});
          }};
}

std::vector<DifferentialRow> core_rows() {
  std::vector<DifferentialRow> rows;
  rows.push_back(flip_row("last", {-1}));
  rows.push_back(flip_row("outer_axes", {0, 2}));
  // On three axes -2 is the same axis as 1, so this list names one axis twice under two spellings.
  rows.push_back(flip_row("listed_twice", {1, -2}));
  rows.push_back(flip_row("thrice", {0, 0, 0}));
  rows.push_back(flip_row("none", {}));

  // There are fewer repeat counts than axes here; the next row has more counts than axes.
  rows.push_back({"tile_row", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    return kelto::tile_templates(x.get(), {2});
                  }});
  rows.push_back({"tile_rank_up", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    return kelto::tile_templates(x.get(), {2, 1, 3});
                  }});
  // The stretched axis has length one and lies between two real ones, so whole rows of 110 are
  // repeated three times.
  rows.push_back({"broadcast_middle", [](Tensor* t) {
                    auto x = reshaped(t, {10, 1, 110});
                    return Tensor::broadcast_to_templates(x.get(), {10, 3, 110});
                  }});
  rows.push_back({"broadcast_rank_up", [](Tensor* t) { return Tensor::broadcast_to_templates(t, {2, 1100}); }});

  rows.push_back({"concat_last_axis", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    auto y = operand_of_shape(t, {10, 7}, t->dtype, 3);
                    // The same tensor is joined twice around a narrower one, giving rows of 110 +
                    // 7 + 110 = 227 elements.
                    return kelto::concat_templates({x.get(), y.get(), x.get()}, 1);
                  }});
  rows.push_back({"concat_first_axis", [](Tensor* t) {
                    // The short piece comes first, so the elements of t start at offset 5, and the
                    // result has 1105.
                    auto y = operand_of_shape(t, {5}, t->dtype, 9);
                    return kelto::concat_templates({y.get(), t}, 0);
                  }});

  rows.push_back({"select_block", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    return x->select_templates({"2:5", "10:20"});
                  }});
  rows.push_back({"permute", [](Tensor* t) {
                    auto x = reshaped(t, {4, 25, 11});
                    return x->permute_templates({2, 0, 1});
                  }});
  rows.push_back({"permute_transposing_inner", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    return x->permute_templates({1, 0});
                  }});
  // Axes 3 and 4 stay neighbours, as do 1 and 2, so the move equals a permutation of {2, 10, 55}
  // into {2, 55, 10}.
  rows.push_back({"permute_merged_runs", [](Tensor* t) {
                    auto x = reshaped(t, {2, 5, 2, 11, 5});
                    return x->permute_templates({0, 3, 4, 1, 2});
                  }});
  // Above the serial threshold: the threaded pieces and partial tiles.
  rows.push_back({"permute_large_transposing", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    // Tiling 10 by 110 with {7, 5} gives 70 by 550, or 38500 elements. The
                    // enlarged tensor is only a temporary and is released when the lambda returns.
                    Owned big(kelto::tile_templates(x.get(), {7, 5}));
                    return big->permute_templates({1, 0});
                  }});
  rows.push_back({"permute_large_rows", [](Tensor* t) {
                    auto x = reshaped(t, {10, 2, 55});
                    // The enlarged shape is {30, 4, 495}. The last axis keeps its place, so
                    // complete rows of 495 elements move as units.
                    Owned big(kelto::tile_templates(x.get(), {3, 2, 9}));
                    return big->permute_templates({1, 0, 2});
                  }});
  rows.push_back({"tile_large", [](Tensor* t) {
                    auto x = reshaped(t, {10, 1, 110});
                    return kelto::tile_templates(x.get(), {3, 4, 9});
                  }});
  rows.push_back({"broadcast_inner", [](Tensor* t) {
                    auto x = reshaped(t, {1100, 1});
                    // The length-one axis is the innermost, so every single element is repeated
                    // three times in a row instead of whole rows being copied.
                    return Tensor::broadcast_to_templates(x.get(), {1100, 3});
                  }});
  // The open dimension is worked out from the rest: 1100 / (4 * 11) = 25.
  rows.push_back({"reshape", [](Tensor* t) { return t->reshape_templates({4, -1, 11}); }});
  rows.push_back({"unsqueeze_squeeze", [](Tensor* t) {
                    Owned x(t->unsqueeze_templates(1));
                    return x->squeeze_templates(1);
                  }});
  rows.push_back({"select_lists", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    // The list is out of order and repeats row 1, so the result has three rows
                    // although only two different ones are read.
                    return x->select_ndim_templates({"7,1,1", ":"});
                  }});
  rows.push_back({"set_select_lists", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    auto v = operand_of_shape(t, {2, 110}, t->dtype, 4);
                    x->set_select_ndim_templates({"3,8", ":"}, v.get());
                    // The call writes into x, which is itself the result; releasing it keeps the
                    // owner from freeing it on return.
                    return x.release();
                  }});
  // Two contributions per position: the sum does not depend on their order.
  rows.push_back({"select_lists_grad", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    auto g = operand_of_shape(t, {3, 110}, t->dtype, 2);
                    // Gradient rows 0 and 2 both belong to row 4. Adding two floating values gives
                    // the same sum in either order, which would not hold for three or more.
                    return x->select_ndim_grad_templates({"4,1,4", ":"}, g.get());
                  }});
  rows.push_back({"set_select_lists_grad", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    return x->set_select_ndim_grad_templates({"9,2,2", ":"}, x.get());
                  }});

  // Rows 2, 9 and 2 are read, with -1 counted from the end of the ten rows; the stride of 110
  // turns a row number into an element offset.
  rows.push_back(adv_read_row("rows", 3, 1, 110, {10}, {110}, {2, -1, 2}));
  // The table is read in columns: (0, 5), (9, 109), (-3, -110) and (2, 0). The strides {110, 1}
  // give the offsets 5, 1099, 770 and 220 once the negative indices are counted from the end.
  rows.push_back(adv_read_row("elements", 4, 2, 1, {10, 110}, {110, 1}, {0, 9, -3, 2, 5, 109, -110, 0}));
  rows.push_back({"adv_indexing_write", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    // The three rows are different, so no element is written twice and the order
                    // of the writes cannot matter.
                    auto idx = index_tensor<int64_t>(t, {1, 3}, {2, -1, 5});
                    auto v = operand_of_shape(t, {3, 110}, t->dtype, 6);
                    x->set_adv_indexing_templates(3, 1, 110, {10}, {110}, idx.get(), v.get());
                    return x.release();
                  }});
  rows.push_back({"adv_indexing_grad", [](Tensor* t) {
                    auto g = operand_of_shape(t, {3, 110}, t->dtype, 8);
                    // Of ten rows, -6 is row 4 again, so two gradients meet there through
                    // different spellings, this time with 32-bit indices.
                    auto idx = index_tensor<int32_t>(t, {1, 3}, {4, -6, 0});
                    return g->adv_indexing_grad_templates(3, 1, 110, {10}, {110}, idx.get(), {10, 110});
                  }});
  rows.push_back({"adv_indexing_grad_repeated", [](Tensor* t) {
                    auto g = operand_of_shape(t, {2, 110}, t->dtype, 1);
                    auto idx = index_tensor<int32_t>(t, {1, 2}, {7, 7});
                    return g->adv_indexing_grad_templates(2, 1, 110, {10}, {110}, idx.get(), {10, 110});
                  }});
  rows.push_back({"adv_indexing_write_grad", [](Tensor* t) {
                    auto x = reshaped(t, {10, 110});
                    // Row 3 is named twice and -10 is the lowest valid index, row 0. The result
                    // takes the shape of the written values, {3, 110}.
                    auto idx = index_tensor<int64_t>(t, {1, 3}, {3, 3, -10});
                    return x->set_adv_indexing_grad_templates(3, 1, 110, {10}, {110}, idx.get(), {3, 110});
                  }});

  rows.push_back({"nonzero", [](Tensor* t) {
                    auto x = reshaped(t, {20, 55});
                    // The host and the GPU have separate entry points, so the row picks one by
                    // where its operand lives. The size of the result depends on the data.
                    return x->isCPU() ? cpu_nonzero_dtypes(x.get()) : gpu_nonzero_dtypes(x.get());
                  }});

  // The span of 275 in steps of 0.25 makes 1100 elements. Only the device and dtype of t are used,
  // not its values.
  rows.push_back({"arange", [](Tensor* t) { return Tensor::arange(-2.5, 272.5, 0.25, t->device, t->dtype); },
                  {1, 2, 3, 4, 5, 6, 7}});
  // From -3 to 1096 there are 1099 steps for 1100 points, so the step is exactly 1 and integer
  // dtypes lose nothing.
  rows.push_back({"linspace", [](Tensor* t) { return Tensor::linspace(-3, 1096, 1100, t->device, t->dtype); },
                  {1, 2, 3, 4, 5, 6, 7}});
  rows.push_back({"reciprocal", [](Tensor* t) { return t->reciprocal_templates(); }});
  rows.push_back({"conjugate", [](Tensor* t) {
                    // This implementation fills a tensor supplied by its caller, so the output is
                    // allocated first on the operand's device.
                    Tensor* out = gpu_differential::same_device_tensor(t, t->dtype);
                    kelto::conjugate_templates_impl(t, out);
                    return out;
                  }});
  rows.push_back({"real", [](Tensor* t) { return kelto::real(t); }, {8, 9}});
  rows.push_back({"imag", [](Tensor* t) { return kelto::imag(t); }, {8, 9}});
  // A 30 by 40 matrix has diagonals from -29 to 39. Those two ends hold one element each, while 40
  // and -30 lie just outside and hold none. In the row name the minus sign becomes m, so -5 gives
  // trace_grad_km5.
  for (int k : {0, 3, -5, 39, -29, 40, -30})
    rows.push_back({"trace_grad_k" + std::string(k < 0 ? "m" : "") + std::to_string(k < 0 ? -k : k),
                    [k](Tensor* t) { return Tensor::trace_grad_templates(t, {30, 40}, k); }});
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialCore, core_rows);

}  // namespace
#endif
