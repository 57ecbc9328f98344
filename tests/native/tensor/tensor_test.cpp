/*
 * Checks tensor construction, shape bookkeeping, first-dimension resizing, cloning, device
 * classification and the rules for combining or copying two tensors. Most cases build a tensor on
 * the host, change it through one call, and then read the handle, its options and its storage,
 * which must agree. Refusals go through error_of, which hands back the error text so that wording
 * and the order of checks can be compared. Some cases capture both output streams around a refusal
 * to show that it is reported by the error alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"

namespace {

using test_support::error_of;

TEST(Tensor, ConstructionSetsShapeStridesAndMirrors) {
  Tensor t({2, 3, 4}, 6);
  EXPECT_EQ(t.numel, 24);
  EXPECT_EQ(t.ndim, 3);
  // Strides count elements, not bytes, with the last axis varying fastest: 3 * 4 = 12, then 4,
  // then 1.
  EXPECT_EQ(t.strides, (std::vector<int32_t>{12, 4, 1}));
  EXPECT_EQ(t.device, 0);
  EXPECT_EQ(t.gpu_index, -1000);
  // Dtype code 6 takes four bytes per element, so 24 elements need 96 bytes.
  EXPECT_EQ(t.get_alloc_mem_size(), 96);
  EXPECT_EQ(t.options->shape, t.shape);
  EXPECT_EQ(t.options->strides, t.strides);
  EXPECT_EQ(t.storage->numel, 24);
  EXPECT_FALSE(t.constructing);

  // An empty shape is a scalar: the empty product gives one element, which takes eight bytes under
  // dtype code 7.
  Tensor scalar({}, 7);
  EXPECT_EQ(scalar.ndim, 0);
  EXPECT_EQ(scalar.numel, 1);
  EXPECT_TRUE(scalar.strides.empty());
  EXPECT_EQ(scalar.get_alloc_mem_size(), 8);
  Tensor c({3}, 8);
  EXPECT_EQ(c.get_alloc_mem_size(), 24);
  Tensor high_bits({5}, 0x106);  // bits above the eighth are ignored
  EXPECT_EQ(high_bits.dtype, 6);
  EXPECT_EQ(high_bits.device, 0);
}

TEST(Tensor, ConstructionChecksShapeThenDeviceThenDtype) {
  // Nineteen dimensions are the most accepted. With extents of 1 the element count stays at one,
  // so only the rank can cause the refusal at twenty.
  EXPECT_NO_THROW(Tensor(std::vector<int64_t>(19, 1), 6));
  EXPECT_EQ(error_of([] { Tensor(std::vector<int64_t>(20, 1), 6); }),
            "Kelto runtimeError: shape.size() 20 not supported");
  // The refusal names the shape in its text and prints nothing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_NE(error_of([] { Tensor({2, 0}, 6); }).find("Kelto runtimeError: Every extent"), std::string::npos);
  EXPECT_NE(error_of([] { Tensor({3, -1}, 6); }).find("the shape is ( 3, -1 )"), std::string::npos);
  // 2^31 is one past the largest int32_t, the type the strides are held in.
  EXPECT_NE(error_of([] { Tensor({int64_t(1) << 31}, 6); }), "<no error>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(error_of([] { Tensor({2}, 0x0C); }), "Kelto runtimeError: Not valid data type.");
  // The high hex digit picks the device and the low one the dtype: 0xA is 10, giving 1000 + 10 - 1
  // = 1009. The low digit C is the one refused just above, so getting the device error here proves
  // that the device is checked before the dtype.
  EXPECT_EQ(error_of([] { Tensor({2}, 0xAC); }).rfind("Kelto runtimeError: Not exist device: 1009 ,", 0), 0u);
}

#if defined(KELTO_GPU_OFF)
// High digit 1 asks for device 1000, the first GPU, which a build without GPU support must refuse
// with this text.
TEST(Tensor, GpuConstructionReportsMissingDriver) {
  EXPECT_EQ(error_of([] { Tensor({2}, 0x16); }), "GPU Driver Version can't be detected. No GPU driver!");
}
#endif

TEST(Tensor, ShapeUpdatesReachOptionsAndSharedStorage) {
  Tensor t({2, 6}, 6);
  Tensor view;
  // Both handles point at one storage object, so a shape recorded there through t is visible
  // through view without touching view itself.
  view.storage = t.storage;
  view.is_view = true;
  // The new shape keeps the 12 elements. It has to be set before the strides are refreshed, since
  // {4, 1} follows from the new extents.
  t.updateShape({3, 4});
  t.updateSize();
  t.updateStrides();
  EXPECT_EQ(t.options->shape, (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(t.options->strides, (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(view.storage->shape, (std::vector<int64_t>{3, 4}));
  // The comparison covers the complete text, including the line number and the newline before the
  // closing parenthesis, so any change to that wording breaks it.
  EXPECT_EQ(error_of([&] { t.updateShape({5, -2}); }),
            "Kelto runtimeError: shape should >0, however it equals -2 ( FILE: src/tensor/tensor. LINE: 289. FUNC: "
            "updateShape\n)");
}

TEST(Tensor, ResizeFirstDimFollowsAndNeverOutgrowsItsBuffer) {
  Tensor t({2, 3}, 7);
  void* before = t.getRawData();
  t.resize_firstdim(2, nullptr, nullptr, true);
  EXPECT_EQ(t.getRawData(), before);
  // float_data is still null after a resize that changes nothing and non-null after the growth
  // below, so it shows whether a new buffer was taken.
  EXPECT_EQ(t.float_data, nullptr);  // the current extent changes nothing

  t.resize_firstdim(1, nullptr, nullptr, true);
  EXPECT_EQ(t.numel, 3);
  EXPECT_EQ(t.storage->numel, 3);
  EXPECT_EQ(t.options->shape, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(t.getRawData(), before);  // shrinking keeps the buffer

  t.resize_firstdim(64, nullptr, nullptr, true);
  EXPECT_EQ(t.numel, 192);
  // 64 * 3 = 192 elements of eight bytes need 1536 bytes, far beyond the 48 the tensor began with.
  // The allocation may be larger, hence the lower bound.
  EXPECT_GE(t.storage->allocated_bytes, size_t(192 * 8));
  auto* data = static_cast<double*>(t.getRawData());
  data[191] = 1.0;  // the whole recorded extent is addressable
  EXPECT_NE(t.float_data, nullptr);
}

TEST(Tensor, CloneCopiesElementsIntoIndependentStorage) {
  Tensor t({2, 2}, 5);
  auto* d = static_cast<int64_t*>(t.getRawData());
  // Values above 2^40 do not fit in 32 bits, so a clone that narrowed the elements on the way
  // would be caught.
  for (int i = 0; i < 4; ++i) d[i] = (int64_t(1) << 40) + i;
  std::unique_ptr<Tensor> c(t.clone());
  EXPECT_NE(c->getRawData(), t.getRawData());
  EXPECT_EQ(c->shape, t.shape);
  EXPECT_EQ(c->dtype, 5);
  // Changing the source after cloning shows that the clone reads from its own buffer.
  d[0] = 0;
  EXPECT_EQ(static_cast<int64_t*>(c->getRawData())[0], int64_t(1) << 40);
  EXPECT_EQ(static_cast<int64_t*>(c->getRawData())[3], (int64_t(1) << 40) + 3);
}

TEST(Tensor, CompatibilityNeedsSameDeviceAndShape) {
  // The third tensor has the same six elements in another shape, so an equal element count is not
  // enough to be compatible.
  Tensor a({2, 3}, 6), b({2, 3}, 6), c({3, 2}, 6);
  EXPECT_NO_THROW(checkCompatibility(&a, &b, "here"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of([&] { checkCompatibility(&a, &b, &c, "here"); }),
            "Kelto runtimeError: Tensors with different shape (here)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Only the device label changes; the elements stay on the host. It is set back to 0 below so
  // that the label matches the buffer again when the tensor is destroyed.
  b.device = 1000;
  testing::internal::CaptureStdout();
  EXPECT_EQ(error_of([&] { checkCompatibility(&a, &b, "here"); }),
            "Kelto runtimeError: Tensors in different devices (here)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  b.device = 0;
}

TEST(Tensor, DeviceKinds) {
  // The result is the kind of device and not its ordinal: 1003 gives 1 like other GPUs, 10000
  // gives 2, and a negative code gives -1.
  EXPECT_EQ(Tensor::getDeviceID(1003), 1);
  EXPECT_EQ(Tensor::getDeviceID(0), 0);
  EXPECT_EQ(Tensor::getDeviceID(10000), 2);
  EXPECT_EQ(Tensor::getDeviceID(-5), -1);
  Tensor t({1}, 6);
  // These codes are the edges of the GPU range, 1000 to 9999, with one neighbour that is neither
  // CPU nor GPU.
  for (int code : {0, 1000, 9999, 10000}) {
    t.device = code;
    EXPECT_EQ(t.isCPU(), code == 0);
    EXPECT_EQ(t.isGPU(), code >= 1000 && code <= 9999);
  }
  t.device = 0;
}

TEST(CopyTensor, RequiresEqualElementCounts) {
  Tensor a({2, 3}, 6), b({2, 4}, 6), flat({6}, 6);
  // Only the element count has to match, so {2, 3} copies into {6}, while the eight elements of
  // {2, 4} are refused.
  EXPECT_NO_THROW(kelto::copyTensor(&a, &flat));
  EXPECT_EQ(error_of([&] { kelto::copyTensor(&a, &b); }),
            "Kelto runtimeError: Tensors with different size : A 2, 3,  B: 2, 4,  ( FILE: src/tensor/tensor_core. "
            "LINE: 436. FUNC: copyTensor_with_dtypes\n)");
}

}  // namespace
