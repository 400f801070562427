// How an exchange of http_fetch ended, kept for the caller as GetLastError keeps
// it on Windows: libcurl's code and the system's error number.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "http/http_fetch.h"
#include "http/transport_failure.h"
#include "http/blocking_fetch.h"
#include "tests/support/script_server.h"

namespace dorvane {
namespace {

using testing::Connection;
using testing::HttpRequest;
using testing::ScriptServer;

std::string closed_url() {
  ScriptServer gone(ScriptServer::each_request([](Connection&, const HttpRequest&) {}));
  return gone.url("/x");
}

TEST(ExchangeError, TellsHowTheLastExchangeEnded) {
  ScriptServer server(ScriptServer::each_request([](Connection& c, const HttpRequest& r) {
    if (r.target == "/ok") {
      c.send_response(200, "OK", {}, "body");
    } else if (r.target == "/head") {
      std::string head = "HTTP/1.1 200 OK\r\n";
      for (int i = 0; i < 100; ++i) head += "X-Filler: " + std::string(1000, 'x') + "\r\n";
      c.send(head + "Content-Length: 4\r\n\r\nbody");
    } else {
      c.send("SSH-2.0-OpenSSH_9.2\r\n\r\n");
      c.close();
    }
  }));
  const std::string refused = closed_url();
  struct Case {
    std::string url;
    int curl_code;
    int os_error;
    Bytes body;
  };
  const Case cases[] = {
      {server.url("/ok"), CURLE_OK, 0, text_to_bytes("body")},
      {refused, CURLE_COULDNT_CONNECT, ECONNREFUSED, {}},
      {server.url("/head"), CURLE_WRITE_ERROR, 0, {}},  // a head beyond 64 KiB
      {server.url("/ssh"), CURLE_WEIRD_SERVER_REPLY, 0, {}},
      {server.url("/ok"), CURLE_OK, 0, text_to_bytes("body")},  // each call starts afresh
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(http_fetch(c.url), c.body);
    const ExchangeError error = last_exchange_error();
    EXPECT_EQ(error.curl_code, c.curl_code);
    EXPECT_EQ(error.os_error, c.os_error);
  }
}

TEST(ExchangeError, OneResultCodePerCause) {
  // A reply that is not HTTP comes from libcurl as an unsupported protocol.
  EXPECT_EQ(request_result_code(CURLE_UNSUPPORTED_PROTOCOL, true, 0), CURLE_WEIRD_SERVER_REPLY);
  // An address of another scheme, asked for or redirected to, stays one.
  EXPECT_EQ(request_result_code(CURLE_UNSUPPORTED_PROTOCOL, false, 0), CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(request_result_code(CURLE_UNSUPPORTED_PROTOCOL, true, 302), CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(request_result_code(CURLE_COULDNT_CONNECT, true, 0), CURLE_COULDNT_CONNECT);
  // libcurl's own bound on a head line, and ours on the whole head, are a reply too large.
  EXPECT_EQ(classify_transport_failure(CURLE_OUT_OF_MEMORY, 0), TransportFailure::kTooLarge);
  EXPECT_EQ(classify_transport_failure(CURLE_WRITE_ERROR, 0), TransportFailure::kTooLarge);
}

}  // namespace
}  // namespace dorvane
