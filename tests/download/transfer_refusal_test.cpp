// A server that refuses requests (429 or 503, with or without Retry-After):
// the engine against scripted replies on a fake clock, and a scripted server
// that answers 503 to a fifth simultaneous connection.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "download/chunk_downloader.h"
#include "download/transfer_loop.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/fake_download.h"
#include "tests/download/range_responder.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/md5.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {
namespace {

constexpr std::int64_t kChunk = 20480;

const std::string& payload() {
  static const std::string bytes = test_payload(30 * kChunk + 77);
  return bytes;
}

FakeReply refusal(int status, std::string retry_after) {
  FakeReply r;
  r.status = status;
  r.reason = status == 429 ? "Too Many Requests" : "Service Unavailable";
  r.retry_after = std::move(retry_after);
  r.body = "busy";
  r.delay_ms = 5;
  return r;
}

// Downloads payload() from a network whose first `refusals` requests get `reply`.
FakeRun download_refused(int refusals, const FakeReply& reply) {
  int refused = 0;
  return download_fake([&](const FakeNetwork&, const RangeAsk& ask, int) {
    if (refused < refusals) {
      ++refused;
      return reply;
    }
    return serve_range(payload(), ask);
  });
}

TEST(TransferRefusal, RefusedRequestsWaitAndAreAskedAgainUntilTheDownloadCompletes) {
  struct Case {
    const char* name;
    int refusals;
    FakeReply reply;
    std::vector<std::int64_t> gaps;  // between two sends of the first range
  } const cases[] = {
      // Nothing else works: pauses of one, two, four seconds.
      {"503 without Retry-After", 3, refusal(503, ""), {1005, 2005, 4005}},
      {"429 without Retry-After", 2, refusal(429, ""), {1005, 2005}},
      // The server's Retry-After is honoured when it is longer.
      {"503 with Retry-After", 2, refusal(503, "7"), {7005, 7005}},
      {"429 with a short Retry-After", 2, refusal(429, " 0 "), {1005, 2005}},
      // A date is not understood: the own pause.
      {"Retry-After as a date", 1, refusal(503, "Wed, 21 Oct 2015 07:28:00 GMT"), {1005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRun run = download_refused(c.refusals, c.reply);
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == payload()) << "the file differs";
    ASSERT_EQ(run.sends_at_zero.size(), c.gaps.size() + 1);
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      EXPECT_EQ(run.sends_at_zero[i + 1] - run.sends_at_zero[i], c.gaps[i]) << i;
    }
    EXPECT_TRUE(traced(run, "refused (" + std::to_string(c.reply.status)));
  }
}

// A server that refuses everything still ends, with its own status, after
// nine tries spread over a bounded time.
TEST(TransferRefusal, AServerThatRefusesForeverEndsWithItsStatus) {
  const FakeRun run = download_refused(1000, refusal(503, "30"));
  EXPECT_EQ(run.status, "Service Unavailable");
  ASSERT_EQ(run.sends_at_zero.size(), 9u);
  EXPECT_LE(run.sends_at_zero.back() - run.sends_at_zero.front(), 10 * 60 * 1000);
}

// A refusal with Retry-After while nothing else was working holds every
// transfer to that server: a download started meanwhile sends its first request
// only once the server's time has passed, and both complete.
TEST(TransferRefusal, ARetryAfterWithNothingWorkingHoldsEveryTransferToTheServer) {
  const std::string other = test_payload(7 * kChunk + 5);
  TwoDownloads two([&](const RangeAsk& ask, int nth) {
    if (nth == 1) return refusal(503, "5");
    FakeReply r = serve_range(ask.url.ends_with("b.bin") ? other : payload(), ask);
    r.delay_ms = 3;
    return r;
  });
  ASSERT_TRUE(two.a.start_live());
  const std::vector<FakeExchange>& x = two.network->exchanges();
  while (x.empty() || x.front().ended_ms < 0) two.loop->wait_and_turn();
  two.loop->wait_and_turn();  // the refusal is taken in
  const std::int64_t refused_ms = x.front().ended_ms;
  ASSERT_TRUE(two.b.start_live());
  two.run_until_idle();
  EXPECT_EQ(two.a.status_text(), "下载完毕");
  EXPECT_EQ(two.b.status_text(), "下载完毕");
  EXPECT_EQ(read_file(two.dir.file("a.bin")), payload());
  EXPECT_EQ(read_file(two.dir.file("b.bin")), other);
  ASSERT_GE(x.size(), 3u);
  for (std::size_t i = 1; i < x.size(); ++i) {
    EXPECT_GE(x[i].sent_ms, refused_ms + 5000) << x[i].ask.url << " " << x[i].ask.first;
  }
}

// A server that takes four requests at once and sends 256 KB a second on each
// answers 503 to a fifth. The count overreaches it in one step (2 -> 8); the
// refused requests wait for the room of the count that follows, never spin on
// a time already past, and once they are answered four are out at once again.
TEST(TransferRefusal, TheCountFallsBackToTheLastCountThatWorkedNotToTheRequestsOut) {
  const std::string body = test_payload(6 * 1024 * 1024 + 77);
  constexpr int kAccepts = 4;
  // The refusals come after the first bytes of the requests taken beside them,
  // or before any: then the count falls below those and rises back to them.
  for (const std::int64_t refusal_ms : {5, 0}) {
    SCOPED_TRACE(refusal_ms);
    std::vector<std::size_t> refused;  // exchanges, by index
    const FakeRun run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
      if (net.in_flight() >= kAccepts) {
        refused.push_back(net.exchanges().size() - 1);
        FakeReply r = refusal(503, "");
        r.delay_ms = refusal_ms;
        return r;
      }
      FakeReply r = serve_range(body, ask);
      r.paced = true;
      r.delay_ms = 20 + static_cast<std::int64_t>(r.body.size()) * 1000 / (256 * 1024);
      return r;
    });
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == body) << "the file differs";
    ASSERT_FALSE(refused.empty());
    // Four at once again once the refusals have been answered.
    const std::int64_t answered = run.exchanges[refused.back()].ended_ms;
    int most_after = 0;
    for (const FakeExchange& x : run.exchanges) {
      if (x.sent_ms > answered) most_after = std::max(most_after, x.in_flight);
    }
    EXPECT_EQ(most_after, kAccepts);
    // On the connections the server took: a refused range asked again goes to
    // one a reply left open, not to a new one beside those.
    std::set<int> groups_after;
    for (const FakeExchange& x : run.exchanges) {
      if (x.sent_ms > answered) groups_after.insert(x.ask.options.connection_group);
    }
    EXPECT_LE(groups_after.size(), static_cast<std::size_t>(kAccepts));
    // The last change of the count, as traced, settled it at what the server takes.
    std::string last_change;
    for (const std::string& line : run.trace) {
      if (line.find("connections:") != std::string::npos) last_change = line;
    }
    EXPECT_NE(last_change.find("-> 4 ("), std::string::npos) << last_change;
  }
}

