// The elementwise front door: broadcasting by stride 0 gives the bytes of the
// same operation on materialised copies, on the host (serial and parallel
// sizes) and on a GPU; the equal-shape form keeps each operation's refusal.
#include <omp.h>

#include "support/arith_test_support.h"
#include "support/gpu_test_support.h"
#include "tensor/tensor_math_plan.h"
#include "tensor/tensor_utils_math.h"

namespace {

using namespace arith_test;
using kelto::elementwise::BinaryOp;
using kelto::elementwise::Shapes;

// Deterministic values with signs, fractions, zeros (quotients by zero) and
// the integer wrap-around.
Owned filled(const std::vector<int64_t>& shape, int64_t dtype, int seed) {
  int64_t n = 1;
  for (int64_t e : shape) n *= e;
  Values v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    // k runs from 0 to 2002 and, both numbers being prime, repeats only after 2003 elements. For i
    // = 0 and seed 1, k is 104729 % 2003 = 573, which gives the value (573 - 1001) * 0.37 =
    // -158.36 with imaginary part 573 % 11 - 5 = -4.
    const int64_t k = (i * 7919 + seed * 104729) % 2003;
    v[static_cast<size_t>(i)] = Value((k % 5 == 0) ? 0.0 : (k - 1001) * 0.37, (k % 11) - 5.0);
  }
  return make(v, dtype, shape);
}

Tensor* materialised(BinaryOp op, Tensor* a, Tensor* b) {
  std::vector<Tensor*> pair = Tensor::broadcast_templates(a, b);
  // broadcast_templates may hand an operand back unchanged. Only a tensor that differs from the
  // input is owned here; otherwise the caller's tensor would be freed twice.
  Owned ka(pair[0] == a ? nullptr : pair[0]), kb(pair[1] == b ? nullptr : pair[1]);
  return kelto::elementwise::binary(op, pair[0], pair[1], Shapes::kEqual);
}

struct BroadcastCase {
  const char* name;
  std::vector<int64_t> a, b;
};

// Covers a repeated leading axis, a repeated trailing axis, both sides repeated at once, a
// repeated axis in the middle and operands of different rank.
const BroadcastCase kShapes[] = {
    {"row", {5, 7}, {7}},
    {"column", {5, 7}, {5, 1}},
    {"outer", {6, 1}, {1, 9}},
    {"scalar_left", {1}, {4, 3}},
    {"middle_axis", {3, 1, 4}, {3, 5, 4}},
    {"rank_gap", {2, 3, 4, 5}, {4, 1}},
    {"large_row", {300, 257}, {257}},     // above the serial limit
    {"large_column", {257, 300}, {257, 1}},
};

const BinaryOp kOps[] = {BinaryOp::kAdd,     BinaryOp::kSub,     BinaryOp::kMult, BinaryOp::kDiv,
                         BinaryOp::kMaximum, BinaryOp::kMinimum, BinaryOp::kPower};

// The pairs of operation and dtype that raise an error instead of giving a result, which the
// sweeps skip: extrema of complex values, and subtraction and power of bools. Keep it in step with
// the operations' own refusals.
bool refused(BinaryOp op, int64_t dtype) {
  const bool extremum = op == BinaryOp::kMaximum || op == BinaryOp::kMinimum;
  return (extremum && (dtype == kelto::kComplex64 || dtype == kelto::kComplex128)) ||
         (dtype == kelto::kBool && (op == BinaryOp::kSub || op == BinaryOp::kPower));
}

