// One table of device codes against every entry point that classes a code:
// the device check, the device kinds, the GPU pool dump, the tensor moves and
// copies and tensor creation. Each names the same code in its own range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "memory/gpu_mem_config.h"
#include "tensor/complex_scalar.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_create.h"
#include "tensor/tensor_utils_dispatch.h"
#include "support/test_support.h"
#include "utils/error.h"

namespace {

using test_support::error_of;

// How an entry point answered a code: it refused the code with one of the
// device texts, or it went on to use the device (a later failure, such as a
// GPU the machine lacks, is not a refusal of the code).
enum class Answer { kUsed, kNotExist, kBelowFirstGpu, kNotSupported, kNotValidGpu };

// Each refusal is matched from the start of the text (rfind with position 0 means "starts with"),
// and two of them contain the code itself. An error that names another code, or that wraps the
// refusal in other words, therefore falls through to kUsed, as does the text for no error at all.
// Only the last refusal is compared whole.
Answer answer_of(const std::string& error, int64_t code) {
  const std::string prefix = "Kelto runtimeError: ";
  if (error.rfind(prefix + "Not exist device: " + std::to_string(code) + " , out of range!", 0) == 0)
    return Answer::kNotExist;
  if (error.rfind(prefix + "GPU device should be integer not less than DEV_GPU .", 0) == 0)
    return Answer::kBelowFirstGpu;
  if (error.rfind(prefix + "dev " + std::to_string(code) + " not support", 0) == 0) return Answer::kNotSupported;
  if (error == prefix + "Not valid GPU device.") return Answer::kNotValidGpu;
  return Answer::kUsed;
}

// One row of the table: a code and what each group of entry points makes of it. The flags are kept
// apart because the ranges differ. GPU:8 is accepted and has GPU storage but no pool slot, and
// 10000 is accepted without being a GPU at all.
struct DeviceCodeCase {
  int64_t code;
  bool accepted;     // passes the device check
  bool gpu_storage;  // storage drawn from a GPU (GPU:0 to GPU:8)
  bool served;       // a GPU with a pool slot (GPU:0 to GPU:7)
  // The kind goes by range and says nothing about validity: 1 and 999 count as host and 9999 as
  // GPU, though the device check refuses all three.
  int kind;          // getDeviceID: -1 negative, 0 host, 1 GPU, 2 unknown
  // Given separately because it doesn't follow from the flags. Code 0 is accepted yet refused here
  // as below the first GPU, while the unserved GPU:8 is let through.
  Answer gpu_copy;   // Tensor::GPU
};

class DeviceCodes : public ::testing::TestWithParam<DeviceCodeCase> {};

TEST_P(DeviceCodes, NamedTestsClassTheCode) {
  const auto& c = GetParam();
  EXPECT_EQ(kelto::is_accepted_device_code(c.code), c.accepted);
  EXPECT_EQ(kelto::is_gpu_device_code(c.code), c.gpu_storage);
  EXPECT_EQ(kelto::is_served_gpu_code(c.code), c.served);
  // The GPU kind is wider than the GPU storage range: 1009 and 9999 are of GPU kind but
  // is_gpu_device_code must be false for them.
  EXPECT_EQ(kelto::is_gpu_kind_code(c.code), c.kind == 1);
}

TEST_P(DeviceCodes, DeviceCheckAcceptsExactlyTheValidCodes) {
  const auto& c = GetParam();
  // The check has two forms, one that returns a flag and one that raises. Both are held to the
  // same column, so they can't drift apart.
  EXPECT_EQ(kelto::check_dev(static_cast<int>(c.code)), c.accepted);
  EXPECT_EQ(answer_of(error_of([&] { kelto::CheckDev(c.code); }), c.code),
            c.accepted ? Answer::kUsed : Answer::kNotExist);
}

TEST_P(DeviceCodes, DeviceKinds) {
  const auto& c = GetParam();
  EXPECT_EQ(Tensor::getDeviceID(c.code), c.kind);
  Tensor t({1}, kelto::kFloat32);
  // Only the field is overwritten; the storage stays the one the constructor made, so kinds can be
  // tested for codes that no machine has.
  t.device = static_cast<int32_t>(c.code);
  // isCPU asks for exactly the host code, unlike getDeviceID. For code 1 the kind is 0, yet isCPU
  // must give 0.
  EXPECT_EQ(t.isCPU(), c.code == kelto::kHostDeviceCode ? 1 : 0);
  EXPECT_EQ(t.isGPU(), c.kind == 1 ? 1 : 0);
  // The tensor has to reach its destructor with the device its storage belongs to. The checks
  // above are EXPECTs, which don't leave the test early, so this line is reached even when one
  // fails.
  t.device = kelto::kHostDeviceCode;
}

TEST_P(DeviceCodes, PoolDumpServesTheServedGpusOnly) {
  const auto& c = GetParam();
  // The dump may print, so its output is captured and thrown away. error_of hands the failure back
  // as text, which lets the capture be closed before anything is checked.
  testing::internal::CaptureStdout();
  const std::string error = error_of([&] { kelto::ConfigDumpGpuMemInfo(static_cast<int>(c.code)); });
  testing::internal::GetCapturedStdout();
  // Anything without a pool slot gets one and the same refusal, whether it is negative, the host,
  // GPU:8 or 10000.
  EXPECT_EQ(answer_of(error, c.code), c.served ? Answer::kUsed : Answer::kNotValidGpu) << error;
}

TEST_P(DeviceCodes, MovesAndCopiesRefuseWhatTheyCannotServe) {
  const auto& c = GetParam();
  auto moved = std::make_unique<Tensor>(std::vector<int64_t>{2}, kelto::kFloat32);
  // toGPU changes the tensor in place, so a refusal must come before the tensor is altered; the
  // device check below holds it to that.
  const std::string move_error = error_of([&] { moved->toGPU(c.code); });
  EXPECT_EQ(answer_of(move_error, c.code), c.served ? Answer::kUsed : Answer::kNotSupported) << move_error;
  // Only the refused codes are followed up. For a served code the device afterwards depends on
  // whether the machine has that GPU.
  if (!c.served) {
    EXPECT_EQ(moved->device, kelto::kHostDeviceCode);
  }

  Tensor source({2}, kelto::kFloat32);
  // GPU returns a new tensor that the caller owns, so it is deleted at once. If the call raises,
  // the delete is never reached and nothing is left to free.
  const std::string copy_error = error_of([&] { delete source.GPU(c.code); });
  // The copy and the move part ways on some codes. For -1 the move answers "not support" and the
  // copy "Not exist device"; for 1008 the move refuses and the copy goes on.
  EXPECT_EQ(answer_of(copy_error, c.code), c.gpu_copy) << copy_error;
}

TEST_P(DeviceCodes, CreationChecksTheCodeFirst) {
  const auto& c = GetParam();
  std::unique_ptr<Tensor> made;
  // If creation raises, reset is not reached and made stays null.
  const std::string error = error_of([&] { made.reset(Tensor::empty_with_dtypes({2}, c.code, kelto::kFloat32)); });
  // Code 10000 passes the check, so whatever fails after that still counts as used. Only a "Not
  // exist device" answer would break the row.
  EXPECT_EQ(answer_of(error, c.code), c.accepted ? Answer::kUsed : Answer::kNotExist) << error;
  // The host is the one accepted code that every machine can serve, so only there is a finished
  // tensor demanded.
  if (c.code == kelto::kHostDeviceCode) {
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->device, kelto::kHostDeviceCode);
    EXPECT_EQ(made->gpu_index, kelto::gpu_index_of(kelto::kHostDeviceCode));
  }
}