// A server that takes four connections from a client at once, sends 128 KB a
// second on each, and answers 503 to a fifth one (then closes it).
TEST(TransferRefusal, AFifthConnectionRefusedWith503StillCompletes) {
  const std::string big = test_payload(3 * 1024 * 1024);
  std::atomic<int> open{0};
  std::atomic<int> most{0};
  std::atomic<int> refused{0};
  ScriptServer server([&](Connection& c) {
    const int now_open = ++open;
    if (now_open > 4) {
      if (c.read_request()) {
        ++refused;
        c.send_response(503, "Service Unavailable", {"Retry-After: 1", "Connection: close"},
                        "busy");
      }
      c.close();
      --open;
      return;
    }
    for (int m = most; now_open > m && !most.compare_exchange_weak(m, now_open);) {
    }
    while (auto request = c.read_request()) {
      std::size_t first = 0, last = 0;
      if (!asked_range(*request, big.size(), first, last)) {
        serve_range_of(big, c, *request);
        continue;
      }
      const std::size_t length = last - first + 1;
      if (!c.send(head_of_206("Content-Range: bytes " + std::to_string(first) + "-" +
                                  std::to_string(last) + "/" + std::to_string(big.size()) + "\r\n",
                              length))) {
        break;
      }
      // 128 KB a second: 8 KB every 62 ms.
      bool sent = true;
      for (std::size_t at = 0; at < length && sent; at += 8192) {
        sent = c.send(
            std::string_view(big).substr(first + at, std::min<std::size_t>(8192, length - at)));
        std::this_thread::sleep_for(std::chrono::milliseconds(62));
      }
      if (!sent) break;
    }
    --open;
  });
  TempDir dir;
  const std::string target = dir.file("big.bin");
  RecordedDownloader d;
  {
    const ScopedLimits limits({8, 0});
    EXPECT_EQ(d.download(server.url("/big.bin"), target), 1) << d.status_text();
  }
  EXPECT_EQ(d.status_text(), "下载完毕");
  EXPECT_EQ(md5_file(target), md5_hex(big));
  // The count grew past one and met the server's limit.
  EXPECT_EQ(most.load(), 4);
  EXPECT_GE(refused.load(), 1);
}

}  // namespace
}  // namespace dorvane::testing
