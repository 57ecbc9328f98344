/*
 * Checks the helpers that normalise axes and shapes: wrapping a negative axis, filling in one
 * unknown extent of a reshape, and padding a shape with leading ones in place. Messages that carry
 * a source line are compared only up to that number.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"

namespace {

using test_support::error_of;

TEST(MaybeWarpDim, NormalisesAndBoundsAxes) {
  EXPECT_EQ(kelto::maybe_warp_dim(-1, 3), 2);
  EXPECT_EQ(kelto::maybe_warp_dim(-3, 3), 0);
  EXPECT_EQ(kelto::maybe_warp_dim(2, 3), 2);
  // With three dimensions the valid axes run from -3 to 2, both included; these are the nearest
  // values outside.
  for (int bad : {3, -4}) {
    EXPECT_EQ(error_of([&] { kelto::maybe_warp_dim(bad, 3); })
                  .rfind("Kelto runtimeError: if input negative dim or axis,dim should larger than -3 and smaller than 2 "
                         "( FILE: src/tensor/tensor_utils.cpp. LINE: ",
                         0),
              0u);
  }
  // With zero dimensions no axis can be valid, so the rank itself is refused.
  EXPECT_EQ(error_of([] { kelto::maybe_warp_dim(0, 0); }).rfind("Kelto runtimeError: dim_post_expr should more than zero", 0),
            0u);
}

TEST(InferFinalReshape, ResolvesOneUnknownExtent) {
  Tensor t({2, 3}, 6);
  // The unknown extent is the element count divided by the known ones: 6 / 3 = 2.
  EXPECT_EQ(kelto::infer_final_reshape(&t, {3, -1}), (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(kelto::infer_final_reshape(&t, {-1}), (std::vector<int64_t>{6}));
  // Integer division gives 6 / 4 = 1, so the message shows the target as ( 4, 1 ), whose four
  // elements do not match six.
  EXPECT_EQ(error_of([&] { kelto::infer_final_reshape(&t, {4, -1}); })
                .rfind("Kelto runtimeError: Not compatible shapes, input ( 2, 3 )  ,                target ( 4, 1 )  (", 0),
            0u);
  const std::string two = error_of([&] { kelto::infer_final_reshape(&t, {-1, -1}); });
  EXPECT_EQ(two.rfind("Kelto runtimeError: Can only specify one unknown dimension, FILE: src/tensor/tensor_utils.cpp. LINE: ", 0),
            0u);
  EXPECT_EQ(two.back(), '\n');
  EXPECT_NE(error_of([&] { kelto::infer_final_reshape(&t, {-2, 3}); }).find("shape should not less than -1"),
            std::string::npos);
  // An empty target describes a scalar with one element, so six elements are refused while the {1}
  // tensor below is accepted.
  EXPECT_NE(error_of([&] { kelto::infer_final_reshape(&t, {}); }), "<no error>");
  Tensor one({1}, 6);
  EXPECT_TRUE(kelto::infer_final_reshape(&one, {}).empty());
}

TEST(UnsqueezeTo, PrependsUnitExtents) {
  Tensor t({3, 4}, 6);
  // A tensor that already has the requested rank is left as it is.
  kelto::UnsqueezeTo_(&t, 2);
  EXPECT_EQ(t.shape, (std::vector<int64_t>{3, 4}));
  kelto::UnsqueezeTo_(&t, 4);
  EXPECT_EQ(t.shape, (std::vector<int64_t>{1, 1, 3, 4}));
  // A leading unit extent gets the product of the extents after it as its stride, here 1 * 3 * 4 =
  // 12 and 3 * 4 = 12.
  EXPECT_EQ(t.strides, (std::vector<int32_t>{12, 12, 4, 1}));
  EXPECT_EQ(t.options->ndim, 4);
}

}  // namespace
