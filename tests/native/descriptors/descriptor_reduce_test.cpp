/*
 * Checks how ReduceDescriptor2 turns reduction axes and an input shape into an output shape and
 * groups of flat input indices. The calls run in a fixed order: build fills the shape and groups,
 * build_map lays them out as one array, and free_memory drops that array. The worked cases share a
 * [2, 3, 4] input, whose row-major strides are 12, 4 and 1, so an index can be checked by hand.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "descriptors/descriptor_reduce.h"

namespace {

using Groups = std::vector<std::vector<int32_t>>;

// The two shapes are the results with and without keepdims, and group_size is the value build must
// return. The groups are stored once because keepdims alters the shape but not the grouping.
struct DescriptorCase {
  std::vector<int> axes;
  std::vector<int64_t> kept_shape, dropped_shape;
  int group_size;
  Groups groups;
};

class ReduceDescriptorExample : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReduceDescriptorExample, GroupsAndShapesOfA234Input) {
  const DescriptorCase& c = GetParam();
  for (bool keepdims : {true, false}) {
    ReduceDescriptor2 rd(c.axes, keepdims, 0);
    EXPECT_EQ(rd.build({2, 3, 4}), c.group_size);
    EXPECT_EQ(rd.output_shape, keepdims ? c.kept_shape : c.dropped_shape);
    EXPECT_EQ(rd.index_groups, c.groups);
  }
}

// The order inside a group is part of the expectation, not just its members: axes {1, 2} give 0,
// 4, 8 before 1, 2, 3. For axes {0, 2} a group holds 2 * 4 = 8 indices and there are 3 groups,
// covering the 24 elements.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, ReduceDescriptorExample,
    ::testing::Values(
        DescriptorCase{{2}, {2, 3, 1}, {2, 3}, 4,
                       {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}, {16, 17, 18, 19}, {20, 21, 22, 23}}},
        DescriptorCase{{1}, {2, 1, 4}, {2, 4}, 3,
                       {{0, 4, 8}, {1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {12, 16, 20}, {13, 17, 21}, {14, 18, 22}, {15, 19, 23}}},
        DescriptorCase{{1, 2}, {2, 1, 1}, {2}, 12,
                       {{0, 4, 8, 1, 2, 3, 5, 6, 7, 9, 10, 11}, {12, 16, 20, 13, 14, 15, 17, 18, 19, 21, 22, 23}}},
        DescriptorCase{{0, 2}, {1, 3, 1}, {3}, 8,
                       {{0, 12, 1, 2, 3, 13, 14, 15}, {4, 16, 5, 6, 7, 17, 18, 19}, {8, 20, 9, 10, 11, 21, 22, 23}}},
        DescriptorCase{{0, 1, 2}, {1, 1, 1}, {}, 24,
                       {{0, 12, 4, 8, 16, 20, 1, 2, 3, 13, 14, 15, 5, 6, 7, 9, 10, 11, 17, 18, 19, 21, 22, 23}}}));

TEST(ReduceDescriptor, OneDimensionalInputKeepsOneElement) {
  ReduceDescriptor2 rd({0}, false, 0);
  EXPECT_EQ(rd.build({5}), 5);
  // Reducing the sole axis gives [1] even without keepdims, whereas reducing all three axes of the
  // worked input gives an empty shape.
  EXPECT_EQ(rd.output_shape, (std::vector<int64_t>{1}));
  EXPECT_EQ(rd.index_groups, (Groups{{0, 1, 2, 3, 4}}));
}

// An empty axis list reduces nothing: one output element per group, also for
// a one-dimensional input (whose output would otherwise be [1] for five groups).
TEST(ReduceDescriptor, EmptyAxisListKeepsTheShape) {
  for (const std::vector<int64_t>& shape : {std::vector<int64_t>{2, 3}, std::vector<int64_t>{5}}) {
    ReduceDescriptor2 rd({}, false, 0);
    EXPECT_EQ(rd.build(shape), 1);
    EXPECT_EQ(rd.output_shape, shape);
    // One group per element: 2 * 3 = 6 for the first shape and 5 for the second.
    EXPECT_EQ(rd.index_groups.size(), static_cast<size_t>(shape.size() == 2 ? 6 : 5));
  }
}

TEST(ReduceDescriptor, RepeatedAxisActsOnce) {
  ReduceDescriptor2 once({1}, false, 0), twice({1, 1}, false, 0);
  once.build({2, 3, 4});
  twice.build({2, 3, 4});
  EXPECT_EQ(once.index_groups, twice.index_groups);
}

TEST(ReduceDescriptor, RefusesTooManyOrOutOfRangeAxes) {
  auto message_of = [](std::vector<int> axes, std::vector<int64_t> shape) {
    ReduceDescriptor2 rd(axes, false, 0);
    try {
      rd.build(shape);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Two axes for a one-dimensional input are refused by count, although a repeated axis is
  // accepted when the rank is large enough. The other messages print the axis one lower than it
  // was passed: 3 appears as 2 and -1 as -2.
  EXPECT_NE(message_of({0, 0}, {5}).find("axis must be lower than tensor dim"), std::string::npos);
  EXPECT_NE(message_of({3}, {2, 3, 4}).find("axis 2 should not >= dim = 2"), std::string::npos);
  EXPECT_NE(message_of({-1}, {2, 3, 4}).find("axis -2 should not >= dim = 2"), std::string::npos);
}

TEST(ReduceDescriptor, MapLayouts) {
  ReduceDescriptor2 rd({0, 2}, false, 0);
  rd.build({2, 3, 4});
  rd.build_map(true);
  // Copied out at once, because the next build_map call replaces the contents of index_map.
  const std::vector<int32_t> by_groups(rd.index_map, rd.index_map + 24);
  EXPECT_EQ(by_groups, (std::vector<int32_t>{0, 12, 1, 2, 3, 13, 14, 15, 4, 16, 5, 6, 7, 17, 18, 19, 8, 20, 9, 10, 11, 21,
                                             22, 23}));
  rd.build_map(false);
  const std::vector<int32_t> by_offset(rd.index_map, rd.index_map + 24);
  // Here the position is the input offset and the value is the output element: offset 13 is (1, 0,
  // 1), which reduces to element 0. The layout above instead lists input offsets group after
  // group.
  EXPECT_EQ(by_offset, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
  rd.free_memory();
  // The second call must be harmless, with the pointer left null.
  rd.free_memory();
  EXPECT_EQ(rd.index_map, nullptr);
}

}  // namespace