TEST_P(DeviceCodes, ResultAllocatorChecksTheCodeFirst) {
  const auto& c = GetParam();
  // The zeroed and the uninitialised form share one rule for codes, so both run against the same
  // row.
  for (bool zeros : {false, true}) {
    std::unique_ptr<Tensor> made;
    const std::string error = error_of([&] {
      made.reset(zeros ? kelto::zeros_result({2}, c.code, kelto::kFloat32)
                       : kelto::empty_result({2}, c.code, kelto::kFloat32));
    });
    EXPECT_EQ(answer_of(error, c.code), c.accepted ? Answer::kUsed : Answer::kNotExist) << error;
    if (c.code == kelto::kHostDeviceCode) {
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->device, kelto::kHostDeviceCode);
      EXPECT_EQ(made->dtype, kelto::kFloat32);
      // The second of the two elements is read, so clearing just the first would not pass. Nothing
      // is expected of the contents in the empty form.
      if (zeros) EXPECT_EQ(static_cast<const float*>(made->getRawData())[1], 0.0f);
    }
  }
}

// The last GPU with a pool slot: 1000 + 8 - 1 = 1007.
constexpr int64_t kLastServed = kelto::kFirstGpuCode + kelto::kServedGpuCount - 1;
// One past the served range, 1008. It is also kLastGpuCode, the single code with GPU storage but
// no pool slot.
constexpr int64_t kFirstUnserved = kelto::kFirstGpuCode + kelto::kServedGpuCount;

