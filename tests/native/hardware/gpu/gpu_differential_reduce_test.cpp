// GPU reductions, sorts, norms, log-softmax and cumulative sums: differential
// rows against the host, and the kernels' own rules on small examples.
#if !defined(KELTO_GPU_OFF)
#include <cmath>
#include <limits>
#include <memory>

#include "descriptors/descriptor_reduce.h"
#include "gpu_differential.h"
#include "support/test_support.h"
#include "gpu_differential_tame.h"
#include "gpu_ordering_values.h"
#include "gpu_test_values.h"
#include "hardware/gpu/gpu_reduce.h"
#include "hardware/gpu/gpu_reduce_map.h"
#include "tensor/tensor_utils_reduce.h"

namespace {

using gpu_differential::C64;
using gpu_differential::DifferentialRow;
using gpu_differential::tame_like;
using gpu_test::tensor_of;
using gpu_test::values_of;
using TensorPtr = std::unique_ptr<Tensor>;

// Type codes for the orderings and extrema. Codes 8 and 9, which are in kFloating, are left out
// here.
const std::vector<int64_t> kReal = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<int64_t> kFloating = {6, 7, 8, 9};

// Gives a clone the wanted shape, so the row's input keeps its own. The caller owns the result,
// and the shape must hold as many elements as `t`: {100, 11}, {4, 25, 11} and {1100} all hold
// 1100.
Tensor* matrix_view(Tensor* t, const std::vector<int64_t>& shape) {
  Tensor* v = t->clone();
  v->reshape_(shape);
  return v;
}

// A host integer result as a one-element int64 tensor on `like`'s device.
Tensor* index_tensor(int64_t value, Tensor* like) {
  // On the host the tensor itself is handed over. For a GPU the copy is returned and `host` is
  // freed on leaving.
  TensorPtr host(tensor_of<int64_t>({1}, {value}, kelto::kInt64, 0));
  return like->isCPU() ? host.release() : host->GPU(like->device);
}

// Builds a row that runs `f` on the input's own values in the given shape. The view is freed as
// soon as `f` returns, so `f` must return a tensor other than the one it was given.
template <typename F>
DifferentialRow raw_row(const std::string& name, std::vector<int64_t> dtypes, const std::vector<int64_t>& shape, F f) {
  return {name,
          [shape, f](Tensor* t) {
            TensorPtr v(matrix_view(t, shape));
            return f(v.get());
          },
          dtypes};
}

// Like raw_row, but on tame_like values, whose sums are exact. Results then do not depend on the
// order in which a kernel adds, which the comparison with the host needs.
template <typename F>
DifferentialRow tame_row(const std::string& name, std::vector<int64_t> dtypes, const std::vector<int64_t>& shape, F f) {
  return {name,
          [shape, f](Tensor* t) {
            TensorPtr v(tame_like(t, shape));
            return f(v.get());
          },
          dtypes};
}

// Both zeros among small integers in a [100, 11] matrix, so that lines along
// either axis start and end with runs of zeros led by -0: the scans start
// their sums from zero, where a lone -0 gives +0.
template <typename F>
DifferentialRow signed_zero_row(const std::string& name, std::vector<int64_t> dtypes, F f) {
  return {name,
          [f](Tensor* t) {
            const std::vector<double> cycle = {-0.0, 0.0, -0.0, 1, -1, -0.0, 2};
            std::vector<double> values(1100);
            // Stepping by 5 through 7 entries visits each one, since 5 and 7 share no factor: the
            // values run -0, -0, 1, 0, 2, -1, -0 and repeat. The first row therefore opens with
            // two -0, whose running sums must come out as +0. Down a column the index moves by 11
            // * 5 = 55, or 6 modulo 7, which also visits each entry.
            for (size_t i = 0; i < values.size(); ++i) values[i] = cycle[(i * 5) % cycle.size()];
            TensorPtr v(gpu_ordering::values_like(t, {100, 11}, values));
            return f(v.get());
          },
          dtypes};
}

std::vector<DifferentialRow> reduce_rows() {
  std::vector<DifferentialRow> rows;
  const std::vector<int64_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Of a {100, 11} matrix, axis 0 gives 11 lines of 100 elements and axis 1 gives 100 lines of 11.
  for (int axis : {0, 1}) {
    const std::string a = std::to_string(axis);
    rows.push_back(
        raw_row("sum_axis" + a, all, {100, 11}, [axis](Tensor* v) { return v->sum_templates({axis}, false); }));
    rows.push_back(
        raw_row("mean_axis" + a, kFloating, {100, 11}, [axis](Tensor* v) { return v->mean_templates({axis}, true); }));
    // Codes 0 to 5 run on the raw values and the floating codes on tame ones. Floating addition
    // depends on how terms are grouped, so running sums match the host to the byte just when each
    // partial sum is exact.
    rows.push_back(raw_row("cumsum_axis" + a, {0, 1, 2, 3, 4, 5}, {100, 11},
                           [axis](Tensor* v) { return kelto::cumsum_templates(v, axis); }));
    rows.push_back(tame_row("cumsum_float_axis" + a, kFloating, {100, 11},
                            [axis](Tensor* v) { return kelto::cumsum_templates(v, axis); }));
    rows.push_back(tame_row("cumsumgrad_axis" + a, kFloating, {100, 11},
                            [axis](Tensor* v) { return kelto::cumsumgrad_templates(v, axis); }));
    rows.push_back(signed_zero_row("cumsum_signed_zeros_axis" + a, kFloating,
                                   [axis](Tensor* v) { return kelto::cumsum_templates(v, axis); }));
    rows.push_back(signed_zero_row("cumsumgrad_signed_zeros_axis" + a, kFloating,
                                   [axis](Tensor* v) { return kelto::cumsumgrad_templates(v, axis); }));
    rows.push_back(raw_row("log_softmax_axis" + a, {6, 7}, {100, 11},
                           [axis](Tensor* v) { return kelto::log_softmax_templates(v, axis); }));
    rows.push_back(raw_row("log_softmax_grad_axis" + a, {6, 7}, {100, 11}, [axis](Tensor* v) {
      // The gradient kernel takes the incoming gradient and the forward output. Here `v` stands in
      // for the gradient, and `out` is any fixed data of the same shape, not a real log-softmax;
      // the host gets the same pair.
      TensorPtr out(tame_like(v, v->shape));
      return kelto::log_softmax_grad_templates(v, out.get(), axis);
    }));
    rows.push_back(
        tame_row("max_axis" + a, kReal, {100, 11}, [axis](Tensor* v) { return v->max_templates({axis}, false); }));
    rows.push_back(
        tame_row("min_axis" + a, kReal, {100, 11}, [axis](Tensor* v) { return v->min_dtypes({axis}, false); }));
    rows.push_back(
        tame_row("argmax_axis" + a, kReal, {100, 11}, [axis](Tensor* v) { return v->argmax_dtypes({axis}, false); }));
    rows.push_back(
        tame_row("argmin_axis" + a, kReal, {100, 11}, [axis](Tensor* v) { return v->argmin_dtypes({axis}, false); }));
    rows.push_back(tame_row("median_axis" + a, {1, 2, 3, 4, 5, 6, 7}, {100, 11},
                            [axis](Tensor* v) { return v->median_templates({axis}, false); }));
    // {110, 10} has an even count along both axes, so each median averages two middle values. In
    // the {100, 11} row above, axis 1 has 11 elements and a single middle value.
    rows.push_back(tame_row("median_even_axis" + a, {1, 2, 3, 4, 5, 6, 7}, {110, 10},
                            [axis](Tensor* v) { return v->median_templates({axis}, false); }));
    for (bool descending : {false, true}) {
      rows.push_back(
          tame_row("sort_axis" + a + (descending ? "_descending" : ""), kReal, {100, 11},
                   [axis, descending](Tensor* v) { return v->reduced_sort_templates(axis, descending, false); }));
    }
    rows.push_back(tame_row("l2_norm_axis" + a, kFloating, {100, 11}, [axis](Tensor* v) {
      // The call returns two tensors that the caller owns: the norm and the sum of squares. The
      // row can return just one, so the second is deleted here.
      auto results = v->l2_norm_templates(axis, false);
      delete results[1];
      return results[0];
    }));
    rows.push_back(tame_row("l2_norm_grad_axis" + a, kFloating, {100, 11}, [axis](Tensor* v) {
      auto results = v->l2_norm_templates(axis, false);
      // The norm doubles as the incoming gradient. Since the result is x * grad / norm, it comes
      // out close to the input itself.
      TensorPtr norm(results[0]), sumsq(results[1]);
      return v->l2_norm_grad_templates(norm.get(), sumsq.get(), axis);
    }));
  }
  // Axes 0 and 2 of {4, 25, 11} leave 25 sums of 44 elements each. The kept axis lies between the
  // reduced ones, so a group is not one contiguous run of memory.
  rows.push_back(raw_row("sum_two_axes", {0, 4, 6, 7, 9}, {4, 25, 11}, [](Tensor* v) {
    return v->sum_templates({0, 2}, false);
  }));
  rows.push_back(raw_row("sum_all", all, {1100}, [](Tensor* v) { return v->sum_templates(); }));
  rows.push_back(tame_row("max_all", kReal, {1100}, [](Tensor* v) { return v->max_templates(); }));
  rows.push_back(tame_row("min_all", kReal, {1100}, [](Tensor* v) { return v->min_dtypes(); }));
  // The argmax over a whole tensor comes back as a host integer, so index_tensor wraps it into
  // something the row can return.
  rows.push_back(tame_row("argmax_all", kReal, {1100}, [](Tensor* v) { return index_tensor(v->argmax_dtypes(), v); }));
  rows.push_back(tame_row("argmin_all", kReal, {1100}, [](Tensor* v) { return index_tensor(v->argmin_dtypes(), v); }));
  // An odd count of 1099 has one middle element, at sorted position 549, and no pair to average.
  rows.push_back(
      tame_row("median_all_odd", {1, 2, 3, 4, 5, 6, 7}, {1099}, [](Tensor* v) { return v->median_templates(); }));
  rows.push_back(tame_row("sort_all", kReal, {1100}, [](Tensor* v) { return v->sort_all_templates(false, true); }));
  rows.push_back(
      tame_row("sort_all_descending", kReal, {1100}, [](Tensor* v) { return v->sort_all_templates(true, false); }));
  rows.push_back(tame_row("l2_norm_all", kFloating, {1100}, [](Tensor* v) { return v->l2_norm_templates(); }));
  rows.push_back(tame_row("mean_all_grad", kFloating, {1100}, [](Tensor* v) {
    // mean_all_grad takes a one-element gradient, and the sum supplies one. It is spread over 32 *
    // 32 = 1024 elements, each getting the sum divided by 1024.
    TensorPtr g(v->sum_templates());
    return kelto::mean_all_grad(g.get(), {32, 32});
  }));
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialReduce, reduce_rows);

// Extrema of lines that hold NaNs of both signs (first, later or only),
// infinities and both zeros: the host never chooses a NaN.
std::vector<DifferentialRow> extremum_rows() {
  using gpu_ordering::ordering_row;
  std::vector<DifferentialRow> rows;
  // In {25, 44}, axis 0 has lines of 25 and axis 1 lines of 44. The first line along axis 1 is the
  // all-NaN row, so the axis kernels also meet a line without any number to choose.
  for (int axis : {0, 1}) {
    const std::string a = std::to_string(axis);
    rows.push_back(ordering_row("max_axis" + a, kReal, {25, 44},
                                [axis](Tensor* v) { return v->max_templates({axis}, false); }));
    rows.push_back(ordering_row("min_axis" + a, kReal, {25, 44},
                                [axis](Tensor* v) { return v->min_dtypes({axis}, false); }));
    rows.push_back(ordering_row("argmax_axis" + a, kReal, {25, 44},
                                [axis](Tensor* v) { return v->argmax_dtypes({axis}, false); }));
    rows.push_back(ordering_row("argmin_axis" + a, kReal, {25, 44},
                                [axis](Tensor* v) { return v->argmin_dtypes({axis}, false); }));
  }
  // The whole matrix, and its first row alone, which is all NaN.
  for (int64_t rows_taken : {25, 1}) {
    const std::string s = rows_taken == 1 ? "_nan_row" : "_all";
    const std::vector<int64_t> shape = {rows_taken, 44};
    rows.push_back(ordering_row("max" + s, kReal, shape, [](Tensor* v) { return v->max_templates(); }));
    rows.push_back(ordering_row("min" + s, kReal, shape, [](Tensor* v) { return v->min_dtypes(); }));
    rows.push_back(
        ordering_row("argmax" + s, kReal, shape, [](Tensor* v) { return index_tensor(v->argmax_dtypes(), v); }));
    rows.push_back(
        ordering_row("argmin" + s, kReal, shape, [](Tensor* v) { return index_tensor(v->argmin_dtypes(), v); }));
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialExtremum, extremum_rows);

// Medians of lines and tensors holding NaNs of both signs (all-NaN lines
// among them), both zeros, infinities and ties, for odd and even counts, and
// of the pairs an even count takes the mean of.
std::vector<DifferentialRow> median_rows() {
  using gpu_ordering::ordering_row;
  const std::vector<int64_t> kMedian = {1, 2, 3, 4, 5, 6, 7};
  std::vector<DifferentialRow> rows;
  // The two shapes together give both axes an odd and an even count: axis 0 has lines of 25 and
  // 24, axis 1 lines of 44 and 45.
  for (const std::vector<int64_t>& shape : {std::vector<int64_t>{25, 44}, std::vector<int64_t>{24, 45}}) {
    const std::string s = "_" + std::to_string(shape[0]) + "x" + std::to_string(shape[1]);
    for (int axis : {0, 1}) {
      rows.push_back(ordering_row("median_axis" + std::to_string(axis) + s, kMedian, shape,
                                  [axis](Tensor* v) { return v->median_templates({axis}, false); }));
    }
  }
  // Whole-tensor medians over 1100, 1075, 44 and 43 elements, so even and odd counts are met both
  // for the full matrix and for a single row.
  for (const std::vector<int64_t>& shape : {std::vector<int64_t>{25, 44}, std::vector<int64_t>{25, 43},
                                            std::vector<int64_t>{1, 44}, std::vector<int64_t>{1, 43}}) {
    const std::string s = "_" + std::to_string(shape[0]) + "x" + std::to_string(shape[1]);
    rows.push_back(ordering_row("median_all" + s, kMedian, shape, [](Tensor* v) { return v->median_templates(); }));
  }
  const std::vector<double> pairs = gpu_ordering::middle_pairs();
  // The pairs lie flat, two values each, so half the length is the number of lines in the {count,
  // 2} matrix below. Reducing axis 1 gives one median per pair.
  const int64_t count = static_cast<int64_t>(pairs.size() / 2);
  rows.push_back({"median_of_pairs",
                  [pairs, count](Tensor* t) {
                    TensorPtr v(gpu_ordering::values_like(t, {count, 2}, pairs));
                    return v->median_templates({1}, false);
                  },
                  kMedian});
  // The same pairs again, each as a tensor of its own, because the median of a whole tensor takes
  // a different call from the median along an axis. The pair's index keeps the row names apart.
  for (int64_t p = 0; p < count; ++p) {
    const std::vector<double> pair = {pairs[2 * p], pairs[2 * p + 1]};
    rows.push_back({"median_all_of_pair" + std::to_string(p),
                    [pair](Tensor* t) {
                      TensorPtr v(gpu_ordering::values_like(t, {2}, pair));
                      return v->median_templates();
                    },
                    kMedian});
  }
  return rows;
}

GPU_DIFFERENTIAL_SUITE(GpuDifferentialMedian, median_rows);

class GpuReduceKernels : public ::testing::Test {
 protected:
  // Most tests here work on device 1000; the comparison of variances with the host uses device
  // 1001, hence two GPUs.
  void SetUp() override { REQUIRE_TWO_GPUS(); }

  // One group per row of a [rows, cols] GPU tensor.
  static std::unique_ptr<ReduceDescriptor2> row_groups(const std::vector<int64_t>& shape) {
    // The reduced axis is the last one: {2, 3} gives two groups of three, and a one-dimensional
    // {2} gives a single group holding everything. The descriptor must be built with the shape
    // before its output_shape is read.
    auto rd = std::make_unique<ReduceDescriptor2>(std::vector<int>{static_cast<int>(shape.size()) - 1}, false, 1000);
    rd->build(shape);
    return rd;
  }

  // Runs one kernel over the rows of a small matrix and returns one value per row. The result is
  // read back as T, so `out_dtype` must have T as its element type; the argmax cases use kInt32
  // with int32_t for this reason.
  template <typename T>
  static std::vector<T> grouped(void (*op)(Tensor*, Tensor*, ReduceDescriptor2*), const std::vector<int64_t>& shape,
                                const std::vector<T>& values, int64_t dtype, int64_t out_dtype) {
    TensorPtr in(tensor_of<T>(shape, values, dtype));
    auto rd = row_groups(shape);
    TensorPtr out(new Tensor(rd->output_shape, Tensor::option_code(out_dtype, 1000)));
    op(in.get(), out.get(), rd.get());
    return values_of<T>(out.get());
  }
};

TEST_F(GpuReduceKernels, AxisSumsAndMeansWrapInTheElementType) {
  // 100 + 100 = 200 does not fit int8 and wraps to 200 - 256 = -56. For uint8, 200 + 100 = 300
  // wraps to 44.
  EXPECT_EQ(grouped<int8_t>(gpu_sum_templates, {1, 2}, {100, 100}, kelto::kInt8, kelto::kInt8),
            std::vector<int8_t>{-56});
  EXPECT_EQ(grouped<uint8_t>(gpu_sum_templates, {1, 2}, {200, 100}, kelto::kUint8, kelto::kUint8),
            std::vector<uint8_t>{44});
  // The sum wraps before the division: -56 / 2 = -28 and 44 / 2 = 22, where a wider sum would give
  // 100 and 150.
  EXPECT_EQ(grouped<int8_t>(gpu_mean_templates, {1, 2}, {100, 100}, kelto::kInt8, kelto::kInt8),
            std::vector<int8_t>{-28});
  EXPECT_EQ(grouped<uint8_t>(gpu_mean_templates, {1, 2}, {200, 100}, kelto::kUint8, kelto::kUint8),
            std::vector<uint8_t>{22});
  // Integer division drops the fraction toward zero: 3 / 2 = 1 and -3 / 2 = -1, not -2.
  EXPECT_EQ(grouped<int32_t>(gpu_mean_templates, {2, 2}, {1, 2, -1, -2}, kelto::kInt32, kelto::kInt32),
            (std::vector<int32_t>{1, -1}));
  // bool: the sum is a logical or; the mean is true only for a group of one true.
  EXPECT_EQ(grouped<bool>(gpu_sum_templates, {2, 2}, {false, true, false, false}, kelto::kBool, kelto::kBool),
            (std::vector<bool>{true, false}));
  // Two trues add up to true, which counts as 1, and 1 / 2 is 0 in integers, so the mean is false.
  EXPECT_EQ(grouped<bool>(gpu_mean_templates, {1, 2}, {true, true}, kelto::kBool, kelto::kBool),
            std::vector<bool>{false});
  EXPECT_EQ(grouped<bool>(gpu_mean_templates, {1, 1}, {true}, kelto::kBool, kelto::kBool), std::vector<bool>{true});
}

TEST_F(GpuReduceKernels, TheIndexMapIsUploadedOnceAndKeptByTheDescriptor) {
  TensorPtr in(tensor_of<float>({2, 3}, {1, 2, 3, 4, 5, 6}, kelto::kFloat32));
  auto rd = row_groups({2, 3});
  TensorPtr out(new Tensor({2}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_initialize_rd(rd.get(), in.get(), out.get(), true);
  int32_t* uploaded = rd->gpu_index_map;
  // Stops the test on a null pointer, as the later checks that the pointer is unchanged would hold
  // for null too.
  ASSERT_NE(uploaded, nullptr);
  // Once the map is on the GPU the descriptor no longer holds a host copy.
  EXPECT_EQ(rd->index_map, nullptr);
  // A second call must find the uploaded map and keep it. A new upload would change the pointer
  // held in `uploaded`.
  gpu_initialize_rd(rd.get(), in.get(), out.get(), true);
  EXPECT_EQ(rd->gpu_index_map, uploaded);
  // The sums and means walk the input by strides and leave the map alone.
  gpu_mean_templates(in.get(), out.get(), rd.get());
  EXPECT_EQ(rd->gpu_index_map, uploaded);
  EXPECT_EQ(values_of<float>(out.get()), (std::vector<float>{2, 5}));
}

TEST_F(GpuReduceKernels, MeanGradientSpreadsFloatsAndSkipsIntegers) {
  TensorPtr grad(tensor_of<float>({1}, {1.0f}, kelto::kFloat32));
  // A gradient of 1 over four elements gives 1 / 4 = 0.25 for each.
  TensorPtr spread(kelto::mean_all_grad(grad.get(), {4}));
  EXPECT_EQ(values_of<float>(spread.get()), std::vector<float>(4, 0.25f));
  TensorPtr int_grad(tensor_of<int32_t>({1}, {8}, kelto::kInt32));
  // An integer gradient is not divided: 8 over four elements gives zeros rather than 2.
  TensorPtr kept(kelto::mean_all_grad(int_grad.get(), {4}));
  EXPECT_EQ(values_of<int32_t>(kept.get()), std::vector<int32_t>(4, 0));
}

TEST_F(GpuReduceKernels, ExtremaKeepTheFirstAndNeverChooseANaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float lowest = std::numeric_limits<float>::lowest();
  // Ties go to the first position: 7 stands at 1 and 2 and the argmax is 1. The argmin of {2, 1,
  // 1} is likewise 1.
  EXPECT_EQ(grouped<int32_t>(gpu_argmax_dtypes, {1, 3}, {3, 7, 7}, kelto::kInt32, kelto::kInt32),
            std::vector<int32_t>{1});
  EXPECT_EQ(grouped<int32_t>(gpu_argmin_tempaltes, {1, 3}, {2, 1, 1}, kelto::kInt32, kelto::kInt32),
            std::vector<int32_t>{1});
  // A NaN in front is the hard case. A scan that began with the first element would stay at NaN,
  // because each comparison with NaN is false.
  EXPECT_EQ(grouped<float>(gpu_max_dtypes, {1, 3}, {nan, 1, 2}, kelto::kFloat32, kelto::kFloat32),
            std::vector<float>{2});
  EXPECT_EQ(grouped<float>(gpu_max_dtypes, {1, 3}, {1, nan, 2}, kelto::kFloat32, kelto::kFloat32),
            std::vector<float>{2});
  EXPECT_EQ(grouped<float>(gpu_min_dtypes, {1, 3}, {1, nan, 2}, kelto::kFloat32, kelto::kFloat32),
            std::vector<float>{1});
  // A line of NaNs gives the scan's start value at position 0.
  EXPECT_EQ(grouped<float>(gpu_max_dtypes, {1, 2}, {nan, -nan}, kelto::kFloat32, kelto::kFloat32),
            std::vector<float>{lowest});
  // The whole-tensor functions take no descriptor but follow the same rule: the value is the
  // lowest finite float, not minus infinity, and the index is 0.
  TensorPtr nans(tensor_of<float>({2}, {-nan, nan}, kelto::kFloat32));
  EXPECT_EQ(values_of<float>(TensorPtr(gpu_max_dtypes(nans.get())).get()), std::vector<float>{lowest});
  EXPECT_EQ(gpu_argmax_dtypes(nans.get()), 0);
  // Read as signed bytes, 200 would be -56 and 100 would win, so this needs an unsigned
  // comparison.
  EXPECT_EQ(grouped<uint8_t>(gpu_max_dtypes, {1, 2}, {200, 100}, kelto::kUint8, kelto::kUint8),
            std::vector<uint8_t>{200});

  TensorPtr whole(tensor_of<int32_t>({4}, {4, 2, 2, 9}, kelto::kInt32));
  EXPECT_EQ(gpu_argmin_tempaltes(whole.get()), 1);
  EXPECT_EQ(gpu_argmax_dtypes(whole.get()), 3);
  TensorPtr int16s(tensor_of<int16_t>({3}, {-5, 300, 2}, kelto::kInt16));
  TensorPtr top(gpu_max_dtypes(int16s.get()));
  // A whole-tensor maximum is a tensor of no dimensions that stays on the input's GPU.
  EXPECT_EQ(top->ndim, 0);
  EXPECT_EQ(top->device, 1000);
  EXPECT_EQ(values_of<int16_t>(top.get()), std::vector<int16_t>{300});
}

TEST_F(GpuReduceKernels, VarianceFollowsTheIntegerAndComplexRules) {
  TensorPtr ints(tensor_of<int32_t>({4}, {1, 2, 3, 4}, kelto::kInt32));
  TensorPtr out(new Tensor({}, Tensor::option_code(kelto::kInt32, 1000)));
  // A null descriptor means the whole tensor. The integer mean of 1 to 4 is cut from 2.5 to 2, so
  // the squared deviations are 1, 0, 1 and 4, in total 6, and 6 / 4 gives 1.
  gpu_var_std_templates(ints.get(), out.get(), false, nullptr, false);
  EXPECT_EQ(values_of<int32_t>(out.get()), std::vector<int32_t>{1});
  // The unbiased form divides by n - 1: 6 / 3 = 2. With the exact mean the total would be 5, and 5
  // / 3 would give 1.
  gpu_var_std_templates(ints.get(), out.get(), true, nullptr, false);
  EXPECT_EQ(values_of<int32_t>(out.get()), std::vector<int32_t>{2});
  // The last flag asks for the standard deviation: the root of 2 is about 1.41 and is cut to 1.
  gpu_var_std_templates(ints.get(), out.get(), true, nullptr, true);
  EXPECT_EQ(values_of<int32_t>(out.get()), std::vector<int32_t>{1});

  // The mean is 0 and each element has a squared modulus of 1 + 1 = 2, in total 4. Dividing by 2
  // gives 2 and by n - 1 = 1 gives 4, and the output is of the real type.
  TensorPtr z(tensor_of<C64>({2}, {C64(1, 1), C64(-1, -1)}, kelto::kComplex64));
  TensorPtr real_out(new Tensor({}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_var_std_templates(z.get(), real_out.get(), false, nullptr, false);
  EXPECT_EQ(values_of<float>(real_out.get()), std::vector<float>{2});
  gpu_var_std_templates(z.get(), real_out.get(), true, nullptr, false);
  EXPECT_EQ(values_of<float>(real_out.get()), std::vector<float>{4});

  TensorPtr one(tensor_of<double>({1}, {5.0}, kelto::kFloat64));
  TensorPtr d_out(new Tensor({}, Tensor::option_code(kelto::kFloat64, 1000)));
  // One element leaves n - 1 = 0, and 0 / 0 is NaN. The biased form below divides by 1 and gives
  // 0.
  gpu_var_std_templates(one.get(), d_out.get(), true, nullptr, false);
  EXPECT_TRUE(std::isnan(values_of<double>(d_out.get())[0]));
  gpu_var_std_templates(one.get(), d_out.get(), false, nullptr, false);
  EXPECT_EQ(values_of<double>(d_out.get()), std::vector<double>{0.0});
}

// Variance of tame data (every sum exact) against the host, over the whole
// tensor (3000 complex elements span three blocks) and along both axes.
TEST_F(GpuReduceKernels, VarianceAndStandardDeviationMatchTheHost) {
  for (int64_t dtype : kFloating) {
    for (bool unbiased : {false, true}) {
      TensorPtr host(gpu_differential::tame_tensor({100, 30}, dtype, 0));
      TensorPtr gpu(host->GPU(1001));
      // Brings the GPU result to the host and widens both sides to double, so one comparison
      // serves all four types. The size check ends just this lambda on failure, which is enough to
      // keep the loop from reading past the shorter vector.
      auto expect_close = [&](Tensor* want, Tensor* got_gpu) {
        TensorPtr got(got_gpu->CPU());
        TensorPtr w(want->astype(kelto::kFloat64)), g(got->astype(kelto::kFloat64));
        const auto a = values_of<double>(w.get()), b = values_of<double>(g.get());
        ASSERT_EQ(a.size(), b.size());
        // The bound is absolute near zero and relative for large values: 1e-4 at 0, about 1e-2 at
        // 100. Unlike the byte-for-byte rows, this allows for rounding in the divisions and roots.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4 * (1 + std::fabs(a[i])));
      };
      TensorPtr hv(host->var_templates(unbiased)), gv(gpu->var_templates(unbiased));
      expect_close(hv.get(), gv.get());
      for (int axis : {0, 1}) {
        TensorPtr ha(host->std_templates({axis}, false, unbiased)), ga(gpu->std_templates({axis}, false, unbiased));
        expect_close(ha.get(), ga.get());
      }
    }
  }
}

TEST_F(GpuReduceKernels, MedianHalvesEachMiddleValueAlongAxesAndOfWholeTensors) {
  // For integers each middle value is halved before the two are added: 1 / 2 + 3 / 2 = 0 + 1 = 1,
  // and 3 / 2 + 5 / 2 = 1 + 2 = 3. Averaging the sums would give 2 and 4.
  EXPECT_EQ(grouped<int32_t>(gpu_median_templates, {2, 2}, {1, 3, 3, 5}, kelto::kInt32, kelto::kInt32),
            (std::vector<int32_t>{1, 3}));
  // Halving cuts toward zero: -3 / 2 = -1, plus 0, gives -1. Rounding down would give -2.
  EXPECT_EQ(grouped<int32_t>(gpu_median_templates, {1, 2}, {-3, 0}, kelto::kInt32, kelto::kInt32),
            std::vector<int32_t>{-1});
  // With an odd count the middle value is taken as it is: 3 from {1, 3, 5} and 4 from {2, 4, 8}.
  EXPECT_EQ(grouped<int32_t>(gpu_median_templates, {2, 3}, {5, 1, 3, 2, 8, 4}, kelto::kInt32, kelto::kInt32),
            (std::vector<int32_t>{3, 4}));
  // The same rule through the call with a null descriptor, which takes the median of the whole
  // tensor into an output without dimensions.
  auto whole = [](const std::vector<int32_t>& v) {
    TensorPtr in(tensor_of<int32_t>({static_cast<int64_t>(v.size())}, v, kelto::kInt32));
    TensorPtr out(new Tensor({}, Tensor::option_code(kelto::kInt32, 1000)));
    gpu_median_templates(in.get(), out.get(), nullptr);
    return values_of<int32_t>(out.get())[0];
  };
  EXPECT_EQ(whole({1, 3}), 1);
  EXPECT_EQ(whole({3, 5}), 3);
  // The middle values of the sorted data are 2 and 3, so 1 + 1 = 2. The float version below keeps
  // the halves and gives 2.5.
  EXPECT_EQ(whole({4, 1, 3, 2}), 2);
  EXPECT_EQ(whole({-3, 0}), -1);
  TensorPtr f(tensor_of<float>({4}, {4, 1, 3, 2}, kelto::kFloat32));
  TensorPtr f_out(new Tensor({}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_median_templates(f.get(), f_out.get(), nullptr);
  EXPECT_EQ(values_of<float>(f_out.get()), std::vector<float>{2.5f});
}

TEST_F(GpuReduceKernels, CumulativeSumsScanInTheElementType) {
  TensorPtr in(tensor_of<uint8_t>({2}, {200, 100}, kelto::kUint8));
  auto rd = row_groups({2});
  TensorPtr out(new Tensor({2}, Tensor::option_code(kelto::kUint8, 1000)));
  gpu_cumsum(in.get(), out.get(), rd.get());
  // The running sum wraps in uint8: 200, then 300 - 256 = 44.
  EXPECT_EQ(values_of<uint8_t>(out.get()), (std::vector<uint8_t>{200, 44}));
  TensorPtr flags(tensor_of<bool>({3}, {false, true, false}, kelto::kBool));
  TensorPtr ored(new Tensor({3}, Tensor::option_code(kelto::kBool, 1000)));
  auto rd3 = row_groups({3});
  gpu_cumsum(flags.get(), ored.get(), rd3.get());
  // For bool the running sum is a running logical or, so it stays true from the first true onward.
  EXPECT_EQ(values_of<bool>(ored.get()), (std::vector<bool>{false, true, true}));
  TensorPtr g(tensor_of<float>({1, 3}, {1, 1, 1}, kelto::kFloat32));
  // Input i is part of each running sum from i onward, so its gradient is the sum of the gradients
  // from i to the end: 3, 2, 1 for three ones.
  TensorPtr back(kelto::cumsumgrad_templates(g.get(), 1));
  EXPECT_EQ(values_of<float>(back.get()), (std::vector<float>{3, 2, 1}));
}

TEST_F(GpuReduceKernels, LogSoftmaxSubtractsTheMaximumFirst) {
  // exp(1000) overflows a float. With the maximum 1001 subtracted, the inputs are -1 and 0, the
  // log of the summed exponentials is ln(1 + e^-1) = 0.3133, and the results are -1.3133 and
  // -0.3133.
  TensorPtr in(tensor_of<float>({2}, {1000, 1001}, kelto::kFloat32));
  TensorPtr out(kelto::log_softmax_templates(in.get(), 0));
  const auto v = values_of<float>(out.get());
  EXPECT_NEAR(v[0], -1.3133f, 1e-4);
  EXPECT_NEAR(v[1], -0.3133f, 1e-4);
  TensorPtr g(tensor_of<double>({2}, {1, 0}, kelto::kFloat64));
  TensorPtr y(tensor_of<double>({2}, {std::log(0.25), std::log(0.75)}, kelto::kFloat64));
  // Each result is g - exp(y) * sum(g). The sum is 1, so it gives 1 - 0.25 = 0.75 and 0 - 0.75 =
  // -0.75.
  TensorPtr dx(kelto::log_softmax_grad_templates(g.get(), y.get(), 0));
  const auto d = values_of<double>(dx.get());
  EXPECT_NEAR(d[0], 0.75, 1e-12);
  EXPECT_NEAR(d[1], -0.75, 1e-12);
  TensorPtr ints(tensor_of<int32_t>({2}, {1, 2}, kelto::kInt32));
  TensorPtr int_out(new Tensor({2}, Tensor::option_code(kelto::kInt32, 1000)));
  EXPECT_EQ(gpu_test::error_of([&] { gpu_log_softmax_templates(ints.get(), 0, int_out.get()); }), "Invalid data type");
}

TEST_F(GpuReduceKernels, SortPlacesNaNWhateverItsSignAndRefusesComplexAsTheHostDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaNs of opposite sign stand at both ends of the input, so the sign bit shows which is
  // which after sorting. A sort on raw float bits would put the negative one in front of minus
  // infinity.
  TensorPtr in(tensor_of<float>({4}, {nan, 2, -std::numeric_limits<float>::infinity(), -nan}, kelto::kFloat32));
  TensorPtr up(new Tensor({4}, Tensor::option_code(kelto::kFloat32, 1000)));
  gpu_sort_templates(in.get(), up.get(), nullptr, false, true);
  const auto a = values_of<float>(up.get());
  EXPECT_EQ(a[0], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(a[1], 2.0f);
  // Both NaNs last, in their input order.
  EXPECT_TRUE(std::isnan(a[2]) && !std::signbit(a[2]));
  EXPECT_TRUE(std::isnan(a[3]) && std::signbit(a[3]));
  gpu_sort_templates(in.get(), up.get(), nullptr, true, true);
  const auto d = values_of<float>(up.get());
  // Descending order puts the NaNs first but still in input order, so the result is not simply the
  // ascending one reversed.
  EXPECT_TRUE(std::isnan(d[0]) && !std::signbit(d[0]));
  EXPECT_TRUE(std::isnan(d[1]) && std::signbit(d[1]));
  EXPECT_EQ(d[2], 2.0f);

  TensorPtr z(tensor_of<C64>({2}, {C64(2, 0), C64(1, 0)}, kelto::kComplex64));
  // Filled with 9s so that the last check can tell that the refused sort wrote nothing to its
  // output.
  TensorPtr z_out(tensor_of<C64>({2}, {C64(9, 9), C64(9, 9)}, kelto::kComplex64));
  EXPECT_EQ(test_support::error_of([&] { gpu_sort_templates(z.get(), z_out.get(), nullptr, false, false); }),
            "Invalid data type");
  EXPECT_EQ(values_of<C64>(z_out.get())[0].real, 9.0f);
}

TEST_F(GpuReduceKernels, L2NormsFloorTheSumOfSquaresAtEps) {
  TensorPtr v(tensor_of<float>({2}, {3, 4}, kelto::kFloat32));
  TensorPtr n(v->l2_norm_templates());
  EXPECT_EQ(values_of<float>(n.get()), std::vector<float>{5});
  TensorPtr z(tensor_of<C64>({1}, {C64(3, 4)}, kelto::kComplex64));
  TensorPtr zn(z->l2_norm_templates());
  // A complex tensor has a real norm: the modulus of 3 + 4i is 5, returned as kFloat32.
  EXPECT_EQ(zn->dtype, kelto::kFloat32);
  EXPECT_EQ(values_of<float>(zn.get()), std::vector<float>{5});

  TensorPtr m(tensor_of<float>({2, 3}, {3, 4, 0, 0, 0, 0}, kelto::kFloat32));
  auto along = m->l2_norm_templates(1, false);
  TensorPtr norm(along[0]), sumsq(along[1]);
  // The returned sum of squares is the raw one, 0 for the row of zeros. The floor shows up in the
  // norm alone.
  EXPECT_EQ(values_of<float>(sumsq.get()), (std::vector<float>{25, 0}));
  EXPECT_EQ(values_of<float>(norm.get())[0], 5.0f);
  // The square of 3.1622776e-4 is 1e-7, the floor put under the zero sum, so the norm of a zero
  // row is small but not 0.
  EXPECT_NEAR(values_of<float>(norm.get())[1], 3.1622776e-4f, 1e-9);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A floor taken with fmax would return its other argument for a NaN and hide it, so the NaN must
  // get through the floor here.
  TensorPtr with_nan(tensor_of<float>({1, 2}, {nan, 1}, kelto::kFloat32));
  auto nan_norm = with_nan->l2_norm_templates(1, false);
  TensorPtr nn(nan_norm[0]), ns(nan_norm[1]);
  // A NaN sum is not floored: its norm is NaN, as on the host.
  EXPECT_TRUE(std::isnan(values_of<float>(nn.get())[0]));
  EXPECT_TRUE(std::isnan(values_of<float>(ns.get())[0]));

  TensorPtr x(tensor_of<double>({1, 2}, {6, 8}, kelto::kFloat64));
  auto fwd = x->l2_norm_templates(1, false);
  TensorPtr xn(fwd[0]), xs(fwd[1]);
  TensorPtr grad(tensor_of<double>({1}, {10}, kelto::kFloat64));
  // The gradient takes the sum of squares, not the norm. Here it is 36 + 64 = 100 with root 10, so
  // x * 10 / 10 gives back {6, 8}.
  TensorPtr dx(x->l2_norm_grad_templates(grad.get(), xs.get(), 1));
  EXPECT_EQ(values_of<double>(dx.get()), (std::vector<double>{6, 8}));
}

}  // namespace
#endif
