/*
 * Checks how errors are worded and which inputs two validators accept. ErrorMsg joins a fixed
 * prefix, the message and an optional location, and the location text comes from file_location or
 * KELTO_HERE. Tables of boundary values then exercise the device codes and the match between the
 * Python version built against and the one running.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "apis/bindings/python_version.h"
#include "utils/error.h"

namespace {

// Only std::runtime_error is turned into text. Another exception type leaves the function and
// fails the calling test, which pins down the type thrown.
std::string error_text(const std::string& message, const std::string& location) {
  try {
    kelto::ErrorMsg(message, location);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ErrorMsg, FormatsPrefixMessageAndLocation) {
  // An empty location adds no parentheses at all.
  EXPECT_EQ(error_text("boom", ""), "Kelto runtimeError: boom");
  EXPECT_EQ(error_text("CPU device should be 0.", "Tensor::CPU()"),
            "Kelto runtimeError: CPU device should be 0. (Tensor::CPU())");
  // The location text itself starts with a space and ends with a newline, which explains the gap
  // after the opening parenthesis and the break before the closing one.
  EXPECT_EQ(error_text("m", kelto::file_location("src/utils", 12, "CheckDev")),
            "Kelto runtimeError: m ( FILE: src/utils. LINE: 12. FUNC: CheckDev\n)");
}

TEST(ErrorMsg, HereRecordsPathFromSourceTree) {
  const std::string here = KELTO_HERE;
  // The expected prefix stops before the line number, so the check holds wherever the macro stands
  // in the file. The path is relative to the source tree.
  EXPECT_EQ(here.rfind(" FILE: tests/native/utils/error_test.cpp. LINE: ", 0), 0u) << here;
  // GoogleTest places the body of a test in a method called TestBody, which is therefore the
  // function recorded.
  EXPECT_NE(here.find(". FUNC: TestBody\n"), std::string::npos) << here;
}

class CheckDevCodes : public ::testing::TestWithParam<std::pair<int64_t, bool>> {};

TEST_P(CheckDevCodes, AcceptsExactlyTheDeviceCodes) {
  const auto [code, valid] = GetParam();
  if (valid) {
    EXPECT_NO_THROW(kelto::CheckDev(code));
    return;
  }
  try {
    kelto::CheckDev(code);
    FAIL() << "accepted " << code;
  } catch (const std::runtime_error& e) {
    // Compared only as far as the file name, which leaves out the line number that follows.
    const std::string expected = "Kelto runtimeError: Not exist device: " + std::to_string(code) +
                                 " , out of range!  set device = 0 for CPU, set device >= 1000 for GPU:0,...,GPU:8 . "
                                 "( FILE: src/utils/error.cpp";
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
  }
}

// The accepted codes are 0, 1000 to 1008, and 10000. The refused ones sit directly beside those
// limits, so a range that is off by one fails.
INSTANTIATE_TEST_SUITE_P(Codes, CheckDevCodes,
                         ::testing::Values(std::make_pair(0, true), std::make_pair(1000, true),
                                           std::make_pair(1008, true), std::make_pair(10000, true),
                                           std::make_pair(1, false), std::make_pair(999, false),
                                           std::make_pair(1009, false), std::make_pair(9999, false),
                                           std::make_pair(10001, false), std::make_pair(-1, false)));

struct VersionCase {
  const char* built;
  const char* running;
  bool compatible;
};

class PythonVersion : public ::testing::TestWithParam<VersionCase> {};

// The built version must be followed by the end of the text or a character that is not a digit. So
// "3.11" accepts "3.11+" and "3.11.2" but not "3.110.0", and "3.1" does not accept "3.11.2".
TEST_P(PythonVersion, ComparesMajorMinorPrefix) {
  const auto& c = GetParam();
  EXPECT_EQ(kelto::bindings::python_version_compatible(c.built, c.running), c.compatible)
      << c.built << " vs " << c.running;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PythonVersion,
    ::testing::Values(VersionCase{"3.11", "3.11.2 (main, Mar 13 2023) [GCC 12.2.0]", true},
                      VersionCase{"3.11", "3.11", true}, VersionCase{"3.11", "3.11+", true},
                      VersionCase{"3.11", "3.110.0", false}, VersionCase{"3.11", "3.12.1", false},
                      VersionCase{"3.11", "3.1", false}, VersionCase{"3.8", "3.8.10 (default)", true},
                      VersionCase{"3.8", "3.80.1", false}, VersionCase{"3.8", "3.9.1", false},
                      VersionCase{"3.8", "3.7.3", false}, VersionCase{"3.1", "3.11.2", false}));

}  // namespace
