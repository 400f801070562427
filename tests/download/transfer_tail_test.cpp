// The tail of a download: a request that lags far behind the others has its
// bytes asked again on a free connection, and the first whole, valid reply is
// taken. The engine against scripted replies on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "download/chunk_downloader.h"
#include "download/transfer_loop.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/fake_download.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {
namespace {

// `body`'s asked range, sent evenly at `bytes_per_s` after a round trip of 20 ms.
FakeReply paced(const std::string& body, const RangeAsk& ask, std::int64_t bytes_per_s) {
  FakeReply r = serve_range(body, ask);
  r.paced = true;
  r.delay_ms = 20 + static_cast<std::int64_t>(r.body.size()) * 1000 / bytes_per_s;
  return r;
}

constexpr std::int64_t kRate = 256 * 1024;  // bytes a second on each connection

const std::string& payload() {
  static const std::string bytes = test_payload(4 * 1024 * 1024 + 77);
  return bytes;
}

// A byte of one of the last runs asked for, which holds several chunks.
std::int64_t tail_byte() {
  return static_cast<std::int64_t>(payload().size()) - 100'000;
}

// An ask for tail_byte() among the last runs (the first run, asked before the
// pace was known, reaches past the end too, and is cut).
bool asks_for_tail(const RangeAsk& ask) {
  const auto size = static_cast<std::int64_t>(payload().size());
  return ask.first >= size / 2 && ask.first <= tail_byte() && tail_byte() < ask.first + ask.bytes;
}

// Whether the first run after the probe, which asks for the rest of the file,
// is still out: a second connection tried meanwhile asks for its last bytes,
// which are not among the last runs.
bool first_run_out(const FakeNetwork& net) {
  return std::any_of(net.exchanges().begin(), net.exchanges().end(), [](const FakeExchange& x) {
    return x.ask.first == 20 * 1024 && x.ended_ms < 0 && !x.cancelled;
  });
}

// Every reply at kRate, except the first two asks for tail_byte(): the first
// takes `first_ms` or gets `first`'s reply, the second `second_ms` (0: at
// kRate) or gets `second`'s reply.
struct TailScript {
  std::int64_t first_ms = 0;
  std::int64_t second_ms = 0;
  std::function<FakeReply(const RangeAsk&)> second = {};
  int http_version = 11;
  std::function<FakeReply(const RangeAsk&)> first = {};
};

struct FakeRunOf {
  FakeRun run;
  std::vector<FakeExchange> asks;  // for tail_byte() among the last runs, in the order sent
};

FakeRunOf download_with(const TailScript& script) {
  std::vector<std::size_t> tail_asks;  // of the exchanges
  FakeRunOf result;
  result.run = download_fake([&](const FakeNetwork& net, const RangeAsk& ask, int) {
    FakeReply r = paced(payload(), ask, kRate);
    std::size_t nth = 0;
    if (asks_for_tail(ask) && !first_run_out(net)) {
      tail_asks.push_back(net.exchanges().size() - 1);  // itself, the last
      nth = tail_asks.size();
    }
    if (nth == 1) r.delay_ms = script.first_ms;
    if (nth == 1 && script.first) r = script.first(ask);
    if (nth == 2 && script.second_ms > 0) r.delay_ms = script.second_ms;
    if (nth == 2 && script.second) r = script.second(ask);
    r.http_version = script.http_version;
    return r;
  });
  EXPECT_TRUE(result.run.file == payload()) << "the file differs";
  // Every request and twin sent was counted out once it ended or was cancelled.
  EXPECT_EQ(result.run.busy_after, 0);
  for (const std::size_t i : tail_asks) result.asks.push_back(result.run.exchanges[i]);
  return result;
}

// A run that lags far behind the others at the tail: a twin asks for its
// bytes on a free connection and wins, long before the run would end.
TEST(TransferTail, ATwinThatEndsFirstWins) {
  struct Case {
    const char* name;
    std::int64_t first_ms;
    std::int64_t second_ms;
    std::string taken_in;    // of the run, before the twin won
    std::int64_t within_ms;  // of the run's send, the download ends
    int http_version;
  } const cases[] = {
      {"a run of a minute", 60'000, 0, "(0 bytes taken in", 3000, 11},
      // A chunk of the run taken in while its twin was out, but not the rest.
      {"a run of four seconds", 4000, 1500, "(20480 bytes taken in", 3000, 11},
      // A free stream of the window's.
      {"a stream of a minute", 60'000, 0, "bytes taken in", 3000, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRunOf t = download_with(
        {.first_ms = c.first_ms, .second_ms = c.second_ms, .http_version = c.http_version});
    EXPECT_EQ(t.run.status, "下载完毕");
    ASSERT_EQ(t.asks.size(), 2u);
    const FakeExchange& slow = t.asks[0];
    const FakeExchange& twin = t.asks[1];
    EXPECT_TRUE(slow.cancelled);
    EXPECT_FALSE(twin.cancelled);
    // Asked once the run had had its second, for the bytes it still lacked.
    EXPECT_GE(twin.sent_ms - slow.sent_ms, 1000);
    EXPECT_GE(twin.ask.first, slow.ask.first);
    EXPECT_EQ(twin.ask.first + twin.ask.bytes, slow.ask.first + slow.ask.bytes);
    EXPECT_LE(twin.ended_ms, t.run.end_ms);
    EXPECT_LT(t.run.end_ms - slow.sent_ms, c.within_ms);
    EXPECT_EQ(count_traced(t.run, "asks for the same bytes"), 1);
    EXPECT_TRUE(traced(t.run, "came first: r")) << c.name;
    EXPECT_TRUE(traced(t.run, c.taken_in));
  }
}

// A twin slower than the run it doubles is cancelled once the run leaves
// Sent: received whole, or failed and asked again.
TEST(TransferTail, ARunThatEndsBeforeItsTwinCancelsIt) {
  const auto drops_after_3_s = [](const RangeAsk&) {
    FakeReply r = dropped();
    r.delay_ms = 3000;
    return r;
  };
  struct Case {
    const char* name;
    std::function<FakeReply(const RangeAsk&)> first;
    std::size_t asks;  // for the run's bytes
    std::int64_t within_ms;
  } const cases[] = {
      {"received whole", {}, 2, 4000},
      // Asked again after a pause of a second, at kRate.
      {"its connection dropped", drops_after_3_s, 3, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRunOf t = download_with({.first_ms = 3000, .second_ms = 60'000, .first = c.first});
    EXPECT_EQ(t.run.status, "下载完毕");
    ASSERT_EQ(t.asks.size(), c.asks);
    EXPECT_FALSE(t.asks[0].cancelled);
    EXPECT_EQ(t.asks[0].ended_ms - t.asks[0].sent_ms, 3000);
    EXPECT_TRUE(t.asks[1].cancelled);
    EXPECT_LT(t.asks[1].sent_ms, t.asks[0].ended_ms);
    EXPECT_LT(t.run.end_ms - t.asks[0].sent_ms, c.within_ms);
    EXPECT_EQ(count_traced(t.run, "asks for the same bytes"), 1);
    EXPECT_TRUE(traced(t.run, " (same bytes as r"));
    EXPECT_FALSE(traced(t.run, "came first"));
  }
}

// A twin whose reply is not exactly the bytes asked for is dropped; the run's
// own reply is taken, and the run gets no second twin.
TEST(TransferTail, ATwinWithAnotherReplyIsDropped) {
  const auto whole = [](const RangeAsk&) {
    FakeReply r;
    r.status = 200;
    r.reason = "OK";
    r.body = payload();
    return r;
  };
  const auto shifted = [](const RangeAsk& ask) {
    RangeAsk later = ask;
    ++later.first;
    return serve_range(payload(), later);
  };
  const auto short_body = [](const RangeAsk& ask) {
    FakeReply r = serve_range(payload(), ask);
    r.body.pop_back();
    return r;
  };
  const auto busy = [](const RangeAsk&) {
    FakeReply r;
    r.status = 503;
    r.reason = "Service Unavailable";
    r.body = "busy";
    return r;
  };
  struct Case {
    const char* name;
    std::function<FakeReply(const RangeAsk&)> reply;
    std::string fault;
  } const cases[] = {
      {"the whole file", whole, "dropped (status 200)"},
      {"another range", shifted, "dropped (another range)"},
      {"a short body", short_body, "dropped (short body)"},
      {"a refusal", busy, "dropped (status 503)"},
      {"a dropped connection", [](const RangeAsk&) { return dropped(); }, "dropped (failed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeRunOf t = download_with({.first_ms = 3000, .second = c.reply});
    EXPECT_EQ(t.run.status, "下载完毕");
    ASSERT_EQ(t.asks.size(), 2u);
    EXPECT_FALSE(t.asks[0].cancelled);
    EXPECT_FALSE(t.asks[1].cancelled);
    EXPECT_EQ(t.asks[0].ended_ms - t.asks[0].sent_ms, 3000);
    EXPECT_LT(t.asks[1].ended_ms, t.asks[0].ended_ms);
    EXPECT_TRUE(traced(t.run, c.fault));
    EXPECT_FALSE(traced(t.run, "came first"));
  }
}

// Whether a run at the tail (once the last range was asked for) was a second
// old and still arriving while a connection stood free for a look or more:
// the time a twin could have gone out.
bool twin_could_go(const FakeRun& run) {
  std::int64_t last_send = 0;
  for (const FakeExchange& x : run.exchanges) last_send = std::max(last_send, x.sent_ms);
  for (const FakeExchange& x : run.exchanges) {
    for (const FakeExchange& freed : run.exchanges) {
      if (freed.ended_ms < last_send || freed.ended_ms >= x.ended_ms) continue;
      if (std::max(freed.ended_ms, x.sent_ms + 1000) + kTwinLookMs < x.ended_ms) return true;
    }
  }
  return false;
}

// A server that sends every request at one pace gets no twin, however long
// its runs last.
// A window of one chunk is the caller's bound on requests out: the tail waits.
TEST(TransferTail, AWindowOfOneChunkGetsNoTwin) {
  const std::string body = test_payload(200'000);
  for (const int http_version : {11, 20}) {
    SCOPED_TRACE(http_version);
    const FakeRun run = download_fake(
        [&](const FakeNetwork&, const RangeAsk& ask, int) {
          FakeReply r = paced(body, ask, kRate);
          if (ask.first + ask.bytes >= static_cast<std::int64_t>(body.size())) r.delay_ms = 20'000;
          r.http_version = http_version;
          return r;
        },
        {.max_window = 1});
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == body) << "the file differs";
    EXPECT_FALSE(traced(run, "asks for the same bytes"));
    for (const FakeExchange& x : run.exchanges) {
      EXPECT_EQ(x.in_flight, 1) << "bytes " << x.ask.first << "+" << x.ask.bytes;
    }
  }
}

TEST(TransferTail, AnEvenlyPacedServerGetsNoTwin) {
  struct Case {
    std::int64_t rate;  // bytes a second on each connection
    std::int64_t size;
    int chunk_kb;
  } const cases[] = {
      {kRate, 4 * 1024 * 1024 + 77, 20},
      // Runs of a chunk or more at 16 KB/s: past the second a run is given.
      {16 * 1024, 1024 * 1024 + 77, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " B/s, " << c.chunk_kb << " KB chunks");
    const std::string body = test_payload(static_cast<std::size_t>(c.size));
    const FakeRun run = download_fake(
        [&](const FakeNetwork&, const RangeAsk& ask, int) { return paced(body, ask, c.rate); },
        {.chunk_kb = c.chunk_kb});
    EXPECT_EQ(run.status, "下载完毕");
    EXPECT_TRUE(run.file == body) << "the file differs";
    EXPECT_FALSE(traced(run, "asks for the same bytes"));
    EXPECT_EQ(run.busy_after, 0);
    // No byte asked for twice, nothing cancelled: the runs follow one another
    // to the end. Only the first run after the probe, asked before the pace
    // was known, is cut, and the next starts where it had got to; the second
    // connection tried on its last bytes goes with it.
    bool cut = false;
    std::vector<RangeAsk> asks;
    const RangeAsk& first_run = run.exchanges.at(1).ask;
    for (std::size_t i = 0; i < run.exchanges.size(); ++i) {
      const FakeExchange& x = run.exchanges[i];
      const bool trial = x.ask.first > first_run.first &&
                         x.ask.first + x.ask.bytes == first_run.first + first_run.bytes;
      if (trial) {
        EXPECT_TRUE(x.cancelled) << "the trial on the first run's last bytes";
      } else if (x.cancelled) {
        EXPECT_EQ(i, 1u) << "a later run cancelled";
        cut = true;
      } else {
        asks.push_back(x.ask);
      }
    }
    std::sort(asks.begin(), asks.end(),
              [](const RangeAsk& a, const RangeAsk& b) { return a.first < b.first; });
    std::int64_t next = 0;
    int gaps = 0;
    for (const RangeAsk& a : asks) {
      EXPECT_GE(a.first, next) << "asked twice";
      gaps += a.first > next ? 1 : 0;
      next = std::min(a.first + a.bytes, c.size);
    }
    EXPECT_EQ(next, c.size);
    EXPECT_EQ(gaps, cut ? 1 : 0);
    EXPECT_EQ(twin_could_go(run), c.rate < kRate);
  }
}

}  // namespace
}  // namespace dorvane::testing
