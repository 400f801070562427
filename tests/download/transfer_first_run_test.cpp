// The first run over HTTP/1.1 is asked before any pace is known: long enough
// for a fast link's window to open without a round trip between runs. Where
// the server proves slow and more connections are wanted, it is cut and the
// rest asked again in runs; and a second connection tried fetches behind a run
// of the first. The engine against scripted replies on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/download/fake_download.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

constexpr std::int64_t kChunk = 20 * 1024;
constexpr std::int64_t kFirstRun = 8 * 1024 * 1024;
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
    ASSERT_GE(run.exchanges.size(), 3u);
    const FakeExchange& first = run.exchanges[1];                            // after the probe
    EXPECT_EQ(first.ask.bytes, (kFirstRun + kChunk - 1) / kChunk * kChunk);  // whole chunks
    EXPECT_EQ(first.cancelled, c.cut);
    EXPECT_EQ(traced(run, "r2 cut at byte "), c.cut);
    for (std::size_t i = 2; i < run.exchanges.size(); ++i) {
      EXPECT_FALSE(run.exchanges[i].cancelled) << i;
    }
    if (!c.cut) {
      // Its pace sizes the next, which takes the rest of the file at once.
      ASSERT_EQ(run.exchanges.size(), 3u);
      EXPECT_EQ(run.exchanges[2].ask.first, first.ask.first + first.ask.bytes);
      EXPECT_GE(run.exchanges[2].ask.first + run.exchanges[2].ask.bytes,
                static_cast<std::int64_t>(long_payload().size()));
      continue;
    }
    // Cut once more connections were wanted; its rest is asked again from
    // where it had got to, a whole chunk, and in runs far shorter.
    const auto grew = std::find_if(run.trace.begin(), run.trace.end(), [](const std::string& l) {
      return l.find("connections: 1 -> 2") != std::string::npos;
    });
    const auto cut = std::find_if(run.trace.begin(), run.trace.end(), [](const std::string& l) {
      return l.find("r2 cut at byte ") != std::string::npos;
    });
    EXPECT_LT(grew, cut);
    const RangeAsk& rest = run.exchanges[2].ask;
    EXPECT_GT(rest.first, first.ask.first);
    EXPECT_LT(rest.first, first.ask.first + first.ask.bytes);
    EXPECT_EQ(rest.first % kChunk, 0);
    EXPECT_TRUE(traced(run, "r2 cut at byte " + std::to_string(rest.first) + ":"));
    for (std::size_t i = 2; i < run.exchanges.size(); ++i) {
      EXPECT_LT(run.exchanges[i].ask.bytes, kFirstRun / 8) << i;
    }
    // Beside a connection its server holds back there is no queue for the
    // trial's handshake to see: it goes out with the step, not a warm-up later.
    const auto trial = std::find_if(
        run.exchanges.begin(), run.exchanges.end(),
        [](const FakeExchange& x) { return x.ask.options.connection_group != kOwnGroup; });
    ASSERT_NE(trial, run.exchanges.end());
    EXPECT_EQ(trial->sent_ms, run.exchanges[2].sent_ms);
  }
}

// A link of 400 MB/s: the first run ends before the server's rate is known
// (a fifth of a second of replies), and its pace sizes the next, which takes
// the rest at once rather than another 8 MiB.
TEST(TransferFirstRun, ARunThatEndsBeforeAnyRateSizesTheNext) {
  static const std::string payload = test_payload(48 * 1024 * 1024 + 77);
  const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    return paced_range(payload, net, ask, 1'000'000'000, 400'000'000);
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == payload) << "the file differs";
  ASSERT_EQ(run.exchanges.size(), 3u);
  const RangeAsk& first = run.exchanges[1].ask;
  const RangeAsk& rest = run.exchanges[2].ask;
  EXPECT_EQ(first.bytes, (kFirstRun + kChunk - 1) / kChunk * kChunk);
  EXPECT_EQ(rest.first, first.first + first.bytes);
  EXPECT_GE(rest.first + rest.bytes, static_cast<std::int64_t>(payload.size()));
}

// A link of 9 MB/s the requests share: the first run ends 50 ms after a second
// connection is wanted. The trial's first run waits for the first connection's
// next, and comes after it, rather than lying ahead of bytes the first
// connection would fetch far sooner.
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
    return x.ask.options.connection_group == kOwnGroup && x.ask.first < trial->ask.first &&
           x.ended_ms - trial->sent_ms >= kRoundMs;
  });
  EXPECT_TRUE(behind) << "the trial's run went at " << trial->sent_ms << " ms";
}

}  // namespace
}  // namespace dorvane::testing
