// The window of chunks in flight: how it is shaped into requests, how it grows
// with the throughput, and the speed read from the appends.
#include "download/transfer_window.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

constexpr std::int64_t kChunk = 20480;

TEST(RangeWindow, ShapeByVersion) {
  struct Case {
    int chunks;
    int http_version;
    int requests;
    int chunks_per_request;
  } const cases[] =
      {
          {1, 11, 1, 1},  {4, 11, 4, 1},   {8, 11, 8, 1}, {16, 11, 8, 2},
          {64, 11, 8, 8}, {1, 20, 1, 1},   {4, 20, 1, 4}, {16, 20, 4, 4},
          {32, 20, 8, 4}, {64, 20, 16, 4}, {64, 0, 8, 8},  // no version known yet: as HTTP/1.1
      };
  for (const Case& c : cases) {
    RangeWindow window(c.chunks);
    window.open_up(0);
    // Grow to the case's size with rounds that keep getting faster.
    std::int64_t now = 0, rate = 1000;
    while (window.chunks() < c.chunks) {
      now += 100;
      window.appended(rate * 100, now, kChunk);
      rate *= 2;
    }
    ASSERT_EQ(window.chunks(), c.chunks);
    const RangeWindow::Shape shape = window.shape(c.http_version);
    EXPECT_EQ(shape.requests, c.requests) << c.chunks << " " << c.http_version;
    EXPECT_EQ(shape.chunks_per_request, c.chunks_per_request) << c.chunks << " " << c.http_version;
  }
}

TEST(RangeWindow, GrowsWhileThroughputGrowsThenSettles) {
  RangeWindow window(64);
  EXPECT_EQ(window.chunks(), 1);  // one request until the first reply
  window.open_up(0);
  EXPECT_EQ(window.chunks(), 16);
  // A round needs 10 ms and two windows of bytes: a burst alone ends none.
  window.appended(40 * kChunk, 5, kChunk);
  EXPECT_EQ(window.chunks(), 16);
  window.appended(kChunk, 20, kChunk);  // 41 chunks in 20 ms
  EXPECT_EQ(window.chunks(), 32);
  std::int64_t now = 20;
  for (int round = 0; round < 3; ++round) {  // no faster: settles after three rounds
    now += 32;
    window.appended(64 * kChunk, now, kChunk);  // 2 chunks a millisecond, as before
    EXPECT_EQ(window.chunks(), 32);
  }
  now += 20;
  window.appended(1000 * kChunk, now, kChunk);
  EXPECT_EQ(window.chunks(), 32);

  RangeWindow one(1);  // a cap of one stays one
  one.open_up(0);
  one.appended(1000 * kChunk, 1000, kChunk);
  EXPECT_EQ(one.chunks(), 1);
}

TEST(SpeedMeter, OverTheLastSecond) {
  SpeedMeter meter;
  EXPECT_EQ(meter.kb_per_s(), 0);
  meter.appended(0, 0);
  meter.appended(1024 * 1000, 1000);  // 1000 KB in a second
  EXPECT_EQ(meter.kb_per_s(), 1000);
  meter.appended(1024 * 1000 + 1024 * 100, 2000);  // then 100 KB in the next
  EXPECT_EQ(meter.kb_per_s(), 100);
}

}  // namespace
}  // namespace dorvane
