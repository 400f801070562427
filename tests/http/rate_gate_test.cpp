// The token bucket of the rate limit: when it closes, when it opens again, and
// what it lets through over ten seconds.
#include "http/rate_gate.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(RateGate, OpensAndClosesAsTheBucketSays) {
  struct Step {
    std::int64_t at;
    std::int64_t take;
    bool open_after;
    std::int64_t reopen_ms;
  };
  struct Case {
    const char* name;
    std::int64_t rate;
    std::vector<Step> steps;
  } const cases[] = {
      {"no limit never closes", 0, {{0, 1 << 30, true, 0}, {1, 1 << 30, true, 1}}},
      // 1 MiB/s: a burst of 52428 bytes (50 ms), 1048.576 bytes a millisecond.
      {"within the burst", 1 << 20, {{0, 50'000, true, 0}, {1, 3'000, true, 1}}},
      {"past the burst closes until paid back",
       1 << 20,
       {{0, 52'428 + 10'486, false, 10}, {9, 0, false, 10}, {10, 0, true, 10}}},
      {"time refills it",
       1 << 20,
       {{0, 60'000, false, 8}, {100, 50'000, true, 100}, {100, 10'000, false, 108}}},
      // A small rate keeps a burst of at least 16 KiB.
      {"small rate", 1000, {{0, 16'384, false, 1}, {0, 1, false, 2}, {2, 0, true, 2}}},
  };
  for (const Case& c : cases) {
    RateGate gate;
    gate.set_rate(c.rate, 0);
    for (const Step& s : c.steps) {
      gate.take(s.take, s.at);
      EXPECT_EQ(gate.open(s.at), s.open_after) << c.name << " at " << s.at;
      EXPECT_EQ(gate.reopen_ms(s.at), s.reopen_ms) << c.name << " at " << s.at;
    }
  }
}

// A reader that takes all it is let through, in reads of `read` bytes each
// millisecond the gate is open (faster than the rate), gets the rate within 5 %
// over ten seconds.
TEST(RateGate, TenSecondsStayWithinFivePercent) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {64 * 1024, 1024}, {64 * 1024, 4096}, {1 << 20, 16 * 1024},
      {1 << 20, 65536},  {10 << 20, 65536}, {10 << 20, 128 * 1024},
  };
  for (const auto& [rate, read] : cases) {
    {
      RateGate gate;
      gate.set_rate(rate, 0);
      std::int64_t total = 0;
      for (std::int64_t now = 0; now < 10'000; ++now) {
        if (!gate.open(now)) continue;
        gate.take(read, now);
        total += read;
      }
      const double expected = static_cast<double>(rate) * 10;
      EXPECT_NEAR(static_cast<double>(total), expected, expected * 0.05) << rate << " by " << read;
    }
  }
}

}  // namespace
}  // namespace dorvane