class BroadcastFrontDoor : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(BroadcastFrontDoor, EqualsTheMaterialisedOperation) {
  const BroadcastCase& c = GetParam();
  for (int64_t dtype : {kelto::kUint8, kelto::kInt8, kelto::kInt32, kelto::kFloat32, kelto::kFloat64,
                        kelto::kComplex64}) {
    for (BinaryOp op : kOps) {
      if (refused(op, dtype)) continue;
      Owned a = filled(c.a, dtype, 1), b = filled(c.b, dtype, 2);
      // The expected result comes from the equal-shape path on expanded copies, so the two sides
      // share the arithmetic and differ in how the operands are walked.
      Owned want(materialised(op, a.get(), b.get()));
      Owned got(kelto::elementwise::binary(op, a.get(), b.get(), Shapes::kBroadcast));
      ASSERT_EQ(got->shape, want->shape);
      ASSERT_EQ(got->dtype, want->dtype);
      // Compared as bytes because the zeros in the data make 0/0, and a NaN never equals itself by
      // value.
      EXPECT_EQ(gpu_test::host_bytes(got.get()), gpu_test::host_bytes(want.get()))
          << c.name << " dtype " << dtype << " op " << static_cast<int>(op);
      // Operands swapped: the repeated side moves to the left.
      Owned want_swapped(materialised(op, b.get(), a.get()));
      // Subtraction, division and power depend on operand order, so a loop that repeated the wrong
      // side would show here.
      Owned got_swapped(kelto::elementwise::binary(op, b.get(), a.get(), Shapes::kBroadcast));
      EXPECT_EQ(gpu_test::host_bytes(got_swapped.get()), gpu_test::host_bytes(want_swapped.get()))
          << c.name << " swapped, dtype " << dtype << " op " << static_cast<int>(op);
    }
  }
}

TEST_P(BroadcastFrontDoor, GpuEqualsHost) {
  REQUIRE_TWO_GPUS();
  const BroadcastCase& c = GetParam();
  for (int64_t dtype : {kelto::kBool, kelto::kInt16, kelto::kInt64, kelto::kFloat32, kelto::kComplex128}) {
    for (BinaryOp op : kOps) {
      if (refused(op, dtype)) continue;
      Owned a = filled(c.a, dtype, 3), b = filled(c.b, dtype, 4);
      // The second GPU is used, so a result placed on the first one by default would fail the
      // device check below.
      Owned ga(a->GPU(1001)), gb(b->GPU(1001));
      // The host broadcast is the reference here; the test above ties it to the materialised form.
      Owned want(kelto::elementwise::binary(op, a.get(), b.get(), Shapes::kBroadcast));
      Owned on_gpu(kelto::elementwise::binary(op, ga.get(), gb.get(), Shapes::kBroadcast));
      ASSERT_EQ(on_gpu->device, 1001);
      Owned got(on_gpu->CPU());
      EXPECT_EQ(gpu_test::host_bytes(got.get()), gpu_test::host_bytes(want.get()))
          << c.name << " dtype " << dtype << " op " << static_cast<int>(op);
    }
  }
}

// One instantiation runs both parameterised tests over each shape.
INSTANTIATE_TEST_SUITE_P(Shapes, BroadcastFrontDoor, ::testing::ValuesIn(kShapes), case_name);

TEST(BroadcastFrontDoor, CastsOnlyTheOperandOfAnotherDtype) {
  Owned i = filled({4, 3}, kelto::kInt32, 5), f = filled({3}, kelto::kFloat64, 6);
  Owned got(kelto::elementwise::binary(BinaryOp::kAdd, i.get(), f.get(), Shapes::kBroadcast));
  EXPECT_EQ(got->dtype, kelto::kFloat64);
  EXPECT_EQ(got->shape, (std::vector<int64_t>{4, 3}));
  const Values vi = read(i.get()), vf = read(f.get()), vg = read(got.get());
  // The three-element operand repeats along the rows, so flat index k meets element k % 3; k = 7
  // pairs with element 1. The sums must be exact in double.
  for (size_t k = 0; k < vg.size(); ++k) EXPECT_EQ(vg[k].real(), vi[k].real() + vf[k % 3].real()) << k;
  // Dividing integers gives a floating result even when both operands share the integer dtype.
  Owned q(kelto::elementwise::binary(BinaryOp::kDiv, i.get(), i.get(), Shapes::kBroadcast));
  EXPECT_EQ(q->dtype, kelto::kFloat32);
}

TEST(BroadcastFrontDoor, RefusesIncompatibleShapesAndDevices) {
  // The leading extents are 2 and 4; neither is 1, so no stride of 0 can match them.
  Owned a = filled({2, 3}, kelto::kFloat32, 1), b = filled({4, 3}, kelto::kFloat32, 2);
  EXPECT_TRUE(starts_with(
      error_of([&] { Owned r(kelto::elementwise::binary(BinaryOp::kMult, a.get(), b.get(), Shapes::kBroadcast)); }),
      "Kelto runtimeError: cannot broadcast!"));
  // The shape refusal above needs no GPU; only the device mismatch does.
  if (!gpu_test::two_devices_configured()) return;
  Owned g(a->GPU(1000));
  EXPECT_TRUE(starts_with(
      error_of([&] { Owned r(kelto::elementwise::binary(BinaryOp::kAdd, a.get(), g.get(), Shapes::kBroadcast)); }),
      "Kelto runtimeError: Tensors in different devices"));
}

