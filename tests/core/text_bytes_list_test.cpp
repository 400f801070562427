// Byte buffers and text lists. Positions outside a list are fatal (fatal_error_test).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace dorvane {
namespace {

using std::nullopt;

// bytes_left clamps its count: a count longer than the buffer returns all of it, and a negative
// count returns nothing.
TEST(Bytes, CutJoinCompare) {
  const Bytes three{1, 2, 3};
  EXPECT_EQ(bytes_left(three, 100), three);
  EXPECT_EQ(bytes_left(three, 2), (Bytes{1, 2}));
  EXPECT_TRUE(bytes_left(three, -1).empty());
  EXPECT_TRUE(blank_bytes(0).empty());
  EXPECT_EQ(blank_bytes(3), (Bytes{0, 0, 0}));
  EXPECT_EQ(bytes_length(three), 3);
  EXPECT_EQ(concat_bytes({three, Bytes{}, Bytes{0}}), (Bytes{1, 2, 3, 0}));
  EXPECT_TRUE(concat_bytes({Bytes{}, Bytes{}}).empty());
  EXPECT_TRUE(compare_bytes({}, {}));
  EXPECT_TRUE(compare_bytes(three, Bytes{1, 2, 3}));
  EXPECT_FALSE(compare_bytes(three, Bytes{1, 2}));
  EXPECT_FALSE(compare_bytes(three, Bytes{1, 2, 4}));
  // 'a' stays one byte, while the Chinese character becomes two bytes of the program's double-byte
  // text.
  EXPECT_EQ(text_to_bytes("a中"), (Bytes{0x61, 0xD6, 0xD0}));
  EXPECT_TRUE(text_to_bytes("").empty());
}

// Positions are 1-based, and count limits how many matches are replaced. A count of -1 replaces
// none, while no count replaces all.
TEST(Bytes, Replace) {
  struct Case {
    Bytes bytes, find, replacement;
    std::optional<std::int32_t> start, count;
    Bytes want;
  } cases[] = {
      {{0x0D, 0x0D, 0x41}, {0x0D}, {}, nullopt, 1, {0x0D, 0x41}},
      {{0x0D, 0x0D, 0x41}, {0x0D}, {}, nullopt, nullopt, {0x41}},
      {{0x0D, 0x0D, 0x41}, {0x0D}, {}, nullopt, -1, {0x0D, 0x0D, 0x41}},
      {{0x0D, 0x0D, 0x41}, {0x0D}, {}, 2, nullopt, {0x0D, 0x41}},
      {{0x0D, 0x0D, 0x41}, {0x0D}, {}, INT32_MIN, nullopt, {0x41}},  // start - 1 must not wrap
      {{0xD5, 0x5C, 0x00}, {0x5C, 0x00}, {9}, nullopt, nullopt, {0xD5, 9}},  // no character
                                                                             // stepping
      {{1, 1, 1, 1}, {1, 1}, {2}, nullopt, nullopt, {2, 2}},
      {{1, 2}, {}, {3}, nullopt, nullopt, {1, 2}},
      {{}, {1}, {3}, nullopt, nullopt, {}},
      {{1, 2}, {1}, {7, 8}, 3, nullopt, {1, 2}},
  };
  // The 0xD5 0x5C case shows matching is bytewise: a pattern starting on a trail byte is still
  // replaced. The {1,1,1,1} case shows matches do not overlap, and a start past the end leaves the
  // bytes unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(replace_bytes(c.bytes, c.find, c.replacement, c.start, c.count), c.want);
  }
}

// Positions in a list start at 1. list_find returns the first match, or -1 when there is none.
TEST(TextList, AppendCountItemFind) {
  TextList list;
  EXPECT_EQ(list_count(list), 0);
  EXPECT_EQ(list_find(list, ""), -1);
  list_append(list, "a");
  list_append(list, "");
  list_append(list, "中");
  list_append(list, "a");
  EXPECT_EQ(list_count(list), 4);
  EXPECT_EQ(list_item(list, 1), "a");
  EXPECT_EQ(list_item(list, 4), "a");
  EXPECT_EQ(list_find(list, "a"), 1);
  EXPECT_EQ(list_find(list, ""), 2);  // the empty text is an element like any other
  EXPECT_EQ(list_find(list, "中"), 3);
  // Comparison is case-sensitive, so "A" does not match "a".
  EXPECT_EQ(list_find(list, "A"), -1);
}

}  // namespace
}  // namespace dorvane
