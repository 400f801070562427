// The progress line and its pacing: pure arithmetic.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(ProgressLineTest, SaysPercentBytesSpeedAndTimeLeft) {
  struct Case {
    std::int64_t done, total;
    std::int32_t speed, percent;
    bool checking;
    const char* line;
  };
  const Case cases[] = {
      {20480, 8388608, 2048, 0, false, "  0%  20.0 KiB / 8.0 MiB  2.0 MiB/s  0:04 left"},
      {6291456, 8388608, 1024, 75, false, " 75%  6.0 MiB / 8.0 MiB  1.0 MiB/s  0:02 left"},
      {500, 1000, 0, 50, false, " 50%  500 B / 1000 B  --/s  --:-- left"},
      {1, 5368709120, 100, 0, false, "  0%  1 B / 5.00 GiB  100.0 KiB/s  14:33:49 left"},
      {8388608, 8388608, 1900, 100, false, "100%  8.0 MiB / 8.0 MiB  1.9 MiB/s  0:00 left"},
      {0, 1073741824, -1, 42, true, " 42%  checking the part on disk"},
  };
  for (const Case& c : cases) {
    ProgressReport r;
    r.done = c.done;
    r.total = c.total;
    r.speed = c.speed;
    r.percent = c.percent;
    r.checking = c.checking;
    EXPECT_EQ(progress_line(r), c.line);
  }
}

// The last column stays free; parts go from the end until the rest fits.
TEST(ProgressLineTest, FitsTheTerminalsWidth) {
  ProgressReport r;
  r.done = 6291456;
  r.total = 8388608;
  r.speed = 1024;
  r.percent = 75;
  const std::string full = " 75%  6.0 MiB / 8.0 MiB  1.0 MiB/s  0:02 left";
  // Width 40 drops the time because " 75%" through "0:02" is exactly 40 characters and the last
  // column stays free. At 20 the leading blank goes as well.
  const std::pair<int, std::string> cases[] = {
      {0, full},  // width unknown
      {200, full},
      {static_cast<int>(full.size()) + 1, full},
      {static_cast<int>(full.size()), " 75%  6.0 MiB / 8.0 MiB  1.0 MiB/s  0:02"},
      {40, " 75%  6.0 MiB / 8.0 MiB  1.0 MiB/s"},
      {30, " 75%  6.0 MiB / 8.0 MiB"},
      {20, "75%"},
      {3, "75"},
      {1, "7"},
  };
  for (const auto& [columns, line] : cases) {
    EXPECT_EQ(progress_line(r, columns), line) << columns;
    // A width of 1 still keeps one character, so the strict bound is checked only above 1.
    if (columns > 1) {
      EXPECT_LT(progress_line(r, columns).size(), static_cast<std::size_t>(columns));
    }
  }
  r.checking = true;
  EXPECT_EQ(progress_line(r, 20), " 75%  checking");
}

TEST(ProgressLineTest, TimeLeftRoundsUpAndGrowsHours) {
  // Bytes first, then KiB per second: 1024 * 60 + 1 bytes at 1 KiB/s is just over 60 s, so it
  // rounds up to 1:01.
  EXPECT_EQ(time_left(1, 1), "0:01");
  EXPECT_EQ(time_left(1024 * 59, 1), "0:59");
  EXPECT_EQ(time_left(1024 * 60 + 1, 1), "1:01");
  EXPECT_EQ(time_left(1024 * 3600, 1), "1:00:00");
  EXPECT_EQ(time_left(0, 5), "0:00");
  EXPECT_EQ(time_left(1000, 0), "--:--");
}

TEST(ProgressLineTest, PacerLetsOneReportThroughPerInterval) {
  // Each gap counts from the last report let through: 5100 is due 100 after 5000, and 5150 is held
  // because it is only 50 after 5100.
  ProgressPacer pacer(100);
  EXPECT_TRUE(pacer.due(5000));
  EXPECT_FALSE(pacer.due(5001));
  EXPECT_FALSE(pacer.due(5099));
  EXPECT_TRUE(pacer.due(5100));
  EXPECT_FALSE(pacer.due(5150));
  EXPECT_TRUE(pacer.due(9000));
}

}  // namespace
}  // namespace dorvane
