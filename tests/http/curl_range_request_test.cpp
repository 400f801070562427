// Range requests over libcurl: the chunk request on the wire, the reply as
// values, taken as it arrives, a failure with its cause, connection groups
// that never share a connection, and the handshake of a connection opened.
#include "http/curl_range_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/request_pool.h"
#include "tests/support/script_server.h"

namespace dorvane::testing {
namespace {

// Moves the pool until the request has ended.
void wait_for(RequestPool& pool, RangeRequest& request) {
  for (int i = 0; i < 500 && !request.ended(); ++i) pool.drive(pool.wait(20, {}));
  ASSERT_TRUE(request.ended());
}

ScriptServer::Handler serve_ten_bytes() {
  return ScriptServer::each_request([](Connection& c, const HttpRequest&) {
    c.send_response(206, "Partial Content",
                    {"Content-Range: bytes 0-9/20", "ETag: \"v1\"",
                     "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT"},
                    "0123456789");
  });
}

// The ten bytes' reply: its head and first six bytes at once, the last four
// once `go` is set (or after ten seconds).
void send_in_two_parts(Connection& c, const std::atomic<bool>& go) {
  c.send(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/20\r\n"
      "Content-Length: 10\r\n\r\n012345");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!go && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c.send("6789");
}

TEST(CurlRangeRequest, AsksForTheRangeWithTheChunkHeadersAndReadsTheReply) {
  ScriptServer server(serve_ten_bytes());
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {}}));
  wait_for(*pool, *request);
  const RangeReply reply = request->take_reply();
  EXPECT_FALSE(reply.failed);
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.reason, "Partial Content");
  EXPECT_EQ(reply.content_range, "bytes 0-9/20");
  EXPECT_EQ(reply.etag, "\"v1\"");
  EXPECT_EQ(reply.last_modified, "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(reply.http_version, 11);
  EXPECT_EQ(std::string(reply.body->begin(), reply.body->end()), "0123456789");
  EXPECT_EQ(request->received(), 10);

  const std::vector<HttpRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const std::vector<std::string> expected = {
      "Referer:",
      "Accept: */*",
      "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)",
      "Range: bytes=0-9",
      "Content-Type: application/octet-stream",
      "Pragma: no-cache",
      "Cache-Control: no-cache",
  };
  std::vector<std::string> ours;
  for (const std::string& line : seen[0].header_lines) {
    if (!line.starts_with("Host:")) ours.push_back(line);
  }
  EXPECT_EQ(ours, expected);
}

TEST(CurlRangeRequest, AFailureKeepsItsCause) {
  ScriptServer server([](Connection& c) {
    c.read_request();
    c.drop();
  });
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {}}));
  wait_for(*pool, *request);
  const RangeReply reply = request->take_reply();
  EXPECT_TRUE(reply.failed);
  EXPECT_NE(reply.transport_error, 0);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.body->empty());
  // An address that cannot even be asked is refused at once.
  EXPECT_FALSE(request->send({"http://127.0.0.1:1/a\r\nX: y", "a\r\nb", 0, 10, {}}));
}

TEST(CurlRangeRequest, AReplyIsTakenAsItArrives) {
  std::atomic<bool> go{false};
  ScriptServer server(ScriptServer::each_request(
      [&](Connection& c, const HttpRequest&) { send_in_two_parts(c, go); }));
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  EXPECT_FALSE(request->head());
  ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {}}));
  for (int i = 0; i < 500 && request->received() < 6; ++i) pool->drive(pool->wait(20, {}));
  ASSERT_EQ(request->received(), 6);
  const std::optional<RangeReply> head = request->head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 206);
  EXPECT_EQ(head->content_range, "bytes 0-9/20");
  EXPECT_TRUE(head->body->empty());

  const std::shared_ptr<const Bytes> part = request->take_received(4);
  EXPECT_EQ(std::string(part->begin(), part->end()), "0123");
  EXPECT_EQ(request->received(), 6);  // what was taken still counts as received
  go = true;
  wait_for(*pool, *request);
  EXPECT_FALSE(request->head());
  const RangeReply reply = request->take_reply();
  EXPECT_FALSE(reply.failed);
  EXPECT_EQ(std::string(reply.body->begin(), reply.body->end()), "456789");
  EXPECT_EQ(std::string(part->begin(), part->end()), "0123");  // never changed once handed over
  EXPECT_EQ(request->received(), 10);

  // The next request on the object starts afresh.
  ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {}}));
  wait_for(*pool, *request);
  const RangeReply again = request->take_reply();
  EXPECT_EQ(std::string(again.body->begin(), again.body->end()), "0123456789");
}

