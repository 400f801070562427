// The chunk arithmetic and the judgement of range replies, case by case.
#include "download/transfer_range.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace dorvane {
namespace {

// range_request_value gives "bytes=start-end" with end = start + chunk_bytes - 1. For example,
// 12345 + 20480 - 1 = 32824, and INT_MAX + 4096 - 1 = 2147487742, which no longer fits in 32 bits.
TEST(TransferRange, RequestValues) {
  struct Case {
    std::int32_t next_start;
    std::int32_t chunk_bytes;
    const char* expected;
  } const cases[] = {
      {0, 20480, "bytes=0-20479"},
      {20480, 20480, "bytes=20480-40959"},
      {40960, 20480, "bytes=40960-61439"},
      {12345, 20480, "bytes=12345-32824"},
      {30000, 20480, "bytes=30000-50479"},
      {0, 261120, "bytes=0-261119"},
      // The end is reckoned in floating point, so it does not wrap at 32 bits.
      {INT_MAX, 4096, "bytes=2147483647-2147487742"},
  };
  // The start is streamed so a failing case names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(range_request_value(c.next_start, c.chunk_bytes), c.expected) << c.next_start;
  }
}

TEST(TransferRange, ParsesContentRange) {
  struct Case {
    const char* value;
    bool valid;
    // Left empty for rejected values, whose fields are never compared.
    ContentRange expected;
  } const cases[] = {
      {"bytes 0-20479/50000", true, {true, 0, 20479, true, 50000}},
      {"bytes 40960-49999/50000", true, {true, 40960, 49999, true, 50000}},
      {"  Bytes 5-5/6 ", true, {true, 5, 5, true, 6}},
      {"bytes 0-20479/*", true, {true, 0, 20479, false, 0}},
      {"bytes */50000", true, {false, 0, 0, true, 50000}},
      {"bytes */0", true, {false, 0, 0, true, 0}},
      {"bytes */*", false, {}},
      {"bytes 0-20479", false, {}},
      {"bytes 20479-0/50000", false, {}},  // last before first
      {"bytes 0-50000/50000", false, {}},  // last beyond the end
      {"bytes -5-10/50000", false, {}},
      {"bytes 0-9/50000x", false, {}},
      {"bytes=0-9/50000", false, {}},
      {"items 0-9/50000", false, {}},
      {"bytes 4294967296-4294967305/5368709120",
       true,
       {true, 4294967296, 4294967305, true, 5368709120}},  // beyond 32 bits
      {"bytes 0-9/9223372036854775808", false, {}},        // beyond 63 bits
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const std::optional<ContentRange> got = parse_content_range(c.value);
    // ASSERT stops this test at the first wrong validity, so later field checks never run against
    // a value that should not exist.
    ASSERT_EQ(got.has_value(), c.valid) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->has_range, c.expected.has_range) << c.value;
    EXPECT_EQ(got->first, c.expected.first) << c.value;
    EXPECT_EQ(got->last, c.expected.last) << c.value;
    EXPECT_EQ(got->has_length, c.expected.has_length) << c.value;
    EXPECT_EQ(got->length, c.expected.length) << c.value;
  }
}

