// HTTP/2 streams against the server's connection count, on the fake network
// and clock: a connection added shares the window's streams rather than adding
// a window of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "download/chunk_downloader.h"
#include "download/server_link.h"
#include "download/transfer_loop.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/fake_download.h"
#include "tests/download/range_responder.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {
namespace {

// Downloads `body` over HTTP/2 (or `http_version`) with a window of at most
// `window` chunks, from a server that sends 256 KB a second on each request.
FakeRun download_streams(const std::string& body, int window, int http_version = 20) {
  return download_fake(
      [&](const FakeNetwork&, const RangeAsk& ask, int) {
        FakeReply r = serve_range(body, ask);
        r.http_version = http_version;
        r.delay_ms = 20 + static_cast<std::int64_t>(r.body.size()) * 1000 / (256 * 1024);
        return r;
      },
      {.url = "https://files.example/a.bin", .max_window = window});
}

// Over HTTP/2 the first request is one chunk, and the streams after it go out
// as soon as its head shows ranges served and the length, not a round trip
// later after its body.
TEST(TransferStreams, TheStreamsAfterTheFirstGoOutOnItsHead) {
  const std::string body = test_payload(1024 * 1024 + 77);
  const FakeRun run = download_fake(
      [&](const FakeNetwork&, const RangeAsk& ask, int n) {
        FakeReply r = serve_range(body, ask);
        r.http_version = 20;
        r.rtt_ms = 40;
        r.delay_ms = 40;
        if (n == 1) {  // its head and some of its body long before its end
          r.delay_ms = 200;
          r.shown_before_end = 10 * 1024;
        }
        return r;
      },
      {.url = "https://files.example/a.bin"});
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == body) << "the file differs";
  ASSERT_GE(run.exchanges.size(), 2u);
  EXPECT_EQ(run.exchanges[0].ask.bytes, 20 * 1024);
  EXPECT_LT(run.exchanges[1].sent_ms, run.exchanges[0].ended_ms);
  EXPECT_TRUE(traced(run, "r1 head: 206, length " + std::to_string(body.size())));
}

TEST(TransferStreams, AnAddedConnectionSharesTheWindowsStreams) {
  const std::string body = test_payload(4 * 1024 * 1024 + 77);
  struct Case {
    int window;       // chunks; four to a stream
    int connections;  // the cap on the count
    int most_streams;
  } const cases[] = {
      // The window's four streams, and the trial's two beside them.
      {16, 2, 6},
      // A window of two streams: each of two connections still gets two.
      {8, 2, 4},
      // Eight connections with two streams each, beyond the window's four.
      {16, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.window << " chunks, " << c.connections << " connections");
    const ScopedLimits limits({c.connections, 0});
    const FakeRun run = download_streams(body, c.window);
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == body) << "the file differs";
    int most = 0;
    std::set<int> groups;
    for (const FakeExchange& x : run.exchanges) {
      most = std::max(most, x.in_flight);
      groups.insert(x.ask.options.connection_group);
    }
    EXPECT_EQ(most, c.most_streams);
    // The count grew, and the streams went out over every connection it gave.
    EXPECT_EQ(static_cast<int>(groups.size()), c.connections);
    EXPECT_TRUE(traced(run, "connections: 1 -> 2 (throughput grew)"));
  }
}

// A trial connection carries two streams; the transfer's own keeps the window,
// so that a trial still in its slow start does not hold back half the window's
// streams. Here every stream shares one link, so the trial gains nothing and
// the count goes back to one.
TEST(TransferStreams, ATrialConnectionCarriesTwoStreams) {
  const std::string body = test_payload(16 * 1024 * 1024 + 77);
  const ScopedLimits limits({8, 0});
  int trial_group = -1;
  int most_on_trial = 0;
  const FakeRun run = download_fake(
      [&](const FakeNetwork& net, const RangeAsk& ask, int) {
        const int group = ask.options.connection_group;
        if (group != kOwnGroup && trial_group < 0) trial_group = group;
        if (group == trial_group) {
          const auto out = std::count_if(
              net.exchanges().begin(), net.exchanges().end(), [&](const FakeExchange& x) {
                return x.ask.options.connection_group == group && x.ended_ms < 0 && !x.cancelled;
              });
          most_on_trial = std::max(most_on_trial, static_cast<int>(out));  // itself included
        }
        FakeReply r = serve_range(body, ask);
        r.http_version = 20;
        // 16 MB a second, shared by the streams in flight.
        const auto size = static_cast<std::int64_t>(r.body.size());
        r.delay_ms = 20 + size * (net.in_flight() + 1) / 16'000;
        return r;
      },
      {.url = "https://files.example/a.bin", .max_window = 64});
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == body) << "the file differs";
  ASSERT_TRUE(traced(run, "connections: 1 -> 2")) << "no trial";
  EXPECT_TRUE(traced(run, "connections: 2 -> 1 (no gain)"));
  EXPECT_EQ(most_on_trial, 2);
  int most = 0;
  for (const FakeExchange& x : run.exchanges) most = std::max(most, x.in_flight);
  EXPECT_EQ(most, 18) << "the window's streams and the trial's";
}

