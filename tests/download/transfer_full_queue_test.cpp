// The second connection's handshake against the first's: on a link whose queue
// one connection keeps full, the handshake waits in that queue, and the count
// goes back to one before the trial moves any bytes. The engine against a
// scripted link on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/download/fake_download.h"
#include "tests/support/fake_network.h"

namespace dorvane::testing {
namespace {

TEST(TransferFullQueue, ASlowSecondHandshakeEndsTheTrialBeforeItsBytes) {
  struct Case {
    int http_version;
    std::int64_t trial_connect_us;  // the first connection's took 20 ms
    bool queue_full;
  } const cases[] = {
      {11, 30'000, true},
      {20, 30'000, true},
      // A few milliseconds more are a busy path, not a full queue: the trial goes on.
      {11, 21'000, false},
      {20, 21'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "HTTP " << c.http_version << ", trial handshake "
                                      << c.trial_connect_us << " us");
    std::set<int> connected;  // groups whose connection is open
    // 10 MB/s shared by every request, as one link.
    const FakeRun run = download_fake(
        [&](const FakeNetwork& net, const RangeAsk& ask, int) {
          FakeReply r = paced_range(long_payload(), net, ask, 1'000'000'000, 10'000'000);
          r.http_version = c.http_version;
          const int group = ask.options.connection_group;
          if (connected.insert(group).second)
            r.connect_us = group == kOwnGroup ? 20'000 : c.trial_connect_us;
          return r;
        },
        {.url = "https://files.example/a.bin"});
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == long_payload()) << "the file differs";
    ASSERT_TRUE(traced(run, "connections: 1 -> 2"));
    EXPECT_EQ(traced(run, "connections: 2 -> 1 (the link's queue is full)"), c.queue_full);
    // Full: every request on the connection tried was taken back unanswered,
    // and its bytes came over the first.
    int tried = 0;
    int answered = 0;
    for (const FakeExchange& x : run.exchanges) {
      if (x.ask.options.connection_group == kOwnGroup) continue;
      ++tried;
      answered += x.cancelled ? 0 : 1;
    }
    EXPECT_GT(tried, 0);
    EXPECT_EQ(answered == 0, c.queue_full) << answered << " of " << tried << " answered";
  }
}

}  // namespace
}  // namespace dorvane::testing
