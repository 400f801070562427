// A server that throttles each request but sends its first bytes at once: the
// engine learns from the replies' pace, whole or still arriving, to ask for runs
// no longer than that.
// The engine against scripted replies on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "download/run_cap_rule.h"
#include "tests/download/fake_download.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

constexpr std::int64_t kBurst = 200 * 1024;  // sent at once by the throttling server
constexpr std::int64_t kRate = 256 * 1024;   // bytes a second of each request after that
constexpr std::int64_t kLinkRate = 10'000'000;

const std::string& payload() {
  static const std::string bytes = test_payload(4 * 1024 * 1024 + 77);
  return bytes;
}

// `payload`'s asked range after a round trip of 20 ms: the first `burst` bytes
// at the link's rate and the rest at kRate.
FakeReply throttled(const RangeAsk& ask, std::int64_t burst) {
  FakeReply r = serve_range(payload(), ask);
  const auto size = static_cast<std::int64_t>(r.body.size());
  const std::int64_t fast = std::min(size, burst);
  r.paced = true;
  r.burst_bytes = fast;
  r.burst_ms = 20 + fast * 1000 / kLinkRate;
  r.delay_ms = r.burst_ms + (size - fast) * 1000 / kRate;
  return r;
}

TEST(TransferRunCap, RunsStayWithinWhatAServerSendsAtOnce) {
  struct Case {
    const char* name;
    std::int64_t burst;
    bool capped;
  } const cases[] = {
      {"throttled after a burst", kBurst, true},
      {"throttled from the first byte", 0, false},
      // Runs shorter than what comes at once, each ending within a round.
      {"a second's worth at once", 2 * kRate, true},
  };
  for (const Case& c : cases) {
    const FakeRun run = download_fake(
        [&](const FakeNetwork&, const RangeAsk& ask, int) { return throttled(ask, c.burst); });
    EXPECT_EQ(run.status, "下载完毕") << c.name;
    EXPECT_TRUE(run.file == payload()) << c.name;
    EXPECT_EQ(traced(run, "runs: at most"), c.capped) << c.name;
    // Each request is throttled, so a connection added pays: the trial of a
    // second is sent before the count steps on from two, however short the
    // first one's runs (a download that ends first never steps).
    const auto line = [&](const auto& is) {
      return std::find_if(run.trace.begin(), run.trace.end(), is) - run.trace.begin();
    };
    const std::string own = "(group " + std::to_string(kOwnGroup) + ")";
    const auto trial_sent = line([&](const std::string& l) {
      return l.find(" GET ") != std::string::npos && l.find(own) == std::string::npos;
    });
    const auto stepped = line(
        [](const std::string& l) { return l.find("connections: 2 -> ") != std::string::npos; });
    if (stepped < static_cast<std::ptrdiff_t>(run.trace.size())) {
      EXPECT_LT(trial_sent, stepped) << c.name;
    }
    if (!c.capped) continue;
    // The first long run, asked before any pace was known, is cut once its rest
    // has crawled for half a second (seen at the next news), not left to crawl
    // until a whole reply or a second connection shows the server's pace.
    const FakeExchange& first_run = run.exchanges.at(1);
    const std::int64_t burst_end = throttled(first_run.ask, c.burst).burst_ms;
    EXPECT_TRUE(first_run.cancelled) << c.name;
    EXPECT_LE(run.exchanges.at(2).sent_ms - first_run.sent_ms,
              burst_end + RunCapRule::kSlowMs + kPaceTickMs)
        << c.name;
    // Once a long run has come back whole and slow (over half a second after
    // its round trip), no other is asked for. The first run, cut, was not whole.
    std::int64_t first_long_end = run.end_ms;
    for (const FakeExchange& x : run.exchanges) {
      if (x.ask.bytes > c.burst && !x.cancelled && x.ended_ms - x.sent_ms >= 20 + 500)
        first_long_end = std::min(first_long_end, x.ended_ms);
    }
    for (const FakeExchange& x : run.exchanges) {
      EXPECT_FALSE(x.ask.bytes > c.burst && x.sent_ms >= first_long_end)
          << x.ask.bytes << " bytes asked at " << x.sent_ms << " ms";
    }
  }
}

TEST(TransferRunCap, AReplySilentAfterItsFirstBytesIsCutWithNoNewsFromTheNetwork) {
  // The first long run brings what comes at once and then falls silent: the
  // network has no news of it. The others come whole at once.
  const FakeRun run = download_fake([&](const FakeNetwork&, const RangeAsk& ask, int n) {
    FakeReply r = serve_range(payload(), ask);
    if (n == 2) {
      r.kind = FakeReply::Kind::kStall;
      r.received_before_end = kBurst;
    }
    return r;
  });
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == payload());
  const FakeExchange& first_run = run.exchanges.at(1);
  EXPECT_TRUE(first_run.cancelled);
  EXPECT_EQ(run.exchanges.at(2).sent_ms - first_run.sent_ms, RunCapRule::kSlowMs);
}

}  // namespace
}  // namespace dorvane::testing
