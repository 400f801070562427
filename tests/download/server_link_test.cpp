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

}  // namespace
}  // namespace dorvane
