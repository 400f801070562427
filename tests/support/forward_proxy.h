// A plain HTTP forward proxy on 127.0.0.1 that keeps a log of what passed
// through it: each request in absolute form ("GET http://127.0.0.1:8080/x") is
// sent on to its server (127.0.0.1 only, never the outside world) with
// "Connection: close", and the reply goes back as it came, then the client's
// connection closes. No CONNECT: https is not proxied.
//
//   dorvane::testing::ForwardProxy proxy;
//   run_client_with("http_proxy=" + proxy.url());
//   EXPECT_EQ(proxy.targets()[0], "http://127.0.0.1:8080/x");
#pragma once

#include <string>
#include <vector>

#include "tests/support/script_server.h"

namespace dorvane::testing {

class ForwardProxy {
 public:
  ForwardProxy();

  int port() const { return server_.port(); }
  // "http://127.0.0.1:PORT"
  std::string url() const { return server_.url(""); }
  // The target of every request that came through, in order.
  std::vector<std::string> targets() const;

 private:
  ScriptServer server_;
};

}  // namespace dorvane::testing
