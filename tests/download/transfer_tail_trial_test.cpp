// A second connection tried while the one run of the first asks for the rest of
// the file: the trial asks for the run's last bytes, as a twin, and the run goes
// on unbroken unless more connections pay. The engine against scripted replies
// on a fake clock.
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

TEST(TransferTailTrial, TheTrialAsksForTheRunsLastBytes) {
  struct Case {
    const char* name;
    std::int64_t own_rate;    // bytes a second of the first connection
    std::int64_t trial_rate;  // of the connection tried
    std::int64_t link;        // shared by the requests in flight
    std::int64_t trial_connect_us;
    std::string settles;    // the count's change after the trial
    bool run_cancelled;     // the first connection's run
    bool trial_cancelled;   // the trial's twin
    std::string trial_end;  // what the trace says of the trial's end
  } const cases[] = {
      // The trial's run is over before the count's measuring round: no gain.
      // Its reply, in first, waits for the run to reach its bytes, and the run
      // ends there.
      {"no gain, the trial in first", 4'000'000, 16'000'000, 1'000'000'000, 0,
       "connections: 2 -> 1 (no gain)", true, false, "came first: r2 cancelled"},
      // No gain, and the trial crawls: the run takes its own bytes to the end.
      {"no gain, the trial slower", 9'000'000, 20'000, 1'000'000'000, 0,
       "connections: 2 -> 1 (no gain)", false, true, "(same bytes as r2) cancelled"},
      // The trial's handshake waited in the link's queue: taken back at once.
      {"a full queue", 9'000'000, 9'000'000, 9'000'000, 40'000,
       "connections: 2 -> 1 (the link's queue is full)", false, true, " taken back"},
      // Each connection throttled: the trial pays, and the run is cut for the
      // connections added, its twin with it.
      {"a throttle on each connection", 256 * 1024, 256 * 1024, 1'000'000'000, 0,
       "connections: 2 -> 8 (throughput grew)", true, true, "r2 cut at byte "},
  };
  const std::string& payload = long_payload();
  const auto size = static_cast<std::int64_t>(payload.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
      FakeReply r = paced_range(payload, net, ask, own(ask) ? c.own_rate : c.trial_rate, c.link);
      r.connect_us = own(ask) ? 20'000 : c.trial_connect_us;
      return r;
    });
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == payload) << "the file differs";
    EXPECT_EQ(run.busy_after, 0);
    ASSERT_GE(run.exchanges.size(), 3u);
    // After the probe, one run for the rest of the file.
    const FakeExchange& first_run = run.exchanges[1];
    EXPECT_GE(first_run.ask.first + first_run.ask.bytes, size);
    const auto trial = std::find_if(run.exchanges.begin(), run.exchanges.end(),
                                    [](const FakeExchange& x) { return !own(x.ask); });
    ASSERT_NE(trial, run.exchanges.end());
    // The trial asks for the run's last bytes, from a chunk's boundary of it.
    EXPECT_EQ(trial->ask.first + trial->ask.bytes, first_run.ask.first + first_run.ask.bytes);
    EXPECT_GT(trial->ask.first, size / 2);
    EXPECT_EQ((trial->ask.first - first_run.ask.first) % (20 * 1024), 0);
    EXPECT_EQ(count_traced(run, "tries a second connection on the last bytes of r2"), 1);
    EXPECT_TRUE(traced(run, c.settles));
    EXPECT_EQ(first_run.cancelled, c.run_cancelled);
    EXPECT_EQ(trial->cancelled, c.trial_cancelled);
    EXPECT_TRUE(traced(run, c.trial_end));
    // Only a trial that paid cuts the run.
    EXPECT_EQ(traced(run, "r2 cut at byte "), c.settles.find("grew") != std::string::npos);
  }
}

// A rest shorter than twice the bound held: the trial takes half of it, so that
// a server that throttles each connection still sends it over two and more.
TEST(TransferTailTrial, OfAShortRestTheTrialTakesHalf) {
  constexpr std::int64_t kRate = 256 * 1024;
  const std::string payload = test_payload(2 * 1024 * 1024 + 77);
  const auto size = static_cast<std::int64_t>(payload.size());
  const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    return paced_range(payload, net, ask, kRate, 1'000'000'000);
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == payload) << "the file differs";
  EXPECT_EQ(run.busy_after, 0);
  const auto trial = std::find_if(run.exchanges.begin(), run.exchanges.end(),
                                  [](const FakeExchange& x) { return !own(x.ask); });
  ASSERT_NE(trial, run.exchanges.end());
  EXPECT_TRUE(traced(run, "tries a second connection on the last bytes of r2"));
  // Half of what the run had left when the trial went out.
  const std::int64_t done = kRate * (trial->sent_ms - run.exchanges[1].sent_ms) / 1000;
  EXPECT_NEAR(static_cast<double>(trial->ask.first), static_cast<double>(size + done) / 2,
              static_cast<double>(size) / 10);
  // Far sooner than one connection alone would take.
  EXPECT_LT(run.end_ms - run.start_ms, 600 * size / kRate);
}

}  // namespace
}  // namespace dorvane::testing
