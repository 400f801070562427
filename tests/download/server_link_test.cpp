// Which addresses share a server's connections, and the room a server gives.
#include "download/server_link.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(ServerLink, OneKeyPerSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* key;
  } const cases[] = {
      {"http://files.example/a.bin", "http://files.example:80"},
      {"http://files.example:80/b.bin?x=1", "http://files.example:80"},
      {"HTTPS://files.example/a.bin", "https://files.example:443"},
      {"https://files.example:8443/a.bin", "https://files.example:8443"},
      {"http://files.example?x", "http://files.example:80"},
      {"http://10.0.0.1:7080/limited/f", "http://10.0.0.1:7080"},
  };
  for (const Case& c : cases) EXPECT_EQ(server_key(c.url), c.key) << c.url;
}

TEST(ServerLink, RoomFollowsTheCountAndARefusalHoldsIt) {
  ServerLinks links;
  ServerLink& a = links.of("http://files.example/a.bin");
  EXPECT_EQ(&links.of("http://files.example:80/other.bin"), &a);
  EXPECT_NE(&links.of("https://files.example/a.bin"), &a);
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(a.room(), 1);
  a.sent();
  EXPECT_EQ(a.room(), 0);
  EXPECT_FALSE(a.ever_refused());
  const auto change = a.refused(0, 990, 1000, 5000);
  EXPECT_FALSE(change);  // already at one
  EXPECT_TRUE(a.ever_refused());
  EXPECT_FALSE(a.rule().may_open(4999));
  EXPECT_TRUE(a.rule().may_open(5000));
  a.ended();
  a.ended();  // never below zero
  EXPECT_EQ(a.busy(), 0);
  // The HTTP/2 connections past the first have groups of their own, per server.
  EXPECT_EQ(a.group(0, 7), 7);
  EXPECT_NE(a.group(1, 7), links.of("https://files.example/a.bin").group(1, 7));
}

// Over HTTP/2 a stream's first byte can wait behind the others' on a throttled
// connection (83 ms on a 20 ms path): the count's rounds go by the handshake's
// round trip, and 256 KB/s is then well under an initial window a round trip.
TEST(ServerLink, TheCountGoesByTheHandshakesRoundTrip) {
  struct Case {
    const char* name;
    std::int64_t handshake_us;  // 0: none seen
    bool held;
  } const cases[] = {
      {"a handshake of 20 ms", 20'000, true},
      {"no handshake seen: the first byte's 83 ms", 0, false},
  };
  for (const Case& c : cases) {
    ServerLink link(16, 1 << 20);
    link.round_trip(83);
    if (c.handshake_us > 0) link.connected(c.handshake_us, false);
    // A warm-up round and a measured one at 256 KB/s, in 10 ms steps.
    for (std::int64_t now = 0; now <= 1'400; now += 10) link.received(2'621, now);
    EXPECT_EQ(link.rule().held(), c.held) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
