// The first run over HTTP/1.1 is asked before any pace is known: the rest of
// the file, so that a fast link's window opens without a round trip between
// runs. Where the server proves slow and more connections are wanted, it is cut
// and the rest asked again in runs; and a second connection tried fetches
// behind a run of the first. The engine against scripted replies on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/download/fake_download.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

constexpr std::int64_t kChunk = 20 * 1024;
constexpr std::int64_t kRoundMs = 250;  // the count's measuring round on a 20 ms link

TEST(TransferFirstRun, ReachesFarAndIsCutWhereTheServerProvesSlow) {
  struct Case {
    const char* name;
    std::int64_t per_connection;  // bytes a second
    std::int64_t link;
    bool cut;
  } const cases[] = {
      // Done before the count is first measured.
      {"a fast link", 1'000'000'000, 40'000'000, false},
      // Would take half a minute, while added connections wait behind it.
      {"a server that throttles each connection", 256 * 1024, 40'000'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
      return paced_range(long_payload(), net, ask, c.per_connection, c.link);
    });
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == long_payload()) << "the file differs";
    EXPECT_EQ(run.busy_after, 0);
    ASSERT_GE(run.exchanges.size(), 2u);
    const FakeExchange& first = run.exchanges[1];  // after the probe: the rest of the file
    EXPECT_GE(first.ask.first + first.ask.bytes, static_cast<std::int64_t>(long_payload().size()));
    EXPECT_EQ(first.ask.bytes % kChunk, 0);
    EXPECT_EQ(first.cancelled, c.cut);
    EXPECT_EQ(traced(run, "r2 cut at byte "), c.cut);
    if (!c.cut) {
      // Done in one run, before a second connection was worth a try.
      EXPECT_EQ(run.exchanges.size(), 2u);
      continue;
    }
    // A second connection was tried on the run's last bytes, and paid; the run
    // was cut once more connections were wanted, the trial with it. The rest
    // is asked again from where the run had got to, a whole chunk, in runs far
    // shorter, none of them cancelled.
    ASSERT_GE(run.exchanges.size(), 4u);
    const FakeExchange& trial = run.exchanges[2];
    EXPECT_NE(trial.ask.options.connection_group, kOwnGroup);
    EXPECT_EQ(trial.ask.first + trial.ask.bytes, first.ask.first + first.ask.bytes);
    EXPECT_TRUE(trial.cancelled);
    const auto trace_at = [&](const std::string& part) {
      return std::find_if(run.trace.begin(), run.trace.end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_LT(trace_at("connections: 1 -> 2"), trace_at("r3 tries a second connection"));
    EXPECT_LT(trace_at("connections: 2 -> "), trace_at("r2 cut at byte "));
    const RangeAsk& rest = run.exchanges[3].ask;
    EXPECT_GT(rest.first, first.ask.first);
    EXPECT_LT(rest.first, trial.ask.first);
    EXPECT_EQ(rest.first % kChunk, 0);
    EXPECT_TRUE(traced(run, "r2 cut at byte " + std::to_string(rest.first) + ":"));
    for (std::size_t i = 3; i < run.exchanges.size(); ++i) {
      EXPECT_LT(run.exchanges[i].ask.bytes, 1024 * 1024) << i;
      EXPECT_FALSE(run.exchanges[i].cancelled) << i;
    }
  }
}

// A link of 400 MB/s, where runs end before the server's rate is known: the
// first run asks for the rest of the file, 32 MiB at most, and a rest shorter
// than two such runs comes with it.
TEST(TransferFirstRun, AsksForTheRestOfTheFileUpToTheLongestRun) {
  constexpr std::int64_t kLongestRun = 1639 * kChunk;  // 32 MiB in whole chunks
  struct Case {
    std::int64_t size;
    std::vector<std::int64_t> runs;  // bytes asked after the probe; 0: the rest
  } const cases[] = {
      {48 * 1024 * 1024 + 77, {0}},
      {64 * 1024 * 1024 + kChunk + 77, {kLongestRun, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string payload = test_payload(static_cast<std::size_t>(c.size));
    const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
      return paced_range(payload, net, ask, 1'000'000'000, 400'000'000);
    });
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == payload) << "the file differs";
    ASSERT_EQ(run.exchanges.size(), c.runs.size() + 1);
    std::int64_t next = kChunk;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const RangeAsk& ask = run.exchanges[i + 1].ask;
      EXPECT_EQ(ask.first, next);
      if (c.runs[i] > 0) {
        EXPECT_EQ(ask.bytes, c.runs[i]);
      } else {
        EXPECT_GE(ask.first + ask.bytes, c.size);
      }
      next = ask.first + ask.bytes;
    }
  }
}

// A link of 9 MB/s the requests share: the trial asks for bytes behind a run of
// the first connection that lasts a round more at least (here the last bytes
// of the one run for the rest of the file), rather than lying ahead of bytes
// the first connection would fetch far sooner.
TEST(TransferFirstRun, ASecondConnectionTriedFetchesBehindARunOfTheFirst) {
  const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    return paced_range(long_payload(), net, ask, 1'000'000'000, 9'000'000);
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == long_payload()) << "the file differs";
  ASSERT_TRUE(traced(run, "connections: 1 -> 2"));
  const auto trial = std::find_if(
      run.exchanges.begin(), run.exchanges.end(),
      [](const FakeExchange& x) { return x.ask.options.connection_group != kOwnGroup; });
  ASSERT_NE(trial, run.exchanges.end());
  // A run of the first connection out when the trial's went, lying before it
  // and lasting a round more at least.
  const bool behind = std::any_of(run.exchanges.begin(), trial, [&](const FakeExchange& x) {
    const std::int64_t over = x.cancelled ? x.cancelled_ms : x.ended_ms;
    return x.ask.options.connection_group == kOwnGroup && x.ask.first < trial->ask.first &&
           over - trial->sent_ms >= kRoundMs;
  });
  EXPECT_TRUE(behind) << "the trial's run went at " << trial->sent_ms << " ms";
}

}  // namespace
}  // namespace dorvane::testing