// The rows sit on both sides of each boundary: -1/0/1, 999/1000, 1007/1008/1009 and
// 9999/10000/10001. When a range moves, change the rows at its edges together.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceCodes,
    ::testing::Values(DeviceCodeCase{-1, false, false, false, -1, Answer::kNotExist},
                      DeviceCodeCase{0, true, false, false, 0, Answer::kBelowFirstGpu},
                      DeviceCodeCase{1, false, false, false, 0, Answer::kNotExist},
                      DeviceCodeCase{999, false, false, false, 0, Answer::kNotExist},
                      DeviceCodeCase{1000, true, true, true, 1, Answer::kUsed},
                      DeviceCodeCase{1001, true, true, true, 1, Answer::kUsed},
                      DeviceCodeCase{kLastServed, true, true, true, 1, Answer::kUsed},
                      DeviceCodeCase{kFirstUnserved, true, true, false, 1, Answer::kUsed},
                      DeviceCodeCase{1009, false, false, false, 1, Answer::kNotExist},
                      DeviceCodeCase{9999, false, false, false, 1, Answer::kNotExist},
                      DeviceCodeCase{10000, true, false, false, 2, Answer::kNotSupported},
                      DeviceCodeCase{10001, false, false, false, 2, Answer::kNotExist}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so -1 becomes
      // "minus1".
      const int64_t code = info.param.code;
      return code < 0 ? "minus" + std::to_string(-code) : std::to_string(code);
    });

TEST(DeviceCodes, GpuIndicesAndOptionCodes) {
  EXPECT_EQ(kLastServed, 1007);
  EXPECT_EQ(kelto::kLastGpuCode, 1008);
  EXPECT_EQ(kelto::gpu_index_of(1000), 0);
  EXPECT_EQ(kelto::gpu_index_of(1007), 7);
  EXPECT_EQ(Tensor::option_code(kelto::kFloat32, 1000), 0x16);
  EXPECT_EQ(Tensor::option_code(kelto::kFloat64, 1001), 0x27);
  // On the host the option code is the dtype itself, with nothing added for the device.
  EXPECT_EQ(Tensor::option_code(kelto::kFloat32, kelto::kHostDeviceCode), kelto::kFloat32);
}

// For a complex dtype, real is the type of its parts (kComplex64 gives kFloat32); any other dtype
// maps to itself.
struct DtypeGroupCase {
  int64_t dtype;
  int64_t real;
  bool complex;
  bool floating_or_complex;
};

class DtypeGroups : public ::testing::TestWithParam<DtypeGroupCase> {};

TEST_P(DtypeGroups, RealDtypeAndGroups) {
  const auto& c = GetParam();
  EXPECT_EQ(kelto::real_dtype_of(c.dtype), c.real);
  EXPECT_EQ(kelto::is_complex_dtype(c.dtype), c.complex);
  EXPECT_EQ(kelto::is_floating_or_complex_dtype(c.dtype), c.floating_or_complex);
  Tensor t({1}, static_cast<int>(c.dtype));
  EXPECT_EQ(t.isComplexType(), c.complex);
  // The member test leaves complex out, while the free function above counts it in, hence the
  // extra condition.
  EXPECT_EQ(t.isFloatingType(), c.floating_or_complex && !c.complex);
  EXPECT_EQ(t.isBoolType(), c.dtype == kelto::kBool);
  // Relies on the order of the dtype codes: the integers lie together from kUint8 to kInt64, with
  // kBool below them. The argument decides whether bool counts as integral.
  EXPECT_EQ(t.isIntegralType(false), c.dtype >= kelto::kUint8 && c.dtype <= kelto::kInt64);
  EXPECT_EQ(t.isIntegralType(true), c.dtype <= kelto::kInt64);
}

