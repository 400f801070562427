// The runs of one HTTP/1.1 connection alone: each costs a round trip, after
// which the server bursts its window into the link's queue, so they are few
// and long. The engine against scripted replies on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/download/fake_download.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

bool own(const RangeAsk& ask) {
  return ask.options.connection_group == kOwnGroup;
}

// Longer than two of the longest runs, which the first asks for before any pace
// is known: the runs after it are sized from the pace.
const std::string& longer_payload() {
  static const std::string bytes = test_payload(67'200'000);
  return bytes;
}

// One connection at a steady 2 MB/s: after the first run, runs of about 8 MB,
// and the 0.8 MB left after the last whole one are asked with it rather than
// in a run of their own.
TEST(TransferLoneRun, TheFilesShortRestComesWithTheRunBeforeIt) {
  const ScopedLimits one({.connections = 1});
  const std::string& payload = longer_payload();
  const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    return paced_range(payload, net, ask, 2'000'000, 40'000'000);
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == payload) << "the file differs";
  ASSERT_GE(run.exchanges.size(), 4u);
  // The bytes of the file a run asked for.
  const auto size = static_cast<std::int64_t>(payload.size());
  const auto in_file = [&](const RangeAsk& a) {
    return std::min(a.first + a.bytes, size) - a.first;
  };
  const RangeAsk& last = run.exchanges.back().ask;
  const RangeAsk& before = run.exchanges[run.exchanges.size() - 2].ask;
  EXPECT_EQ(last.first + in_file(last), size);
  EXPECT_GE(in_file(last), in_file(before));
  EXPECT_LT(in_file(before), 10'000'000);
}

// A server that sends a second connection 100 KB/s and the first 9 MB/s: the
// trial does not pay, and its run, asked ahead of the first connection's, ends
// seconds later. The first connection goes on meanwhile, and once the trial's
// run is in, its runs are sized for a connection alone again (seconds at its
// pace), not as a share of what may be held out of order.
TEST(TransferLoneRun, AfterATrialThatDidNotPayTheFirstConnectionRunsAlone) {
  const std::string& payload = longer_payload();
  const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    return paced_range(payload, net, ask, own(ask) ? 9'000'000 : 100'000, 1'000'000'000);
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == payload) << "the file differs";
  ASSERT_TRUE(traced(run, "connections: 2 -> 1 (no gain)"));
  const auto trial = std::find_if(run.exchanges.begin(), run.exchanges.end(),
                                  [](const FakeExchange& x) { return !own(x.ask); });
  ASSERT_NE(trial, run.exchanges.end());
  EXPECT_TRUE(std::none_of(trial + 1, run.exchanges.end(), [](const FakeExchange& x) {
    return !own(x.ask);
  })) << "a second trial";
  // The first connection's run out beside the trial's, and the next one sent as
  // it ended, while the trial's was still out.
  const auto beside = std::find_if(run.exchanges.begin(), trial, [&](const FakeExchange& x) {
    return own(x.ask) && x.sent_ms <= trial->sent_ms && x.ended_ms > trial->sent_ms;
  });
  ASSERT_NE(beside, trial);
  const bool went_on = std::any_of(trial + 1, run.exchanges.end(), [&](const FakeExchange& x) {
    return x.sent_ms == beside->ended_ms;
  });
  EXPECT_LT(beside->ended_ms, trial->ended_ms);
  EXPECT_TRUE(went_on) << "idle from " << beside->ended_ms << " ms";
  // The run sent as the trial's ended lasts a second at least at the pace the
  // trial's had; a share of the bound held would be three chunks.
  const auto next = std::find_if(trial + 1, run.exchanges.end(), [&](const FakeExchange& x) {
    return x.sent_ms == trial->ended_ms;
  });
  ASSERT_NE(next, run.exchanges.end());
  const std::int64_t trial_pace = trial->ask.bytes * 1000 / (trial->ended_ms - trial->sent_ms);
  EXPECT_GE(next->ask.bytes, trial_pace);
}

// Chunks of 1 KB on a 20 ms link at 5 MB/s: the bound on bytes held out of order
// (twice the bandwidth-delay product) is no whole count of chunks. The trial's
// runs, asked within it, still are, so that every run starts on a chunk's
// boundary.
TEST(TransferLoneRun, RunsWithinTheBoundHeldStartOnChunkBoundaries) {
  constexpr std::int64_t kSmallChunk = 1024;
  const FakeRun run = download_fake(
      [&](const FakeNetwork& net, const RangeAsk& ask, int) {
        return paced_range(long_payload(), net, ask, own(ask) ? 5'000'000 : 10'000'000,
                           1'000'000'000);
      },
      {.chunk_kb = 1});
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == long_payload()) << "the file differs";
  ASSERT_TRUE(std::any_of(run.exchanges.begin(), run.exchanges.end(),
                          [](const FakeExchange& x) { return !own(x.ask); }));
  for (const FakeExchange& x : run.exchanges)
    EXPECT_EQ(x.ask.first % kSmallChunk, 0) << x.ask.first;
}

}  // namespace
}  // namespace dorvane::testing