TEST(CurlRangeRequest, AStreamedRangeWaitsOnItsReaderFromTheFirstByte) {
  constexpr std::size_t kBody = 10 * 1024 * 1024;
  struct Case {
    const char* name;
    int status;
    bool streamed;
    bool waits;
  } const cases[] = {
      {"streamed 206", 206, true, true},
      {"206 read whole", 206, false, false},
      {"streamed 200", 200, true, false},  // never taken as it arrives
  };
  for (const Case& c : cases) {
    ScriptServer server(ScriptServer::each_request([&](Connection& conn, const HttpRequest&) {
      conn.send_response(
          c.status, "X",
          {"Content-Range: bytes 0-" + std::to_string(kBody - 1) + "/" + std::to_string(kBody)},
          std::string(kBody, 'x'));
    }));
    auto pool = std::make_shared<RequestPool>();
    const std::unique_ptr<RangeRequest> request = pool->make_range_request();
    RequestOptions options;
    options.streamed = c.streamed;
    ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, kBody, options}));
    // Long enough for the whole body on loopback, were it not held back.
    for (int i = 0; i < 50 && !request->ended(); ++i) pool->drive(pool->wait(20, {}));
    EXPECT_EQ(request->ended(), !c.waits) << c.name;
    if (c.waits) {
      EXPECT_GE(request->received(), kStreamedAheadBytes) << c.name;
      EXPECT_LT(request->received(), kStreamedAheadBytes + 1024 * 1024) << c.name;
      // Taking what arrived lets the rest come.
      std::size_t taken = 0;
      for (int i = 0; i < 500 && !request->ended(); ++i) {
        taken += request->take_received(request->received())->size();
        pool->drive(pool->wait(20, {}));
      }
      ASSERT_TRUE(request->ended()) << c.name;
      taken += request->take_reply().body->size();
      EXPECT_EQ(taken, kBody) << c.name;
    } else {
      EXPECT_EQ(request->take_reply().body->size(), kBody) << c.name;
    }
  }
}

// Over plain HTTP (HTTP/1.1 only) two requests of a group sent together each
// get a connection at once: the second does not wait for the first's reply to
// end, however long it takes.
TEST(CurlRangeRequest, APlainRequestDoesNotWaitForAnotherReplyStillArriving) {
  std::atomic<bool> go{false};
  ScriptServer server(ScriptServer::each_request([&](Connection& c, const HttpRequest& r) {
    if (r.target != "/slow.bin") {
      c.send_response(206, "Partial Content", {"Content-Range: bytes 0-9/20"}, "0123456789");
      return;
    }
    send_in_two_parts(c, go);
  }));
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> slow = pool->make_range_request();
  const std::unique_ptr<RangeRequest> quick = pool->make_range_request();
  ASSERT_TRUE(slow->send({server.url("/slow.bin"), "", 0, 10, {}}));
  ASSERT_TRUE(quick->send({server.url("/quick.bin"), "", 0, 10, {}}));
  for (int i = 0; i < 100 && !quick->ended(); ++i) pool->drive(pool->wait(20, {}));
  EXPECT_TRUE(quick->ended()) << "waited for the other reply";
  EXPECT_FALSE(slow->ended());
  EXPECT_EQ(server.connection_count(), 2);
  go = true;
  wait_for(*pool, *slow);
  EXPECT_FALSE(slow->take_reply().failed);
}

TEST(CurlRangeRequest, EachConnectionGroupHasConnectionsOfItsOwn) {
  ScriptServer server(serve_ten_bytes());
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  const int groups[] = {0, 0, 1, 1, 0};
  const int connections_after[] = {1, 1, 2, 2, 2};
  for (std::size_t i = 0; i < std::size(groups); ++i) {
    ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {groups[i], 0}}));
    wait_for(*pool, *request);
    EXPECT_FALSE(request->take_reply().failed);
    EXPECT_EQ(server.connection_count(), connections_after[i]) << i;
  }
}

// While out, a request that opened a connection tells its handshake; one that
// went out on an open connection, or that has ended, tells none.
TEST(CurlRangeRequest, ARequestOutTellsTheHandshakeOfTheConnectionItOpened) {
  std::atomic<int> released{0};
  std::atomic<int> served{0};
  ScriptServer server(ScriptServer::each_request([&](Connection& c, const HttpRequest&) {
    const int nth = ++served;
    c.send(
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/20\r\n"
        "Content-Length: 10\r\n\r\n012345");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (released < nth && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c.send("6789");
  }));
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  EXPECT_EQ(request->connect_us(), 0);
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "a new connection" : "the connection reused");
    ASSERT_TRUE(request->send({server.url("/a.bin"), "", 0, 10, {}}));
    for (int i = 0; i < 500 && request->received() < 6; ++i) pool->drive(pool->wait(20, {}));
    ASSERT_EQ(request->received(), 6);
    EXPECT_EQ(request->connect_us() > 0, opens) << request->connect_us();
    // Loopback: well under the 20 ms a busy client could take to see it.
    EXPECT_LT(request->connect_us(), 20'000);
    ++released;
    wait_for(*pool, *request);
    EXPECT_EQ(request->connect_us(), 0);
    EXPECT_FALSE(request->take_reply().failed);
  }
  EXPECT_EQ(server.connection_count(), 1);
}

// Over TLS the handshake is told once the connection is open, before the TLS
// handshake that follows: a server that never answers it still shows one.
TEST(CurlRangeRequest, TheHandshakeIsToldBeforeTheTlsHandshake) {
  ScriptServer server(ScriptServer::each_request([](Connection&, const HttpRequest&) {}));
  auto pool = std::make_shared<RequestPool>();
  const std::unique_ptr<RangeRequest> request = pool->make_range_request();
  std::string url = server.url("/a.bin");
  url.replace(0, 4, "https");
  ASSERT_TRUE(request->send({url, "", 0, 10, {}}));
  for (int i = 0; i < 100 && request->connect_us() == 0; ++i) pool->drive(pool->wait(20, {}));
  EXPECT_GT(request->connect_us(), 0);
  EXPECT_FALSE(request->ended());
}

}  // namespace
}  // namespace dorvane::testing