INSTANTIATE_TEST_SUITE_P(Dtypes, DtypeGroups,
                         ::testing::Values(DtypeGroupCase{kelto::kBool, kelto::kBool, false, false},
                                           DtypeGroupCase{kelto::kUint8, kelto::kUint8, false, false},
                                           DtypeGroupCase{kelto::kInt8, kelto::kInt8, false, false},
                                           DtypeGroupCase{kelto::kInt16, kelto::kInt16, false, false},
                                           DtypeGroupCase{kelto::kInt32, kelto::kInt32, false, false},
                                           DtypeGroupCase{kelto::kInt64, kelto::kInt64, false, false},
                                           DtypeGroupCase{kelto::kFloat32, kelto::kFloat32, false, true},
                                           DtypeGroupCase{kelto::kFloat64, kelto::kFloat64, false, true},
                                           DtypeGroupCase{kelto::kComplex64, kelto::kFloat32, true, true},
                                           DtypeGroupCase{kelto::kComplex128, kelto::kFloat64, true, true}));

// The named sets of the simulator's kernels over every code: the element type
// each hands to its function (with the complex flag where it passes one), or
// the caller's refusal for a code outside the set.
template <typename T>
std::string type_name() {
  // A type outside the four yields "other", so a wrong dispatch shows up as a failed text
  // comparison and not as a build error.
  if constexpr (std::is_same_v<T, float>) return "float";
  if constexpr (std::is_same_v<T, double>) return "double";
  if constexpr (std::is_same_v<T, complex_scalar::complex<float>>) return "complex<float>";
  if constexpr (std::is_same_v<T, complex_scalar::complex<double>>) return "complex<double>";
  return "other";
}

// The dispatchers are given just "refused"; the rest is the prefix of the library's errors.
const std::string kRefused = "Kelto runtimeError: refused";

// What a set did with `code`: the type names it handed over, or its error.
template <typename Dispatch>
std::string outcome(Dispatch dispatch) {
  // Names are appended, so a function called twice would give "floatfloat" and one never called an
  // empty text. Both fail the comparison.
  std::string handed;
  const std::string error = error_of([&] { dispatch(handed); });
  return error == "<no error>" ? handed : error;
}

// One expected text per dispatcher: the type handed over, or kRefused.
struct DtypeSetCase {
  int64_t code;
  std::string real_floating, complex, complex_parts, floating_parts;
};

class DtypeSets : public ::testing::TestWithParam<DtypeSetCase> {};

TEST_P(DtypeSets, HandOverTheSetsTypesAndRefuseTheRest) {
  const auto& c = GetParam();
  // Builds the function given to a dispatcher. It holds a reference to the string inside outcome,
  // which outlives the dispatch call.
  const auto name = [](std::string& handed) {
    return [&handed](auto tag) { handed += type_name<typename decltype(tag)::type>(); };
  };
  EXPECT_EQ(outcome([&](std::string& h) { kelto::dispatch_real_floating_or_refuse(c.code, "refused", name(h)); }),
            c.real_floating);
  EXPECT_EQ(outcome([&](std::string& h) { kelto::dispatch_complex_or_refuse(c.code, "refused", name(h)); }),
            c.complex);
  EXPECT_EQ(outcome([&](std::string& h) { kelto::dispatch_complex_parts_or_refuse(c.code, "refused", name(h)); }),
            c.complex_parts);
  // kFloat32 and kComplex64 both hand over float here, and only the flag tells them apart, so it
  // is written into the text.
  EXPECT_EQ(outcome([&](std::string& h) {
              kelto::dispatch_floating_parts_or_refuse(c.code, "refused", [&h](auto tag, bool is_complex) {
                h += type_name<typename decltype(tag)::type>() + (is_complex ? " of complex" : "");
              });
            }),
            c.floating_parts);
}

// Besides the real dtypes, -1 and kNoType check that codes which are no element type are refused
// and not dispatched.
INSTANTIATE_TEST_SUITE_P(
    Dtypes, DtypeSets,
    ::testing::Values(DtypeSetCase{-1, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kBool, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kUint8, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kInt8, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kInt16, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kInt32, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kInt64, kRefused, kRefused, kRefused, kRefused},
                      DtypeSetCase{kelto::kFloat32, "float", kRefused, kRefused, "float"},
                      DtypeSetCase{kelto::kFloat64, "double", kRefused, kRefused, "double"},
                      DtypeSetCase{kelto::kComplex64, kRefused, "complex<float>", "float", "float of complex"},
                      DtypeSetCase{kelto::kComplex128, kRefused, "complex<double>", "double", "double of complex"},
                      DtypeSetCase{kelto::kNoType, kRefused, kRefused, kRefused, kRefused}));

}  // namespace
