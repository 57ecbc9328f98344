/*
 * Checks how textual selections, index tensors and row lists are turned into element positions,
 * and how reads, writes and gradients use them. The descriptor tests stay below the tensor level:
 * a descriptor is constructed from the selection, build is given a shape, and the resulting layout
 * or index map is compared with flat offsets worked out by hand. The later tests go through
 * tensors and cover the same kinds of selection, adding repeated positions, operands that share
 * storage, and refusals for bounds, dtype and shape.
 */
#include <gtest/gtest.h>

#include "descriptors/descriptor_tensor.h"
#include "hardware/cpu/cpu_indexing.h"
#include "tensor/tensor_utils_core.h"
#include "support/test_helpers_shapes.h"

using shapes_test::contains;
using shapes_test::error_of;
using shapes_test::host_tensor;
using shapes_test::iota;
using shapes_test::values_of;

namespace {

// Spells out a layout as a plain list by asking for the offsets in order, since the layout
// computes them from the position.
std::vector<int64_t> offsets_of(const SelectionLayout& layout) {
  std::vector<int64_t> out;
  for (int64_t j = 0; j < layout.count; ++j) out.push_back(layout.offset_of(j));
  return out;
}

TEST(Descriptors, LayoutsFollowTheWorkedExamples) {
  SelDescriptor sel({"1:", ":"}, 0);
  sel.build({3, 4});
  EXPECT_EQ(sel.output_shape, (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(offsets_of(sel.layout), (std::vector<int64_t>{4, 5, 6, 7, 8, 9, 10, 11}));
  SelDescriptor block({"1:3", "1:3"}, 0);
  block.build({3, 4});
  EXPECT_EQ(offsets_of(block.layout), (std::vector<int64_t>{5, 6, 9, 10}));
  // Lists on two axes combine as a grid, not pairwise: rows 2 and 0 with columns 1 and 3 give
  // 2*4+1 = 9, 11, 1 and 3, in the order listed.
  SelDescriptorV2 v2({"2,0", "1,3"}, 0);
  v2.build({3, 4});
  EXPECT_EQ(offsets_of(v2.layout), (std::vector<int64_t>{9, 11, 1, 3}));
  PermuteDescriptor p({0, 2, 1}, 0);
  p.build({1, 2, 2});
  // The map gives, for each output position, the input position it takes. It is a raw pointer, so
  // the length 4 comes from the shape {1, 2, 2}.
  EXPECT_EQ(std::vector<int32_t>(p.index_map, p.index_map + 4), (std::vector<int32_t>{0, 2, 1, 3}));
  GatherDescriptor g({0, 2, 1}, 0);
  g.build({1, 2, 2});
  EXPECT_EQ(std::vector<int32_t>(g.index_map, g.index_map + 4), (std::vector<int32_t>{0, 2, 1, 3}));
}

struct LayoutCase {
  std::vector<std::string> texts;
  std::vector<int64_t> shape;
  std::vector<int64_t> offsets;
  // False when a position is selected more than once, as with "2,0,2".
  bool distinct;
  size_t table_entries;  // offsets kept for listed axes
};

class SelectionLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every form of a selection walks the tensor row-major over the selection;
// only an axis picked by an uneven list keeps offsets, one per listed position.
TEST_P(SelectionLayouts, GiveRowMajorOffsets) {
  const LayoutCase& c = GetParam();
  SelDescriptorV2 desc(c.texts, 0);
  desc.build(c.shape);
  EXPECT_EQ(offsets_of(desc.layout), c.offsets);
  EXPECT_EQ(desc.layout.distinct, c.distinct);
  EXPECT_EQ(desc.layout.offsets().size(), c.table_entries);
}

// Two rows of this width hold 2^31 + 6 elements, so offsets at the end of row 1 do not fit 32
// bits. Building needs just the shape, so no such tensor is allocated.
constexpr int64_t kWide = (int64_t(1) << 30) + 3;

// A negative stop counts from the end: -4 on an extent of 3 is -1, just before index 0, so
// "2:-4:-1" reverses the axis. The list "0,1,2" is evenly spaced and needs no table, "2,0,1" keeps
// three offsets, and "1,1" keeps two despite its constant spacing. A trailing comma makes "1," a
// list of one.
INSTANTIATE_TEST_SUITE_P(
    Forms, SelectionLayouts,
    ::testing::Values(LayoutCase{{":", "1:4:2"}, {2, 5}, {1, 3, 6, 8}, true, 0},
                      LayoutCase{{"2:-4:-1", ":"}, {3, 2}, {4, 5, 2, 3, 0, 1}, true, 0},
                      LayoutCase{{"2:-4:-1", "1:-3:-1"}, {3, 2}, {5, 4, 3, 2, 1, 0}, true, 0},
                      LayoutCase{{"1", "2,0,1"}, {2, 3}, {5, 3, 4}, true, 3},
                      LayoutCase{{"0,1,2", "1"}, {3, 2}, {1, 3, 5}, true, 0},
                      LayoutCase{{"2,0,2", ":"}, {3, 2}, {4, 5, 0, 1, 4, 5}, false, 3},
                      LayoutCase{{"1,1"}, {3}, {1, 1}, false, 2},
                      LayoutCase{{"1", "-3:"}, {2, kWide}, {2 * kWide - 3, 2 * kWide - 2, 2 * kWide - 1}, true, 0},
                      LayoutCase{{"1", "-1"}, {2, kWide}, {2 * kWide - 1}, true, 0},
                      LayoutCase{{"1,", ":2"}, {2, kWide}, {kWide, kWide + 1}, true, 0}));

TEST(Select, SingleIndexAxesAreDroppedOnlyByVersionTwo) {
  auto t = iota({3, 4});
  std::unique_ptr<Tensor> row(t->select_ndim_templates({"1", ":"}));
  EXPECT_EQ(row->shape, (std::vector<int64_t>{4}));
  EXPECT_EQ(values_of<float>(row.get()), (std::vector<float>{4, 5, 6, 7}));
  std::unique_ptr<Tensor> kept(t->select_templates({"1", ":"}));
  EXPECT_EQ(kept->shape, (std::vector<int64_t>{1, 4}));
  // When both axes are picked by a single index the result has shape {1}, not an empty shape.
  std::unique_ptr<Tensor> one(t->select_ndim_templates({"1", "2"}));
  EXPECT_EQ(one->shape, (std::vector<int64_t>{1}));
}

TEST(Select, WritesAndGradients) {
  auto t = iota({3, 4});
  auto value = shapes_test::floats({4}, {9, 9, 9, 9});
  t->set_select_ndim_templates({"1", ":"}, value.get());
  EXPECT_EQ(values_of<float>(t.get())[5], 9);
  auto short_value = shapes_test::floats({3}, {1, 1, 1});
  EXPECT_TRUE(contains(error_of([&] { t->set_select_ndim_templates({"1", ":"}, short_value.get()); }),
                       "Incompatible dimensions"));
  // A double value is refused for a float tensor; the write does not convert.
  auto wide = host_tensor<double>({4}, {1, 1, 1, 1}, 7);
  EXPECT_TRUE(contains(error_of([&] { t->set_select_ndim_templates({"1", ":"}, wide.get()); }), "same data type"));
  auto g = shapes_test::floats({4}, {1, 2, 3, 4});
  // The gradient has the operand's full shape, with zeros outside the selected row.
  std::unique_ptr<Tensor> grad(t->select_ndim_grad_templates({"1", ":"}, g.get()));
  EXPECT_EQ(grad->shape, (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(values_of<float>(grad.get()), (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));
  // A position selected twice receives both contributions.
  auto twice = shapes_test::floats({2}, {1, 2});
  auto v = iota({3});
  std::unique_ptr<Tensor> acc(v->select_ndim_grad_templates({"1,1"}, twice.get()));
  EXPECT_EQ(values_of<float>(acc.get()), (std::vector<float>{0, 3, 0}));
}

// A value sharing the elements it is written into (the tensor itself, or an
// alias of it) is read whole before any element is overwritten.
TEST(Select, AValueSharingTheTargetIsReadWhole) {
  for (const bool through_alias : {false, true}) {
    auto t = iota({6});
    std::unique_ptr<Tensor> alias(t->alias());
    // The selection reverses six elements. Copying one by one from shared storage would read
    // positions already overwritten and give 0, 1, 2, 2, 1, 0.
    t->set_select_ndim_templates({"5:-7:-1"}, through_alias ? alias.get() : t.get());
    EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{5, 4, 3, 2, 1, 0})) << through_alias;
  }
}

TEST(Select, FillSetsEverySelectedElement) {
  auto t = iota({3, 4});
  const float nine = 9;
  // Rows 2 and 0 with columns 1 and 3 are flat positions 9, 11, 1 and 3. The fill value is passed
  // by address and is a float like the tensor's elements.
  t->fill_select_ndim_templates({"2,0", "1:4:2"}, &nine);
  EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{0, 9, 2, 9, 4, 5, 6, 7, 8, 9, 10, 9}));
}

TEST(AdvancedIndexing, ReadsWritesAndRefusesOutOfBoundIndices) {
  auto t = iota({4, 3});
  auto idx = host_tensor<int64_t>({1, 2}, {-1, 0}, 5);
  // The call describes two index tuples over one axis, three elements copied per tuple, that
  // axis's extent 4 and its stride 3. Index -1 wraps to row 3, so 9, 10, 11 come first.
  std::unique_ptr<Tensor> rows(t->adv_indexing_templates(2, 1, 3, {4}, {3}, idx.get(), {2, 3}));
  EXPECT_EQ(values_of<float>(rows.get()), (std::vector<float>{9, 10, 11, 0, 1, 2}));
  // The caller's index tensor must keep its dtype.
  EXPECT_EQ(idx->dtype, 5);
  auto values = shapes_test::floats({2, 3}, {1, 2, 3, 4, 5, 6});
  t->set_adv_indexing_templates(2, 1, 3, {4}, {3}, idx.get(), values.get());
  EXPECT_EQ(values_of<float>(t.get()), (std::vector<float>{4, 5, 6, 3, 4, 5, 6, 7, 8, 1, 2, 3}));
  auto bad = host_tensor<int32_t>({1, 2}, {4, 0}, 4);
  EXPECT_TRUE(contains(error_of([&] { t->adv_indexing_templates(2, 1, 3, {4}, {3}, bad.get(), {2, 3}); }),
                       "index 4 out of bounds."));
  // On an extent of 4, -4 is the lowest valid index and means row 0, which starts with 4 after the
  // write above.
  auto first = host_tensor<int32_t>({1, 1}, {-4}, 4);
  std::unique_ptr<Tensor> r0(t->adv_indexing_templates(1, 1, 3, {4}, {3}, first.get(), {1, 3}));
  EXPECT_EQ(values_of<float>(r0.get())[0], 4);
  auto f = shapes_test::floats({2}, {0, 1});
  EXPECT_TRUE(contains(error_of([&] { t->adv_indexing_templates(1, 1, 3, {4}, {3}, f.get(), {1, 3}); }),
                       "Not valid advance index"));
  // Geometry that would read past the tensor is refused.
  auto zero = host_tensor<int32_t>({1, 1}, {3}, 4);
  EXPECT_TRUE(contains(error_of([&] { t->adv_indexing_templates(1, 1, 6, {4}, {3}, zero.get(), {1, 6}); }),
                       "exceeds the indexed tensor"));
}

TEST(AdvancedIndexing, GradientAccumulatesRepeatedTuples) {
  auto g = host_tensor<uint8_t>({2, 1}, {200, 100}, 1);
  auto idx = host_tensor<int32_t>({1, 2}, {2, 2}, 4);
  // Both tuples name element 2, and the sum stays in uint8: 200 + 100 = 300 wraps to 44.
  std::unique_ptr<Tensor> full(g->adv_indexing_grad_templates(2, 1, 1, {4}, {1}, idx.get(), {4}));
  EXPECT_EQ(values_of<uint8_t>(full.get()), (std::vector<uint8_t>{0, 0, 44, 0}));
}

TEST(GatherScatter, FollowTheAxisExamples) {
  auto in = shapes_test::floats({2, 2}, {1, 2, 3, 4});
  auto idx = host_tensor<int64_t>({2, 2}, {0, 0, 1, 0}, 5);
  // Along axis 1 the index replaces the column and the row is kept: row 0 reads column 0 twice,
  // row 1 reads columns 1 and 0.
  std::unique_ptr<Tensor> g(kelto::gather_templates(in.get(), idx.get(), 1));
  EXPECT_EQ(values_of<float>(g.get()), (std::vector<float>{1, 1, 4, 3}));
  auto bad = host_tensor<int64_t>({2, 2}, {2, 0, 1, 0}, 5);
  EXPECT_TRUE(contains(error_of([&] { kelto::gather_templates(in.get(), bad.get(), 1); }),
                       "Not valid index value for gather axis."));
  EXPECT_EQ(in->shape, (std::vector<int64_t>{2, 2}));
  auto i32 = host_tensor<int32_t>({2, 2}, {0, 0, 1, 0}, 4);
  EXPECT_TRUE(contains(error_of([&] { kelto::gather_templates(in.get(), i32.get(), 1); }), "should have data type of int64"));
  // Gathering along axis 0 keeps the column, and an index with three columns has no counterpart in
  // an input with two.
  auto misfit = host_tensor<int64_t>({1, 3}, {0, 0, 0}, 5);
  EXPECT_TRUE(contains(error_of([&] { kelto::gather_templates(in.get(), misfit.get(), 0); }), "does not fit"));
  auto ones = shapes_test::floats({2, 2}, {1, 1, 1, 1});
  // The gradient counts the reads: element (0,0) was taken twice, (0,1) not at all.
  std::unique_ptr<Tensor> gg(kelto::gather_grad_templates(in.get(), ones.get(), idx.get(), 1));
  EXPECT_EQ(values_of<float>(gg.get()), (std::vector<float>{2, 0, 1, 1}));

  auto zeros = shapes_test::floats({3, 2}, {0, 0, 0, 0, 0, 0});
  auto sidx = host_tensor<int64_t>({2, 2}, {0, 1, 0, 2}, 5);
  auto src = shapes_test::floats({2, 2}, {1, 2, 3, 4});
  // The index replaces the row. Values 1 and 3 both go to (0,0), and the later one replaces the
  // earlier instead of being added. The input is left unchanged.
  std::unique_ptr<Tensor> s(kelto::scatter_templates(zeros.get(), src.get(), sidx.get(), 0));
  EXPECT_EQ(values_of<float>(s.get()), (std::vector<float>{3, 0, 0, 2, 0, 4}));
  EXPECT_EQ(values_of<float>(zeros.get()), std::vector<float>(6, 0));
  auto up = shapes_test::floats({3, 2}, {1, 1, 1, 1, 1, 1});
  // The last flag picks the operand. For the input, overwritten positions get zero; for the
  // source, the gradient is read back from the positions written.
  std::unique_ptr<Tensor> self_grad(kelto::scatter_grad_templates(up.get(), {3, 2}, sidx.get(), 0, false));
  EXPECT_EQ(values_of<float>(self_grad.get()), (std::vector<float>{0, 1, 1, 0, 1, 0}));
  std::unique_ptr<Tensor> src_grad(kelto::scatter_grad_templates(up.get(), {3, 2}, sidx.get(), 0, true));
  EXPECT_EQ(values_of<float>(src_grad.get()), std::vector<float>(4, 1));
}

TEST(Nonzero, ListsCoordinatesAndRefusesAnAllZeroTensor) {
  // Negative zero counts as zero, while NaN counts as nonzero. The result has one row per hit and
  // one column per axis.
  auto f = shapes_test::floats({4}, {0.0f, -0.0f, NAN, 2.5f});
  std::unique_ptr<Tensor> nz(cpu_nonzero_dtypes(f.get()));
  EXPECT_EQ(nz->shape, (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(values_of<int64_t>(nz.get()), (std::vector<int64_t>{2, 3}));
  auto m = shapes_test::floats({2, 3}, {0, 1, 0, 0, 0, 5});
  std::unique_ptr<Tensor> nz2(cpu_nonzero_dtypes(m.get()));
  EXPECT_EQ(values_of<int64_t>(nz2.get()), (std::vector<int64_t>{0, 1, 1, 2}));
  auto z = shapes_test::floats({3}, {0, 0, 0});
  EXPECT_TRUE(contains(error_of([&] { cpu_nonzero_dtypes(z.get()); }), "no non-zero element"));
}

TEST(RowSelection, CopiesRowsAndAccumulatesGradients) {
  auto table = shapes_test::floats({3, 2}, {1, 2, 3, 4, 5, 6});
  auto out = shapes_test::floats({3, 2}, {-1, -1, -1, -1, -1, -1});
  // With the last flag true, row index 0 gives a row of zeros instead of the table's row 0. The -1
  // values in out show that the zeros are really written.
  kelto::select_index_templates(table.get(), out.get(), {2, 0, 2}, 0, 3, true);
  EXPECT_EQ(values_of<float>(out.get()), (std::vector<float>{5, 6, 0, 0, 5, 6}));
  EXPECT_TRUE(contains(error_of([&] { kelto::select_index_templates(table.get(), out.get(), {3}, 0, 1, false); }),
                       "row index 3 out of bounds."));
  auto og = shapes_test::floats({3, 2}, {1, 1, 2, 2, 3, 3});
  auto tg = shapes_test::floats({4, 2}, {0, 0, 0, 0, 0, 0, 0, 0});
  // Rows 0 and 1 of the output gradient both name target row 1, so they add up to 1 + 2 = 3.
  kelto::select_index_grad(og.get(), tg.get(), {1, 1, 3}, 0, 3, 1, false);
  EXPECT_EQ(values_of<float>(tg.get()), (std::vector<float>{0, 0, 3, 3, 0, 0, 3, 3}));
  auto narrow = shapes_test::floats({2, 3}, {0, 0, 0, 0, 0, 0});
  // Whatever the refusal prints is kept out of the test output. The capture has to be ended below,
  // as GoogleTest allows one stdout capture at a time.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(contains(error_of([&] { kelto::select_index_templates(table.get(), narrow.get(), {0}, 0, 1, false); }),
                       "Incompatible shape"));
  testing::internal::GetCapturedStdout();
}

}  // namespace
