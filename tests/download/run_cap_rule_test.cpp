#include "download/run_cap_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorvane {
namespace {

struct Reply {
  std::int64_t bytes;
  std::int64_t body_ms;
};

TEST(RunCapRule, CapsRunsAtTheLongestFastReplyOnceALongerOneIsHeldBack) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::int64_t cap;
  } const cases[] = {
      // Measured from nginx at limit_rate 256k: a fresh connection sends at
      // the limit, a warm one sends a second's worth at once, more waits.
      {"throttled per request",
       {{20'480, 43},
        {81'920, 293},
        {225'280, 486},
        {286'720, 1006},
        {163'840, 43},
        {143'360, 12},
        {245'760, 21},
        {409'600, 1050}},
       245'760},
      {"an ordinary link's window opening",
       {{81'920, 60}, {327'680, 90}, {1'310'720, 180}, {5'242'880, 450}, {5'242'880, 430}},
       0},
      // One run alone at the link's pace, then eight sharing it.
      {"the link shared by more connections",
       {{4'194'304, 350}, {786'432, 520}, {786'432, 530}, {786'432, 510}},
       0},
      {"throttled per connection",
       {{81'920, 320}, {122'880, 470}, {122'880, 480}, {163'840, 640}, {61'440, 240}},
       0},
      // A third of the pace after a loss is not held back.
      {"a long run slowed by a loss", {{1'048'576, 100}, {2'097'152, 600}}, 0},
      {"slow but brief", {{245'760, 20}, {409'600, 450}}, 0},
      {"slow but no longer", {{245'760, 20}, {245'760, 1000}, {204'800, 900}}, 0},
      {"short replies tell nothing", {{20'480, 1}, {61'440, 2}, {65'536, 600}}, 0},
      // A faster reply starts the count of fast lengths again.
      {"a new best", {{409'600, 40}, {122'880, 5}, {204'800, 10}, {409'600, 900}}, 204'800},
      // Only ever lowered: a later, longer fast reply does not lift it.
      {"lowered, never raised",
       {{245'760, 20},
        {409'600, 1000},
        {122'880, 5},
        {204'800, 1000},
        {245'760, 20},
        {409'600, 1000}},
       122'880},
  };
  for (const Case& c : cases) {
    RunCapRule rule;
    for (const Reply& r : c.replies) rule.replied(r.bytes, r.body_ms);
    EXPECT_EQ(rule.cap(), c.cap) << c.name;
  }
}

TEST(RunCapRule, TellsWhenTheCapWasLowered) {
  RunCapRule rule;
  EXPECT_FALSE(rule.replied(245'760, 20));
  EXPECT_TRUE(rule.replied(409'600, 1000));
  EXPECT_FALSE(rule.replied(409'600, 1000));  // the same cap again
  EXPECT_FALSE(rule.replied(163'840, 10));    // a new best
  EXPECT_TRUE(rule.replied(204'800, 1000));
  EXPECT_EQ(rule.cap(), 163'840);
}

TEST(RunCapRule, CapsRunsAtTheBurstOfAReplyStillArrivingOnceItsRestCrawls) {
  // Each case: the reply's fastest start (bytes within ms of the send), then all
  // its bytes within ms.
  struct Case {
    const char* name;
    std::int64_t burst_bytes, burst_ms, bytes, ms;
    std::int64_t cap;
  } const cases[] = {
      // nginx at limit_rate 256k on a warm connection: a second's worth at
      // once, then nothing until the next second.
      {"silent after a second's worth", 262'144, 60, 262'144, 600, 262'144},
      {"a crawl after a second's worth", 262'144, 60, 300'000, 700, 262'144},
      {"a crawl, too briefly", 262'144, 60, 262'144, 500, 0},
      // One connection alone at an ordinary link's pace, its window opening.
      {"an ordinary link", 4'194'304, 400, 10'485'760, 1'000, 0},
      // A loss in a long run: a third of the pace for a while.
      {"slowed by a loss", 2'097'152, 200, 2'097'152 + 2'796'202, 1'000, 0},
      {"a short start tells nothing", 61'440, 20, 61'440, 2'000, 0},
  };
  for (const Case& c : cases) {
    RunCapRule rule;
    EXPECT_EQ(rule.arriving(c.burst_bytes, c.burst_ms, c.bytes, c.ms), c.cap > 0) << c.name;
    EXPECT_EQ(rule.cap(), c.cap) << c.name;
  }
}

TEST(RunCapRule, AReplyArrivingOnlyEverLowersTheCap) {
  RunCapRule rule;
  rule.replied(245'760, 20);
  rule.replied(409'600, 1000);
  EXPECT_EQ(rule.cap(), 245'760);
  EXPECT_FALSE(rule.arriving(409'600, 60, 409'600, 700));
  EXPECT_TRUE(rule.arriving(163'840, 40, 163'840, 600));
  EXPECT_EQ(rule.cap(), 163'840);
}

}  // namespace
}  // namespace dorvane
