// The connection count the engine keeps against what a server's replies show,
// on the fake network and clock: a server that throttles each request rewards
// more connections, until a queue standing on the path says the link is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/download/fake_download.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

TEST(TransferCount, MoreConnectionsUnlessAQueueStandsOnThePath) {
  struct Case {
    const char* name;
    std::int64_t queue_ms;  // how long a first byte waits beyond the round trip, once the link is full
    bool settles_at_two;
  } const cases[] = {
      {"no queue", 0, false},
      {"a queue of 10 ms standing", 10, true},
  };
  const std::string body = test_payload(4 * 1024 * 1024 + 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRun run = download_fake(body, [&](const FakeNetwork& net, const RangeAsk& ask) {
      FakeReply r = serve_range(body, ask);
      r.delay_ms = 20 + static_cast<std::int64_t>(r.body.size()) * 1000 / (256 * 1024);
      // A first byte waits behind the data of the other connections in flight,
      // or just done: the link's queue drains only a while after.
      const std::int64_t now = net.exchanges().back().sent_ms;
      const auto others = std::count_if(
          net.exchanges().begin(), net.exchanges().end() - 1, [&](const FakeExchange& x) {
            return x.ask.options.connection_group != ask.options.connection_group &&
                   (x.ended_ms < 0 || now - x.ended_ms < 50);
          });
      r.rtt_ms = 20 + (others > 0 ? c.queue_ms : 0);
      return r;
    });
    EXPECT_EQ(run.status, "下载完毕");
    int most = 0;
    for (const FakeExchange& x : run.exchanges) most = std::max(most, x.in_flight);
    EXPECT_TRUE(traced(run, "connections: 1 -> 2 (throughput grew)"));
    EXPECT_EQ(most == 2, c.settles_at_two) << most;
    EXPECT_EQ(traced(run, "connections: 2, settled (the link is full: a queue stands)"),
              c.settles_at_two);
  }
}

}  // namespace
}  // namespace dorvane::testing