TEST(BroadcastFrontDoor, ExtremaRefuseComplexInEveryForm) {
  Owned c = filled({2, 3}, kelto::kComplex64, 1), r = filled({3}, kelto::kFloat32, 2);
  // One complex operand is enough for the refusal, whichever side it is on; the second check has
  // it on the right.
  EXPECT_EQ(error_of([&] { Owned x(kelto::elementwise::binary(BinaryOp::kMaximum, c.get(), r.get(), Shapes::kBroadcast)); }),
            "Kelto runtimeError: maximum() is not supported for complex tensors");
  Owned rc(r->astype(kelto::kComplex64));
  EXPECT_EQ(error_of([&] { Owned x(Tensor::minimum_templates(r.get(), rc.get())); }),
            "Kelto runtimeError: minimum() is not supported for complex tensors");
}

TEST(DenseFrontDoor, PowerPairsElementsOfEqualCounts) {
  // The shapes differ but both hold four elements. Pairs are taken in flat order and the result
  // keeps the base's shape: 2^3, 3^2, 4^1, 5^0.
  Owned base = make({2, 3, 4, 5}, kelto::kInt32, {2, 2}), exponent = make({3, 2, 1, 0}, kelto::kInt32, {4});
  Owned r(Tensor::element_pow_templates(base.get(), exponent.get()));
  EXPECT_EQ(r->shape, (std::vector<int64_t>{2, 2}));
  expect_values(r.get(), {8, 9, 4, 1}, "power");
}

// The row split of a large broadcast and the range split of a large dense
// loop give the bytes of one thread's loop.
TEST(FrontDoorThreads, OneAndFourThreadsGiveTheSameBytes) {
  // The thread count is shared by the whole process, so it is put back before the comparisons for
  // the tests that follow.
  const int saved = omp_get_max_threads();
  Owned a = filled({400, 333}, kelto::kFloat32, 1), row = filled({333}, kelto::kFloat32, 2);
  Owned b = filled({400, 333}, kelto::kFloat32, 3);
  std::vector<std::vector<unsigned char>> runs;
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    Owned broadcast(kelto::elementwise::binary(BinaryOp::kDiv, a.get(), row.get(), Shapes::kBroadcast));
    Owned dense(kelto::elementwise::binary(BinaryOp::kMult, a.get(), b.get(), Shapes::kEqual));
    runs.push_back(gpu_test::host_bytes(broadcast.get()));
    runs.push_back(gpu_test::host_bytes(dense.get()));
  }
  omp_set_num_threads(saved);
  // Each pass adds the broadcast result and then the dense one, so entries 0 and 2 are the
  // broadcast with one and four threads, and 1 and 3 the dense product.
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_EQ(runs[1], runs[3]);
}

TEST(DenseFrontDoor, ScaledAndAccumulatingFormsKeepTheirFormulas) {
  Owned a = filled({50000}, kelto::kFloat32, 7), b = filled({50000}, kelto::kFloat32, 8);
  Owned c = filled({50000}, kelto::kFloat32, 9);
  // Taken before the call, because add writes into c and the formula needs its old values.
  const Values va = read(a.get()), vb = read(b.get()), vc = read(c.get());
  kelto::add(2.0f, a.get(), -0.5f, b.get(), c.get(), 1);
  const Values got = read(c.get());
  // A step of 997 samples 51 of the 50000 elements, spread over the whole range.
  for (size_t k = 0; k < got.size(); k += 997) {
    // The scaled sum is formed first and then added to the old value, all in float. Rounding
    // depends on that order, and the comparison is exact.
    const float want = static_cast<float>(vc[k].real()) +
                       (2.0f * static_cast<float>(va[k].real()) + -0.5f * static_cast<float>(vb[k].real()));
    EXPECT_EQ(static_cast<float>(got[k].real()), want) << k;
  }
}

}  // namespace
