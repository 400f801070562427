// The user's transport choices as they reach a request's header lines.
#include "http/curl_transport.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace dorvane {
namespace {

using Lines = std::vector<std::string>;

TEST(UserHeadersTest, TheUsersAgentAndHeadersReplaceTheRequestsOwnOfTheirName) {
  // The request's own lines; each case below gives what with_user_headers should make of them.
  const Lines own = {"User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)",
                     "Range: bytes=0-20479", "Accept: */*"};
  struct Case {
    const char* name;
    UserTransport transport;
    Lines expected;
  };
  const Case cases[] = {
      {"nothing chosen", {}, own},
      {"an agent",
       {"", "", "", "Agent/1", {}},
       {"Range: bytes=0-20479", "Accept: */*", "User-Agent: Agent/1"}},
      {"headers, names compared without case",
       {"", "", "", "", {"accept: text/plain", "X-Note: a", "X-Note: b"}},
       {own[0], own[1], "accept: text/plain", "X-Note: a", "X-Note: b"}},
      {"a header that drops one",
       {"", "", "", "", {"User-Agent:"}},
       {own[1], own[2], "User-Agent:"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_user_headers(own, c.transport), c.expected) << c.name;
  }
}

// apply_transport_settings writes a process-wide value that user_transport reads back, so this
// test shares state with every other test in the process.
TEST(UserHeadersTest, SettingsReachTheProcessWideValue) {
  Settings settings;
  settings.proxy = "http://proxy:3128";
  settings.ca_certificate = "/ca.pem";
  settings.ca_directory = "/certs";
  settings.user_agent = "Agent/2";
  // The second argument becomes download_headers as given, separate from the Settings fields.
  apply_transport_settings(settings, {"X-Note: c"});
  const UserTransport t = user_transport();
  EXPECT_EQ(t.proxy, "http://proxy:3128");
  EXPECT_EQ(t.ca_file, "/ca.pem");
  EXPECT_EQ(t.ca_directory, "/certs");
  EXPECT_EQ(t.user_agent, "Agent/2");
  EXPECT_EQ(t.download_headers, Lines{"X-Note: c"});
  // Setting the empty transport resets the shared value, so tests run later see no proxy and no
  // user headers.
  set_user_transport({});
  EXPECT_EQ(user_transport().proxy, "");
}

}  // namespace
}  // namespace dorvane
