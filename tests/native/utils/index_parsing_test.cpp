/*
 * Runs one table of index specifications through two parsers and then checks the shape helpers.
 * parse_indices reduces an axis to its first and last index, while parse_selection describes the
 * positions by a count and a lookup, so steps, lists and descending ranges survive only in the
 * second. Both results, or the error raised instead, are turned into text and matched against the
 * table. The table uses an axis of extent 5 throughout.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_helpers_shapes.h"
#include "utils/index_parsing.h"
#include "utils/shape_helpers.h"

using shapes_test::contains;
using shapes_test::error_of;
namespace u = kelto::utils;

namespace {

// Both expectations are matched as prefixes, so an expected "3" would also accept "3 4"; a full
// list needs its last position to be meaningful.
struct ParseCase {
  std::string spec;
  std::string v1;  // "a,b" range or the start of the error text
  std::string v2;  // "i j k" list or the start of the error text
};

// The pair includes both ends, so "1:4" reads as "1,3". An exception becomes its text, which lets
// one table column hold results and refusals.
std::string v1_of(const std::string& spec) {
  try {
    auto r = u::parse_indices({spec}, {5});
    return std::to_string(r[0][0]) + "," + std::to_string(r[0][1]);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The positions each axis selects, listed.
std::vector<std::vector<int64_t>> positions_of(const std::vector<std::string>& specs, const std::vector<int64_t>& shape) {
  std::vector<std::vector<int64_t>> out;
  for (const u::AxisSelection& axis : u::parse_selection(specs, shape)) {
    out.emplace_back();
    // The axis is not stored as a list; at(k) gives the k-th selected position for k below count.
    for (int64_t k = 0; k < axis.count; ++k) out.back().push_back(axis.at(k));
  }
  return out;
}

std::string v2_of(const std::string& spec) {
  try {
    const std::vector<std::vector<int64_t>> positions = positions_of({spec}, {5});
    std::string out;
    for (int64_t v : positions[0]) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  } catch (const std::exception& e) {
    return e.what();
  }
}

class IndexParsingTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IndexParsingTable, BothParsersOnExtentFive) {
  const ParseCase& c = GetParam();
  // What the first parser prints is captured and dropped, so that only its result or error text
  // counts here.
  testing::internal::CaptureStdout();
  const std::string v1 = v1_of(c.spec);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v1.rfind(c.v1, 0), 0u) << c.spec << " -> " << v1;
  const std::string v2 = v2_of(c.spec);
  EXPECT_EQ(v2.rfind(c.v2, 0), 0u) << c.spec << " -> " << v2;
}


// Negative ends wrap once by the extent: "1:-1" stops before 4, while -7 + 5 = -2 is still
// negative and refused. The first parser ignores the step, keeps only the first entry of a list,
// and takes an end of 0 as the extent, so "2:0" gives "2,4". The second counts down from 2 and
// stops before 0, giving "2 1". With step -1 the end 2147483646 means running down through index
// 0. Ends may exceed the extent by one, hence the limit of 6 in the message for "0:7".
INSTANTIATE_TEST_SUITE_P(
    Specifications, IndexParsingTable,
    ::testing::Values(
        ParseCase{"2", "2,2", "2"}, ParseCase{"-1", "4,4", "4"}, ParseCase{":", "0,4", "0 1 2 3 4"},
        ParseCase{"1:4", "1,3", "1 2 3"}, ParseCase{"1:", "1,4", "1 2 3 4"}, ParseCase{":3", "0,2", "0 1 2"},
        ParseCase{"-2:", "3,4", "3 4"}, ParseCase{"1:-1", "1,3", "1 2 3"}, ParseCase{"2:0", "2,4", "2 1"},
        ParseCase{"1:4:2", "1,3", "1 3"}, ParseCase{"0:5:2", "0,4", "0 2 4"}, ParseCase{"4:0", "4,4", "4 3 2 1"},
        ParseCase{"4:0:-2", "4,4", "4 2"},
        ParseCase{"4:2147483646:-1",
                  "Kelto runtimeError: Invalid indices: '4:2147483646:-1'. The last index of the range must fit",
                  "4 3 2 1 0"},
        ParseCase{"3:2:1", "Kelto runtimeError: Invalid indices: '3:2:1'. The last index of the range must be greater",
                  "3"},
        ParseCase{"1,3,-1", "1,1", "1 3 4"},
        ParseCase{"2:2", "Kelto runtimeError: Invalid indices: '2:2'. The last index of the range must be greater",
                  "Kelto runtimeError: max == min is not valid for Kelto tensor slice."},
        ParseCase{"1:3:0", "1,2", "Kelto runtimeError: slice step cannot be zero"},
        ParseCase{"1:4:-1", "1,3", "Kelto runtimeError: parse select index: 1:4:-1 not valid."},
        ParseCase{"0:7", "Kelto runtimeError: Invalid indices: '0:7'. The last index of the range must fit",
                  "Kelto runtimeError: parse select index: 0:7 exceeds max input index 6 shape 5"},
        // A value still negative after one wrap is refused instead of
        // addressing memory before the tensor.
        ParseCase{"-7", "Kelto runtimeError: Invalid indices: '-7'. Indices must be greater than zero.",
                  "Kelto runtimeError: parse select index: -7 below min input index -7 shape 5"},
        ParseCase{"1:2:3:4", "1,1", "Kelto runtimeError: Select string1:2:3:4not valid."},
        ParseCase{"::2", "stoi", "stoi"}, ParseCase{" 1 : 4 ", "1,3", "1 2 3"}));

TEST(IndexParsing, LastIndexErrorPrintsNothing) {
  testing::internal::CaptureStdout();
  const std::string e = error_of([] { u::parse_indices({"0:7"}, {5}); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(contains(e, "'0:7'. The last index of the range must fit in its dimension."));
}

TEST(IndexParsing, MissingTrailingDimensionsAreTakenWhole) {
  // The first axis is picked by a single index and marked 1; the axis without a specification is
  // marked 0.
  EXPECT_EQ(u::just_keep_dims({"1"}, {2, 3}), (std::vector<int64_t>{1, 0}));
  // The unnamed second axis of extent 3 becomes the inclusive range 0 to 2.
  EXPECT_EQ(u::parse_indices({"1"}, {2, 3}), (std::vector<std::vector<int64_t>>{{1, 1}, {0, 2}}));
  EXPECT_EQ(positions_of({"1"}, {2, 3}), (std::vector<std::vector<int64_t>>{{1}, {0, 1, 2}}));
  // More specifications than dimensions are refused. The run of spaces is part of the message and
  // has to match.
  EXPECT_TRUE(contains(error_of([] { u::parse_indices({":", ":"}, {2}); }), "cannot be                greater"));
  EXPECT_TRUE(contains(error_of([] { u::parse_selection({":", ":"}, {2}); }), "greater                 than"));
}

TEST(IndexParsing, HugeSlicesAreRefusedWithoutExpansion) {
  // Listing this many int64_t positions would take about 17 GB, so the end has to be checked
  // against the extent before anything is expanded.
  EXPECT_TRUE(contains(error_of([] { u::parse_selection({"0:2147483600"}, {5}); }), "exceeds max input index"));
}

TEST(ShapeHelpers, StridesPermutationsAndSplits) {
  EXPECT_EQ(u::shape2size({}), 1);
  EXPECT_EQ(u::shape2stride({2, 3, 4}), (std::vector<int64_t>{12, 4, 1}));
  // Result axis i takes the extent of source axis perm[i]: axes 2, 0, 1 of {2, 3, 4} give {4, 2,
  // 3}.
  EXPECT_EQ(u::permute_shape({2, 3, 4}, {2, 0, 1}), (std::vector<int64_t>{4, 2, 3}));
  EXPECT_TRUE(contains(error_of([] { u::permute_shape({2, 3}, {0}); }), "Dimensions do not match"));
  std::unique_ptr<int32_t[]> map(u::permute_indices({2, 3}, {1, 0}));
  // Entry k is the flat source index of result element k. In the transposed {3, 2} result, element
  // 1 is at (0, 1), which comes from source (1, 0), index 3.
  EXPECT_EQ(std::vector<int32_t>(map.get(), map.get() + 6), (std::vector<int32_t>{0, 3, 1, 4, 2, 5}));
  // Empty pieces between separators are skipped, and an empty text gives an empty list.
  EXPECT_EQ(u::stringSplit2int("1,,2,-3", ','), (std::vector<int64_t>{1, 2, -3}));
  EXPECT_EQ(u::stringSplit2int("", ','), (std::vector<int64_t>{}));
  // std::stoi stops at the first character that is not part of the number, so "7x" reads as 7,
  // while "x" has no digits and throws.
  EXPECT_EQ(u::stringSplit2int("7x", ','), (std::vector<int64_t>{7}));
  EXPECT_EQ(error_of([] { u::stringSplit2int("x", ','); }), "stoi");
  // Each extent is the length of that axis's index list, and repeated indices count each time.
  EXPECT_EQ(u::indices2shapev2({{4, 0, 4}, {2}}), (std::vector<int64_t>{3, 1}));
}

TEST(ShapeHelpers, SqueezeAndUnsqueezeRules) {
  // An axis equal to the rank appends the new extent at the end. That is the upper limit, and
  // negative axes are refused here, not wrapped.
  EXPECT_EQ(u::compute_unsqueeze({2, 3}, 2), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_TRUE(contains(error_of([] { u::compute_unsqueeze({2, 3}, 3); }), "Number of dimensions exceeded (3 >= 2)"));
  EXPECT_TRUE(contains(error_of([] { u::compute_unsqueeze({2, 3}, -1); }), "Number of dimensions exceeded (-1 >= 2)"));
  // With the last argument true, all unit extents go, whatever axis is given.
  EXPECT_EQ(u::compute_squeeze({1, 3, 1}, 0, true), (std::vector<int64_t>{3}));
  EXPECT_EQ(u::compute_squeeze({1, 3, 1}, 2, false), (std::vector<int64_t>{1, 3}));
  // A single axis whose extent is not 1 is left alone, whereas the overload taking a list refuses
  // it below.
  EXPECT_EQ(u::compute_squeeze({1, 3, 1}, 1, false), (std::vector<int64_t>{1, 3, 1}));
  // -1 stands for the last axis and is the lowest value accepted; -2 is refused.
  EXPECT_EQ(u::compute_squeeze({1, 3, 1}, -1, false), (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(contains(error_of([] { u::compute_squeeze({1, 3, 1}, -2, false); }), "The axis must be greater or equal"));
  // An axis named twice is removed once, so the leading 1 stays.
  EXPECT_EQ(u::compute_squeeze({1, 3, 1}, std::vector<int32_t>{2, 2}, false), (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(contains(error_of([] { u::compute_squeeze({1, 3, 1}, std::vector<int32_t>{1}, false); }),
                       "The squeeze axis of input must be 1; "));
}

}  // namespace