// A server that throttles each connection to 256 KB a second sends a
// connection's streams one after the other, as through a pipe. A stream queued
// behind a connection's backlog holds back every stream behind it in range
// order, so streams go out to the connection with the least still to come, two
// to a connection once the count has seen connections held back.
TEST(TransferStreams, StreamsDoNotQueueBehindAThrottledConnection) {
  const std::string body = test_payload(8 * 1024 * 1024 + 77);
  const ScopedLimits limits({8, 0});
  std::map<int, std::int64_t> busy_until;  // per connection: when its pipe empties
  std::int64_t longest_queue_ms = 0;       // of a stream sent once the count grew
  const FakeRun run = download_fake(
      [&](const FakeNetwork& net, const RangeAsk& ask, int) {
        const std::int64_t now = net.exchanges().empty() ? 0 : net.exchanges().back().sent_ms;
        FakeReply r = serve_range(body, ask);
        r.http_version = 20;
        r.rtt_ms = 20;
        const auto size = static_cast<std::int64_t>(r.body.size());
        std::int64_t& until = busy_until[ask.options.connection_group];
        const std::int64_t queued = std::max<std::int64_t>(0, until - now - 10);
        if (busy_until.size() > 2) longest_queue_ms = std::max(longest_queue_ms, queued);
        until = std::max(until, now + 10) + size * 1000 / (256 * 1024);
        r.delay_ms = until + 10 - now;
        r.paced = true;  // silent while queued, then at the pipe's pace
        r.burst_bytes = 1;
        r.burst_ms = queued + 10;
        return r;
      },
      {.url = "https://files.example/a.bin", .max_window = 64});
  EXPECT_EQ(run.status, "下载完毕");
  EXPECT_TRUE(run.file == body) << "the file differs";
  ASSERT_TRUE(traced(run, "connections: 2 -> 8")) << "the count did not grow";
  // Two streams' runs of four chunks at the pipe's pace, the one before.
  EXPECT_LE(longest_queue_ms, 2 * 4 * 20480 * 1000 / (256 * 1024));
  // Eight pipes carry 8 MiB in 4.1 s, and growing to them takes about a
  // second; streams queued behind the first connection's backlog cost 0.4 s more.
  EXPECT_LT(run.end_ms - run.start_ms, 5450);
}

// The first connection added is a trial: a window bounded by its receive buffer,
// so that its slow start cannot flood an ordinary link's queue. Not the one the
// transfer started on, nor those added once the trial paid.
TEST(TransferStreams, TheFirstAddedConnectionOpensWithABoundedReceiveWindow) {
  const std::string body = test_payload(4 * 1024 * 1024 + 77);
  const ScopedLimits limits({8, 0});
  const FakeRun run = download_streams(body, 16);
  EXPECT_EQ(run.status, "下载完毕");
  std::vector<int> groups;  // in the order they were first asked on
  for (const FakeExchange& x : run.exchanges) {
    const int group = x.ask.options.connection_group;
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
      groups.push_back(group);
      const std::int64_t window = x.ask.options.receive_window;
      if (groups.size() == 2) {
        EXPECT_GE(window, 128 * 1024) << "the trial's first request";
      } else {
        EXPECT_EQ(window, 0) << "connection " << groups.size();
      }
    }
  }
  EXPECT_EQ(groups.size(), 8u);
  EXPECT_TRUE(traced(run, ", receive window "));

  // Over HTTP/1.1 a trial so held gains while the first connection's window is
  // still opening: its connections keep the system's buffer.
  const FakeRun h1 = download_streams(body, 16, 11);
  EXPECT_EQ(h1.status, "下载完毕");
  EXPECT_TRUE(traced(h1, "connections: 1 -> 2"));
  for (const FakeExchange& x : h1.exchanges) EXPECT_EQ(x.ask.options.receive_window, 0);
}

}  // namespace
}  // namespace dorvane::testing
