#include "download/twin_rule.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(TwinRule, ALaggingRequestIsWorthATwinOnlyWhenAFreshOneWouldClearlyBeatIt) {
  struct Case {
    const char* name;
    LagFacts facts;
    bool worth;
  } const cases[] = {
      // 100 KB left at 10 B/ms: 10 s; a twin of 200 KB at 1000 B/ms: 2 x 0.2 s.
      {"far behind a fresh pace", {100'000, 20'000, 2000, 100, 200'000, 1000, 0}, true},
      // The same pace as a fresh request: never worth it.
      {"at a fresh pace", {100'000, 100'000, 2000, 10, 200'000, 50, 0}, false},
      // Nothing known of a fresh request.
      {"no fresh rate", {100'000, 20'000, 2000, 100, 200'000, 0, 0}, false},
      // Not yet run a second, or four round trips.
      {"too early", {100'000, 0, 999, 999, 200'000, 1000, 0}, false},
      {"within four round trips", {100'000, 0, 1500, 1500, 200'000, 1000, 400}, false},
      {"past four round trips", {100'000, 0, 1600, 1600, 200'000, 1000, 400}, true},
      // Nothing heard for two seconds: its pace counts as nothing.
      {"silent", {100'000, 100'000, 3000, 2000, 200'000, 50, 0}, true},
      {"silent for less than four round trips",
       {100'000, 100'000, 3000, 2000, 200'000, 50, 600},
       false},
      // Left: 5 s at its pace; a twin: 2 x (0.5 s + 2 s) = 5 s. Not more than twice.
      {"exactly twice", {50'000, 20'000, 2000, 0, 200'000, 100, 500}, false},
      {"just over twice", {50'001, 20'000, 2000, 0, 200'000, 100, 500}, true},
      // The round trip counts: 2 x (1 s + 2 s) against 5 s left at its pace.
      {"long round trip", {50'001, 40'000, 4000, 0, 200'000, 100, 1000}, false},
      // Nothing left to wait for.
      {"all received", {0, 200'000, 2000, 0, 200'000, 1000, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worth_a_twin(c.facts), c.worth) << c.name;
  }
}

TEST(TwinRule, OwnRateIsSinceTheSendAndNothingOnceSilent) {
  struct Case {
    LagFacts facts;
    double rate;
  } const cases[] = {
      {{0, 30'000, 3000, 0, 0, 0, 0}, 10},
      {{0, 30'000, 3000, 1999, 0, 0, 0}, 10},
      {{0, 30'000, 3000, 2000, 0, 0, 0}, 0},
      {{0, 30'000, 3000, 2000, 0, 0, 600}, 10},  // four round trips: 2.4 s
      {{0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(own_rate(c.facts), c.rate)
        << c.facts.received << " in " << c.facts.elapsed_ms << " ms, silent " << c.facts.silent_ms;
  }
}

}  // namespace
}  // namespace dorvane
