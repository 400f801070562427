// The connection count against modelled servers, the run length and the bound
// on bytes held out of order.
#include "download/connection_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace dorvane {
namespace {

constexpr std::int64_t kChunk = 20480;
constexpr std::int64_t kRtt = 20;

// A server as the client sees it: bytes per ms with n connections, how many
// connections it accepts at once (0: any number), how long the connections'
// windows take to open (the rate grows in proportion until then), how many
// of those it accepts are carrying a request when it refuses one more (0: all;
// fewer when the others are between two runs; -1: none), and a time the rate
// falls to half for a while (a loss recovered from, or every connection between
// two runs at once; -1: never), and how long its first bytes come four times as
// fast (a limit per request that lets a burst through first).
struct Server {
  const char* name;
  std::function<double(int)> rate;
  int accepts;
  std::int64_t opening_ms = 0;
  int working_when_refused = 0;
  std::int64_t halved_from_ms = -1;
  std::int64_t halved_for_ms = 1000;
  std::int64_t burst_ms = 0;
};

struct Simulation {
  int final_count;
  std::vector<int> counts;  // every count the rule chose, in order
  std::int64_t last_change_ms = 0;
};

// Ten simulated seconds in 10 ms steps.
Simulation simulate(const Server& server, int cap) {
  ConnectionRule rule(cap);
  Simulation run{0, {rule.count()}};
  double bytes = 0;
  for (std::int64_t now = 0; now <= 10'000; now += 10) {
    if (server.accepts > 0 && rule.count() > server.accepts) {
      const int working = server.working_when_refused == 0
                              ? server.accepts
                              : std::max(server.working_when_refused, 0);
      rule.refused(working, now, now, std::nullopt);
      run.counts.push_back(rule.count());
    }
    const double opened =
        server.opening_ms > 0 ? std::min(1.0, (now + 10.0) / server.opening_ms) : 1.0;
    const bool halved = server.halved_from_ms >= 0 && now >= server.halved_from_ms &&
                        now < server.halved_from_ms + server.halved_for_ms;
    const double burst = now < server.burst_ms ? 4.0 : 1.0;
    const double rate = server.rate(rule.count()) * opened * (halved ? 0.5 : 1.0) * burst;
    bytes += rate * 10;
    if (const auto change = rule.received(static_cast<std::int64_t>(bytes), now, kRtt)) {
      EXPECT_EQ(change->from, run.counts.back()) << server.name;
      run.counts.push_back(change->to);
      run.last_change_ms = now;
    }
  }
  run.final_count = rule.count();
  EXPECT_TRUE(rule.settled()) << server.name;
  return run;
}

TEST(ConnectionRule, FollowsWhatTheServerRewards) {
  const auto per_connection = [](int n) { return 262.144 * n; };  // 256 KB/s each
  const auto link = [](int) { return 12'500.0; };                 // 100 Mbit/s shared
  struct Case {
    Server server;
    int cap;
    int final_count;
    std::vector<int> counts;
  } const cases[] = {
      // Each doubling gains twice: the next step is fourfold.
      {{"throttled per connection", per_connection, 0}, 16, 16, {1, 2, 8, 16}},
      {{"throttled per connection, cap 6", per_connection, 0}, 6, 6, {1, 2, 6}},
      {{"throttled per connection, cap 32", per_connection, 0}, 32, 32, {1, 2, 8, 32}},
      // Gaining 1.5 x per doubling: doublings only.
      {{"throttled, sharing 1.5 x", [](int n) { return 262.144 * std::pow(n, 0.585); }, 0},
       16,
       16,
       {1, 2, 4, 8, 16}},
      {{"throttled, cap 1", per_connection, 0}, 1, 1, {1}},
      {{"unthrottled link", link, 0}, 16, 1, {1, 2, 1}},
      // Rounds that grow by themselves are the window opening, not a reward.
      {{"unthrottled link, window opening for 800 ms", link, 0, 800}, 16, 1, {1, 2, 1}},
      // A second connection during the dip would seem to double the rate.
      {{"unthrottled link, a loss halving the rate at 500 ms", link, 0, 0, 0, 500},
       16,
       1,
       {1, 2, 1}},
      // One round of sixteen no faster than eight, after the fourfold step:
      // measured once more, and sixteen kept. Slower for a second, it is not,
      // until it is tried again five seconds later.
      {{"throttled per connection, one slow round at 16", per_connection, 0, 0, 0, 1000, 300},
       16,
       16,
       {1, 2, 8, 16}},
      {{"throttled per connection, slow for a second at 16", per_connection, 0, 0, 0, 950},
       16,
       16,
       {1, 2, 8, 16, 8, 16}},
      {{"throttled per connection, window opening for 1 s", per_connection, 0, 1000},
       16,
       16,
       {1, 2, 8, 16}},
      {{"more connections congest", [](int n) { return 12'500.0 / (1 + 0.2 * (n - 1)); }, 0},
       16,
       1,
       {1, 2, 1}},
      // Connections held back, and settled back: tried again five seconds later.
      {{"link full at five", [](int n) { return std::min(262.144 * n, 1310.72); }, 0},
       16,
       8,
       {1, 2, 8, 16, 8, 16, 8}},
      // Past a fourfold step that gained less than in proportion: doublings again.
      {{"link full at six", [](int n) { return std::min(262.144 * n, 1572.864); }, 0},
       32,
       8,
       {1, 2, 8, 16, 8, 16, 8}},
      {{"refused beyond four", per_connection, 4}, 16, 4, {1, 2, 8, 4}},
      // Only some of the accepted connections busy when the refusal comes: the
      // count still falls back to the last one that ran a whole round.
      {{"refused beyond four, three working", per_connection, 4, 0, 3}, 16, 3, {1, 2, 8, 3}},
      {{"refused beyond four, sharing 1.5 x, two working",
        [](int n) { return 262.144 * std::pow(n, 0.585); }, 4, 0, 2},
       16,
       4,
       {1, 2, 4, 8, 4}},
      {{"refused beyond four, none working", per_connection, 4, 0, -1}, 16, 2, {1, 2, 8, 2}},
      {{"refused beyond one, none working", per_connection, 1, 0, -1}, 16, 1, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    const Simulation run = simulate(c.server, c.cap);
    EXPECT_EQ(run.final_count, c.final_count) << c.server.name;
    EXPECT_EQ(run.counts, c.counts) << c.server.name;
  }
}

// A connection held below its initial window a round trip is at its pace from
// the first round, and the connections added beside it within a few round trips:
// the count neither waits on its own rounds nor warms up a whole round.
TEST(ConnectionRule, ConnectionsHeldBelowTheirInitialWindowStepUpSooner) {
  struct Case {
    const char* name;
    double per_connection;  // bytes per ms
    std::int64_t opening_ms;
    std::int64_t burst_ms;
    std::int64_t at_16_ms;  // when the count reached 16
  } const cases[] = {
      // The first round at one is measured, then a short warm-up and a round per step.
      {"256 KB/s each", 262.144, 0, 0, 250 + 2 * (100 + 250)},
      {"256 KB/s each, windows opening for 300 ms", 262.144, 300, 0, 250 + 2 * (100 + 250)},
      // A burst first, then the pace: the first round is a warm-up.
      {"256 KB/s each after a burst", 262.144, 0, 100, 2 * 250 + 2 * (100 + 250)},
      // 20 KB a round trip: its own window could hold it; a round's wait at one
      // (its first measured round gained on nothing), and whole warm-ups.
      {"1 MiB/s each", 1048.576, 0, 0, 3 * 250 + 2 * (250 + 250)},
  };
  for (const Case& c : cases) {
    Server server{c.name, [&](int n) { return c.per_connection * n; }, 0, c.opening_ms};
    server.burst_ms = c.burst_ms;
    const Simulation run = simulate(server, 16);
    EXPECT_EQ(run.counts, (std::vector<int>{1, 2, 8, 16})) << c.name;
    EXPECT_NEAR(static_cast<double>(run.last_change_ms), static_cast<double>(c.at_16_ms), 30)
        << c.name;
  }
}

// Grows a rule against a server throttling each connection (1.5 x per
// doubling, so the counts go 1, 2, 4, 8, 16) until it reaches `count`; the
// clock then stands at the returned time.
std::int64_t grow_to(ConnectionRule& rule, int count) {
  double bytes = 0;
  std::int64_t now = 0;
  for (; rule.count() < count && now <= 10'000; now += 10) {
    bytes += 262.144 * std::pow(rule.count(), 0.585) * 10;
    rule.received(static_cast<std::int64_t>(bytes), now, kRtt);
  }
  EXPECT_EQ(rule.count(), count);
  return now;
}

TEST(ConnectionRule, ARefusalFallsToTheLastCountThatWorked) {
  struct Refusal {
    int working;
    std::int64_t sent_ago_ms;  // how long before the refusal its request went out
    int count;                 // the count after it
  };
  struct Case {
    const char* name;
    int grown_to;
    std::vector<Refusal> refusals;  // 100 ms apart
  } const cases[] = {
      {"right after a step up, two working", 8, {{2, 50, 4}}},
      {"right after a step up, more working than before", 8, {{6, 50, 6}}},
      {"right after a step up, none working", 8, {{0, 50, 4}}},
      {"on the first count", 1, {{0, 50, 1}}},
      {"on the second count, warming up", 2, {{0, 50, 1}}},
      // The rest of the step that overreached is refused too: asked before the
      // count came down, it lowers it no further.
      {"the step's other requests", 8, {{2, 50, 4}, {1, 150, 4}, {0, 250, 4}}},
      // Asked at the lowered count and refused there: that count failed as well.
      {"refused again at the lowered count", 8, {{2, 50, 4}, {1, 50, 3}, {0, 50, 2}}},
      {"down to one and no lower", 4, {{0, 50, 2}, {0, 50, 1}, {0, 50, 1}}},
      {"refused at the count that ran a whole round", 16, {{3, 50, 8}, {3, 50, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionRule rule(16);
    std::int64_t now = grow_to(rule, c.grown_to);
    for (const Refusal& r : c.refusals) {
      now += 100;
      const int from = rule.count();
      const auto change = rule.refused(r.working, now - r.sent_ago_ms, now, std::nullopt);
      EXPECT_EQ(rule.count(), r.count);
      EXPECT_TRUE(rule.settled());
      if (r.count == from) {
        EXPECT_FALSE(change);
      } else {
        ASSERT_TRUE(change);
        EXPECT_EQ(change->from, from);
        EXPECT_EQ(change->to, r.count);
        EXPECT_EQ(change->reason, ConnectionRule::Reason::kRefused);
      }
    }
  }
}

// A pace that rises and dips by turns (a limit per request that starts each
// request with a burst) never looks steady: the count waits a few rounds on it,
// not for ever.
TEST(ConnectionRule, TheCountWaitsOnItsOwnRoundsAFewRoundsAtMost) {
  ConnectionRule rule(16);
  std::int64_t bytes = 0, now = 0;
  EXPECT_FALSE(rule.received(bytes, now, 20));  // the first byte
  now += 250;
  bytes += 250'000;
  EXPECT_FALSE(rule.received(bytes, now, 20));  // the warm-up
  // Bytes per ms, one measured round each; more than an initial window per round trip.
  const double rates[] = {1000, 1200, 800, 1350, 900};
  std::optional<ConnectionRule::Change> change;
  int round = 0;
  for (; round < 5 && !change; ++round) {
    now += 250;
    bytes += static_cast<std::int64_t>(rates[round] * 250);
    change = rule.received(bytes, now, 20);
  }
  ASSERT_TRUE(change);
  EXPECT_EQ(round, ConnectionRule::kMaxWaits + 1);
  EXPECT_EQ(change->from, 1);
  EXPECT_EQ(change->to, 2);
}

TEST(ConnectionRule, RoundsWaitForWarmUpAndRoundTrips) {
  ConnectionRule rule(16);
  EXPECT_FALSE(rule.received(0, 1000, 100));                // the first byte starts the warm-up
  EXPECT_FALSE(rule.received(1'000'000, 1700, 100));        // under 8 round trips: still warming up
  EXPECT_FALSE(rule.received(1'000'000, 1800, 100));        // the warm-up ends, unmeasured
  EXPECT_FALSE(rule.received(1'800'000, 2500, 100));        // 700 ms < 8 round trips
  EXPECT_FALSE(rule.received(2'000'000, 2600, 100));        // the pace of one connection
  EXPECT_FALSE(rule.received(4'000'000, 3400, 100));        // still growing by itself: 2 x
  const auto change = rule.received(6'000'000, 4200, 100);  // as fast as before: try two
  ASSERT_TRUE(change);
  EXPECT_EQ(change->from, 1);
  EXPECT_EQ(change->to, 2);
  EXPECT_EQ(change->reason, ConnectionRule::Reason::kGrowing);
}

// Settled back over connections their server holds back, the count is tried
// again after 5 s, then after 10 s and 20 s: each try that gains nothing costs
// a few rounds, and one that does lifts the rest of the download.
TEST(ConnectionRule, ASettledCountOverHeldConnectionsIsTriedAgainLater) {
  ConnectionRule rule(16);
  double bytes = 0;
  std::vector<std::int64_t> tried;  // when the count went up again
  std::int64_t settled_ms = -1;
  for (std::int64_t now = 0; now <= 60'000; now += 10) {
    bytes += std::min(262.144 * rule.count(), 1310.72) * 10;  // the link is full at five
    const auto change = rule.received(static_cast<std::int64_t>(bytes), now, kRtt);
    if (!change) continue;
    if (change->reason == ConnectionRule::Reason::kRecheck) {
      EXPECT_EQ(change->from, 8);
      EXPECT_EQ(change->to, 16);
      tried.push_back(now - settled_ms);
    } else if (change->reason == ConnectionRule::Reason::kNoGain) {
      settled_ms = now;
    }
  }
  EXPECT_EQ(tried, (std::vector<std::int64_t>{5000, 10'000, 20'000}));

  // Under the program's own rate limit more connections cannot pay: settled for good.
  ConnectionRule limited(16);
  limited.set_rate_limited(true);
  bytes = 0;
  for (std::int64_t now = 0; now <= 60'000; now += 10) {
    bytes += std::min(262.144 * limited.count(), 1310.72) * 10;
    const auto change = limited.received(static_cast<std::int64_t>(bytes), now, kRtt);
    EXPECT_FALSE(change && change->reason == ConnectionRule::Reason::kRecheck) << now;
  }
  EXPECT_EQ(limited.count(), 8);

  // Over an ordinary link the count settles for good.
  ConnectionRule link(16);
  bytes = 0;
  int changes = 0;
  for (std::int64_t now = 0; now <= 60'000; now += 10) {
    bytes += 12'500.0 * 10;
    if (link.received(static_cast<std::int64_t>(bytes), now, kRtt)) ++changes;
  }
  EXPECT_EQ(changes, 2) << "1 -> 2 -> 1";
}

// Refused at once with more requests out than were answered yet: the count
// falls to those proven working, and rises to the step's requests the server
// took after all once their replies arrive; never before a refusal.
TEST(ConnectionRule, RequestsTakenBesideRefusedOnesRaiseTheCountToThem) {
  ConnectionRule rule(16);
  grow_to(rule, 8);
  EXPECT_FALSE(rule.carrying(12)) << "no refusal yet";
  ASSERT_TRUE(rule.refused(2, 990, 1000, std::nullopt));
  EXPECT_EQ(rule.count(), 4) << "the last count that ran a whole round";
  EXPECT_FALSE(rule.carrying(3));
  EXPECT_FALSE(rule.carrying(4));
  const auto change = rule.carrying(6);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->from, 4);
  EXPECT_EQ(change->to, 6);
  EXPECT_EQ(change->reason, ConnectionRule::Reason::kAccepted);
  EXPECT_TRUE(rule.settled());
  // Refused again at six: six failed too.
  rule.refused(0, 2000, 2100, std::nullopt);
  EXPECT_EQ(rule.count(), 5);
}

TEST(ConnectionRule, RefusalHoldsBackUntilRetryAfter) {
  ConnectionRule rule(16);
  EXPECT_TRUE(rule.may_open(0));
  // Refused on the only connection: it stays, but nothing is asked before 5 s.
  EXPECT_FALSE(rule.refused(0, 990, 1000, 6000));
  EXPECT_EQ(rule.count(), 1);
  EXPECT_TRUE(rule.settled());
  EXPECT_FALSE(rule.may_open(5999));
  EXPECT_TRUE(rule.may_open(6000));
  // An earlier Retry-After never shortens a later one.
  rule.refused(0, 1990, 2000, 3000);
  EXPECT_EQ(rule.hold_until_ms(), 6000);
  // Settled: more bytes change nothing.
  EXPECT_FALSE(rule.received(1'000'000, 10'000, 10));
  EXPECT_FALSE(rule.received(9'000'000, 20'000, 10));
  EXPECT_EQ(rule.count(), 1);

  // Beside working connections the server refused only one more: their
  // requests go on, and the count no longer grows.
  ConnectionRule beside(16);
  beside.refused(3, 990, 1000, 60'000);
  EXPECT_TRUE(beside.may_open(1000));
  EXPECT_TRUE(beside.settled());
}

TEST(ConnectionRule, AHandshakeThatWaitedInAFullQueueSettlesTheTrialAtOne) {
  struct Case {
    std::int64_t idle_us;
    std::int64_t loaded_us;
    bool full;
  } const cases[] = {
      {20'000, 31'000, true},   // 20 ms link, cubic's queue half full
      {80'000, 117'000, true},  // 80 ms link
      {20'000, 23'900, false},  // a server sending in bursts: a passing queue
      {20'000, 25'900, false},  // just under the share
      {2'000, 4'000, false},    // twice the idle round trip, within a busy client's delay
      {2'000, 5'000, true},     // beyond it
      {0, 30'000, false},       // no handshake on the idle link seen
      {20'000, 0, false},       // none of the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.idle_us << " against " << c.loaded_us);
    EXPECT_EQ(ConnectionRule::queue_full(c.idle_us, c.loaded_us), c.full);
  }

  // Counts reached on a link of 12.5 MB/s, and on a server throttling each connection.
  const auto reach = [](int count, const std::function<double(int)>& rate) {
    ConnectionRule rule(16);
    double bytes = 0;
    for (std::int64_t now = 0; now <= 10'000 && rule.count() != count; now += 10) {
      bytes += rate(rule.count()) * 10;
      rule.received(static_cast<std::int64_t>(bytes), now, kRtt);
    }
    EXPECT_EQ(rule.count(), count);
    return rule;
  };
  const auto link = [](int) { return 12'500.0; };
  const auto per_connection = [](int n) { return 262.144 * n; };

  ConnectionRule trial = reach(2, link);
  const auto change = trial.second_connected(20'000, 31'000);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->from, 2);
  EXPECT_EQ(change->to, 1);
  EXPECT_EQ(change->reason, ConnectionRule::Reason::kQueueFull);
  EXPECT_EQ(trial.count(), 1);
  EXPECT_TRUE(trial.settled());
  EXPECT_FALSE(trial.second_connected(20'000, 31'000)) << "settled already";

  ConnectionRule quick = reach(2, link);
  EXPECT_FALSE(quick.second_connected(20'000, 21'000));
  EXPECT_EQ(quick.count(), 2);
  EXPECT_FALSE(quick.settled());

  // Only the second connection is judged so: not the first, nor those added later.
  ConnectionRule first(16);
  EXPECT_FALSE(first.second_connected(20'000, 31'000));
  EXPECT_EQ(first.count(), 1);
  ConnectionRule eight = reach(8, per_connection);
  EXPECT_FALSE(eight.second_connected(20'000, 31'000));
  EXPECT_EQ(eight.count(), 8);
}

TEST(RunChunks, TwoRateTimesRoundTrip) {
  struct Case {
    double bytes_per_ms;
    std::int64_t rtt_ms;
    int max_chunks;
    int chunks;
  } const cases[] = {
      {0, 20, 64, 1},        // nothing measured yet: one chunk
      {262.144, 20, 64, 1},  // 256 KB/s at 20 ms: 10 KB in two round trips
      {12'500, 20, 64, 25},  // 100 Mbit/s at 20 ms: 500 KB
      {12'500, 80, 64, 64},  // beyond the cap
      {125'000, 2, 64, 25},  // 1 Gbit/s at 2 ms
      {12'500, 0, 64, 1},    // no round trip known
      {12'500, 20, 8, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_chunks(c.bytes_per_ms, c.rtt_ms, kChunk, c.max_chunks), c.chunks)
        << c.bytes_per_ms << " " << c.rtt_ms;
  }
}

TEST(HeldBytesBound, SixtyFourChunksToThirtyTwoMebibytes) {
  struct Case {
    double bytes_per_ms;
    std::int64_t rtt_ms;
    std::int64_t bound;
  } const cases[] = {
      {0, 0, 64 * kChunk},         {12'500, 20, 64 * kChunk},  // 2 x 250 KB is less than 64 chunks
      {12'500, 80, 2'000'000},                                 // 2 x 1 MB
      {125'000, 200, 32 << 20},                                // 2 x 25 MB: capped
      {1e12, 1'000'000, 32 << 20},                             // absurd figures stay capped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(held_bytes_bound(c.bytes_per_ms, c.rtt_ms, kChunk), c.bound)
        << c.bytes_per_ms << " " << c.rtt_ms;
  }
}

}  // namespace
}  // namespace dorvane