// judge_range_reply takes the status, the Content-Range, the body size and the counters before. It
// says whether the body joins the file, whether a report goes out, any outcome, and the counters
// after. In "second", 40960 * 100 / 50000 = 81.92 gives 81 percent. In "last", the body of 9040 is
// 49999 - 40960 + 1. A 416 with a known length sets next_start to 1. If the local size equals the
// length it is complete, if larger it is "larger", and anything else is "wrong".
TEST(TransferRange, JudgesReplies) {
  const std::string complete = "下载完毕";
  const std::string unknown = "文件长度未知！";
  const std::string wrong = "服务器返回的数据范围不正确！";
  const std::string larger = "本地文件比服务器上的文件大！";
  struct Case {
    const char* name;
    std::int32_t status;
    const char* content_range;
    std::size_t body;
    TransferCounters before;  // next_start, position, total, percent
    bool append;
    bool report;
    std::string outcome;  // empty: go on
    // Where a reply is refused without a report, these equal the counters before, so nothing
    // moves.
    TransferCounters after;
  };
  // clang-format off
  const Case cases[] = {
      // A 50000-byte file in 20 KB chunks.
      {"first", 206, "bytes 0-20479/50000", 20480, {0, 0, 0, 0},
       true, true, "", {20480, 20480, 50000, 40}},
      {"second", 206, "bytes 20480-40959/50000", 20480, {20480, 20480, 50000, 40},
       true, true, "", {40960, 40960, 50000, 81}},
      {"last", 206, "bytes 40960-49999/50000", 9040, {40960, 40960, 50000, 81},
       true, true, complete, {50000, 50000, 50000, 100}},
      {"resumed", 206, "bytes 30000-49999/50000", 20000, {30000, 30000, 0, 0},
       true, true, complete, {50000, 50000, 50000, 100}},
      {"more than asked", 206, "bytes 0-49999/50000", 50000, {0, 0, 0, 0},
       true, true, complete, {50000, 50000, 50000, 100}},
      // A complete local file: the counters move as the server's */N says (percent 0).
      {"416 complete", 416, "bytes */50000", 0, {50000, 50000, 0, 0},
       false, true, complete, {1, 1, 50000, 0}},
      {"416 empty remote", 416, "bytes */0", 0, {0, 0, 0, 0},
       false, true, complete, {1, 0, 0, 0}},
      {"416 local larger", 416, "bytes */50000", 0, {60000, 60000, 0, 0},
       false, true, larger, {1, 1, 50000, 0}},
      {"416 mid-file", 416, "bytes */50000", 0, {20480, 20480, 50000, 40},
       false, true, wrong, {1, 1, 50000, 0}},
      {"416 no range", 416, "", 0, {0, 0, 0, 0},
       false, true, unknown, {0, 0, 0, 0}},
      {"416 length unknown", 416, "bytes 0-9/*", 0, {0, 0, 0, 0},
       false, true, unknown, {0, 0, 0, 0}},
      // Never complete, never appended without a known length.
      {"no range", 206, "", 20480, {0, 0, 0, 0},
       false, true, unknown, {0, 0, 0, 0}},
      {"no range resumed", 206, "", 20480, {20480, 20480, 50000, 40},
       false, true, unknown, {20480, 20480, 50000, 40}},
      {"length *", 206, "bytes 0-20479/*", 20480, {0, 0, 0, 0},
       false, true, unknown, {0, 0, 0, 0}},
      // Replies that cannot be placed at the end of the file.
      {"same range again", 206, "bytes 0-20479/50000", 20480, {20480, 20480, 50000, 40},
       false, false, wrong, {20480, 20480, 50000, 40}},
      {"starts later", 206, "bytes 40960-49999/50000", 9040, {20480, 20480, 50000, 40},
       false, false, wrong, {20480, 20480, 50000, 40}},
      {"short body", 206, "bytes 0-20479/50000", 20000, {0, 0, 0, 0},
       false, false, wrong, {0, 0, 0, 0}},
      {"long body", 206, "bytes 0-20479/50000", 20481, {0, 0, 0, 0},
       false, false, wrong, {0, 0, 0, 0}},
      {"empty body", 206, "bytes 0-20479/50000", 0, {0, 0, 0, 0},
       false, false, wrong, {0, 0, 0, 0}},
      {"length changed", 206, "bytes 20480-40959/60000", 20480, {20480, 20480, 50000, 40},
       false, false, wrong, {20480, 20480, 50000, 40}},
      {"no first-last", 206, "bytes */50000", 0, {0, 0, 0, 0},
       false, false, wrong, {0, 0, 0, 0}},
      {"malformed", 206, "bytes 0-20479", 20480, {0, 0, 0, 0},
       false, false, wrong, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The outcome is compared through its user text, so an empty string stands for no outcome at
    // all.
    const RangeReplyJudgement j = judge_range_reply(c.status, c.content_range, c.body, c.before);
    EXPECT_EQ(j.append, c.append) << c.name;
    EXPECT_EQ(j.report, c.report) << c.name;
    EXPECT_EQ(j.outcome ? outcome_text(TransferOutcome::of(*j.outcome)) : "", c.outcome) << c.name;
    EXPECT_EQ(j.after.next_start, c.after.next_start) << c.name;
    EXPECT_EQ(j.after.position, c.after.position) << c.name;
    EXPECT_EQ(j.after.total, c.after.total) << c.name;
    EXPECT_EQ(j.after.percent, c.after.percent) << c.name;
  }
}

// judge_arriving_part judges a reply still arriving. It gets the bytes already taken into the
// file, the bytes arrived since, a chunk size of 20480, and the counters. Only whole chunks are
// appended: 50000 arrived gives 2 * 20480 = 40960. The chunk that would reach the range's last
// byte is held back, so all 81920 bytes give 61440. After 40960 taken, the range now starts at
// 61440, and 40000 arrived gives one chunk. A start off next_start, a different or unknown length,
// or no readable range gives 0.
TEST(TransferRange, JudgesThePartOfAReplyThatArrived) {
  struct Case {
    const char* name;
    const char* content_range;
    std::int64_t taken;    // of the reply, in the file already
    std::int64_t arrived;  // since
    TransferCounters before;
    // Zero also means append and report are both false.
    std::int64_t appended;  // 0: nothing may be appended yet
  };
  // clang-format off
  const Case cases[] = {
      // A run of 4 chunks (81920 bytes) from 20480 of a 200000-byte file.
      {"whole chunks", "bytes 20480-102399/200000", 0, 50000, {20480, 20480, 200000, 10}, 40960},
      {"less than a chunk", "bytes 20480-102399/200000", 0, 20479, {20480, 20480, 200000, 10}, 0},
      {"never the last byte", "bytes 20480-102399/200000", 0, 81920, {20480, 20480, 200000, 10}, 61440},
      {"after a part taken", "bytes 20480-102399/200000", 40960, 40000, {61440, 61440, 200000, 30}, 20480},
      {"not where the file ends", "bytes 40960-102399/200000", 0, 50000, {20480, 20480, 200000, 10}, 0},
      {"another length", "bytes 20480-102399/300000", 0, 50000, {20480, 20480, 200000, 10}, 0},
      {"length not yet known", "bytes 20480-102399/200000", 0, 50000, {20480, 20480, 0, 0}, 0},
      {"no length", "bytes 20480-102399/*", 0, 50000, {20480, 20480, 200000, 10}, 0},
      {"no range", "bytes */200000", 0, 50000, {20480, 20480, 200000, 10}, 0},
      {"unreadable", "bytes 20480-", 0, 50000, {20480, 20480, 200000, 10}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // 20480 is the chunk size that whole chunks are counted in.
    const RangeReplyJudgement j =
        judge_arriving_part(c.content_range, c.taken, c.arrived, 20480, c.before);
    EXPECT_EQ(j.append, c.appended > 0) << c.name;
    EXPECT_EQ(j.report, c.appended > 0) << c.name;
    EXPECT_FALSE(j.outcome) << c.name;
    // Expected counters are before plus appended, so a zero case must leave them unchanged.
    const std::int64_t next = c.before.next_start + c.appended;
    EXPECT_EQ(j.after.next_start, next) << c.name;
    EXPECT_EQ(j.after.position, c.before.position + c.appended) << c.name;
    // Percent is checked only after an append. In "whole chunks", next is 61440, which gives 30
    // percent.
    if (c.appended > 0) {
      EXPECT_EQ(j.after.percent, percent_done(next, 200000)) << c.name;
    }
  }
}

// rest_of_content_range moves the range's first byte on by the bytes taken and keeps the last byte
// and the length: 20480 + 61440 = 81920. A taken count covering the whole range (81920 = 102399 -
// 20480 + 1), or a value without a range, comes back unchanged.
TEST(TransferRange, TheRestOfAReplyPartlyTakenIn) {
  const struct {
    const char* value;
    std::int64_t taken;
    std::string rest;
  } cases[] = {
      {"bytes 20480-102399/200000", 61440, "bytes 81920-102399/200000"},
      {"bytes 20480-102399/*", 20480, "bytes 40960-102399/*"},
      {"bytes 20480-102399/200000", 0, "bytes 20480-102399/200000"},
      // Nothing left of the range, or no range at all: judged as it is.
      {"bytes 20480-102399/200000", 81920, "bytes 20480-102399/200000"},
      {"bytes */200000", 100, "bytes */200000"},
      {"", 100, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rest_of_content_range(c.value, c.taken), c.rest) << c.value << " " << c.taken;
  }
}

// percent_done truncates, so 40960 of 50000 gives 81 and 1 of 50000 gives 0. A zero total gives 0
// rather than dividing by it.
TEST(TransferRange, ProgressFigures) {
  struct Percent {
    std::int32_t position, total, expected;
  } const percents[] = {
      {20480, 50000, 40}, {40960, 50000, 81}, {50000, 50000, 100}, {1, 50000, 0}, {7, 0, 0},
  };
  for (const Percent& p : percents) {
    EXPECT_EQ(percent_done(p.position, p.total), p.expected) << p.position << "/" << p.total;
  }

  // Speed counts KB as 1024 bytes per second. 20480 bytes is 20 KB, and over 20 ms that is 1000.
  // 10240 over 3 ms gives 3333.3, truncated to 3333. 4 KB over 5 s gives 0.8, truncated to 0. Zero
  // elapsed gives 0.
  struct Speed {
    std::int32_t chunk_bytes, elapsed, expected;
  } const speeds[] = {
      {20480, 20, 1000}, {20480, 1, 20000}, {10240, 3, 3333}, {20480, 0, 0}, {4096, 5000, 0},
  };
  for (const Speed& s : speeds) {
    EXPECT_EQ(speed_kb_per_s(s.chunk_bytes, s.elapsed), s.expected) << s.elapsed;
  }

  // The difference is taken modulo 2^32. (INT_MIN + 4) - (INT_MAX - 5) = -4294967286, and adding
  // 2^32 gives 10.
  EXPECT_EQ(elapsed_ms(1000, 1250), 250);
  EXPECT_EQ(elapsed_ms(INT_MAX - 5, INT_MIN + 4), 10);  // across the counter's wrap
}

}  // namespace
}  // namespace dorvane
