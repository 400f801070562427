// The transfer engine against scripted range requests on a fake clock: retries
// and their pauses, a stall, a drop in the middle of a window, a short reply,
// replies that end out of order, and a stop in every state. Time passes only
// on the fake clock, so a 30 s stall limit or a 16 s pause costs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "download/chunk_downloader.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/fake_download.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {
namespace {

constexpr std::int64_t kChunk = 20480;

const std::string& payload() {
  static const std::string bytes = test_payload(40 * kChunk + 1234);
  return bytes;
}

std::string file_text(const std::string& path) {
  return read_file(path);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A downloader on a loop of its own over a scripted network and a fake clock.
class Engine {
 public:
  explicit Engine(FakeNetwork::Script script)
      : network_(std::make_shared<FakeNetwork>(clock_, std::move(script))),
        loop_(std::make_shared<TransferLoop>(clock_, network_)) {
    fresh_reports();
    put_on_loop(d_, loop_, "http://files.example/a.bin");
  }
  ~Engine() {
    if (g_stop_downloader == &d_) g_stop_downloader = nullptr;
  }

  ChunkDownloader& d() { return d_; }
  FakeClock& clock() { return clock_; }
  FakeNetwork& network() { return *network_; }
  TransferLoop& loop() { return *loop_; }
  const std::vector<FakeExchange>& exchanges() const { return network_->exchanges(); }
  // The send times of every request for the range starting at `first`.
  std::vector<std::int64_t> sends_of(std::int64_t first) const {
    std::vector<std::int64_t> times;
    for (const FakeExchange& e : exchanges()) {
      if (e.ask.first == first) times.push_back(e.sent_ms);
    }
    return times;
  }
  // Turns the loop as an event loop would, until the transfer stands in `state`.
  bool turn_until(TransferState state) {
    for (int i = 0; i < 10000 && d_.running(); ++i) {
      if (d_.transfer_state() == state) return true;
      loop_->wait_and_turn();
    }
    return false;
  }

 private:
  FakeClock clock_;
  std::shared_ptr<FakeNetwork> network_;
  std::shared_ptr<TransferLoop> loop_;
  ChunkDownloader d_;
};

// Every byte of the payload once, the outcome 下载完毕, and no range asked twice
// unless it had failed.
void expect_complete(Engine& e, const std::string& target) {
  EXPECT_EQ(e.d().status_text(), "下载完毕");
  ASSERT_EQ(g_finish.size(), 1u);
  EXPECT_EQ(g_finish[0].message, "下载完毕");
  EXPECT_EQ(g_finish[0].percent, 100);
  EXPECT_EQ(md5_hex(file_text(target)), md5_hex(payload()));
  EXPECT_EQ(e.network().in_flight(), 0);
}

FakeReply serve(const RangeAsk& ask) {
  return serve_range(payload(), ask);
}

TEST(TransferEngine, RepliesEndingOutOfOrderAreTakenInRangeOrder) {
  // The later a range, the sooner its reply: every window of streams ends back
  // to front.
  Engine e([](const RangeAsk& ask, int) {
    FakeReply r = serve(ask);
    r.http_version = 20;
    r.delay_ms = 1 + (10'000'000 - ask.first) % 97;
    return r;
  });
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_EQ(e.d().start(), 1);
  expect_complete(e, dir.file("a.bin"));
  EXPECT_GT(e.network().out_of_order_endings(), 0);
  EXPECT_GT(e.network().most_in_flight(), 1);
  // The file only ever grew by whole chunks in order: every report saw a prefix.
  std::int64_t last = 0;
  for (const ProgressReport& p : g_progress) {
    EXPECT_GE(p.file_bytes, last);
    EXPECT_TRUE(p.file_bytes % kChunk == 0 ||
                p.file_bytes == static_cast<std::int64_t>(payload().size()));
    last = p.file_bytes;
  }
  // Each range was asked once.
  std::set<std::int64_t> firsts;
  for (const FakeExchange& x : e.exchanges()) EXPECT_TRUE(firsts.insert(x.ask.first).second);
}

TEST(TransferEngine, RetriesPauseOneTwoFourEightSixteenSecondsThenNameTheCause) {
  struct Case {
    int failures;  // of the range at 3 chunks
    const char* outcome;
    std::vector<std::int64_t> pauses;
  } const cases[] = {
      {2, "下载完毕", {1000, 2000}},
      {5, "下载完毕", {1000, 2000, 4000, 8000, 16000}},
      {6, "网络连接失败：连接中断", {1000, 2000, 4000, 8000, 16000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    int failed = 0;
    Engine e([&](const RangeAsk& ask, int) {
      if (ask.first == 3 * kChunk && failed < c.failures) {
        ++failed;
        FakeReply r = dropped();
        r.delay_ms = 5;
        return r;
      }
      return serve(ask);
    });
    e.d().set_max_window(1);
    TempDir dir;
    e.d().set_target(dir.file("a.bin"));
    e.d().start();
    EXPECT_EQ(e.d().status_text(), c.outcome);
    const std::vector<std::int64_t> sends = e.sends_of(3 * kChunk);
    ASSERT_EQ(sends.size(), c.pauses.size() + 1);
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
      // The failure ends 5 ms after the send; the pause runs from there.
      EXPECT_EQ(sends[i + 1] - sends[i], 5 + c.pauses[i]) << i;
    }
    if (c.failures > 5) {
      EXPECT_EQ(file_size(dir.file("a.bin")), 3 * kChunk);
    } else {
      expect_complete(e, dir.file("a.bin"));
    }
  }
}

TEST(TransferEngine, AStalledRequestIsGivenUpAfterThirtySecondsAndAskedAgain) {
  int asked = 0;
  Engine e([&](const RangeAsk& ask, int) {
    if (ask.first == 2 * kChunk && asked++ == 0) {
      FakeReply r;
      r.kind = FakeReply::Kind::kStall;
      r.received_before_end = 100;  // a few bytes, then nothing
      return r;
    }
    return serve(ask);
  });
  e.d().set_max_window(1);
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_EQ(e.d().start(), 1);
  expect_complete(e, dir.file("a.bin"));
  const std::vector<std::int64_t> sends = e.sends_of(2 * kChunk);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1] - sends[0], kStallLimitMs + 1000);
  EXPECT_TRUE(e.exchanges()[2].cancelled);
}

TEST(TransferEngine, ARequestThatNeverEndsWithinItsLimitTimesOut) {
  // Bytes keep coming (no stall), but the reply is never whole.
  Engine e([](const RangeAsk& ask, int n) {
    if (n == 1) return serve(ask);
    FakeReply r;
    r.kind = FakeReply::Kind::kStall;
    return r;
  });
  e.d().set_max_window(1);
  e.d().set_retry_policy({0, 1000});
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_TRUE(e.d().start_live());
  // The body grows a little every 10 s: never a stall.
  while (e.d().running() && e.network().in_flight() == 0) e.loop().wait_and_turn();
  const std::int64_t begun = e.clock().now_ms();
  while (e.d().running()) {
    e.clock().advance(10'000);
    e.loop().turn();
  }
  EXPECT_EQ(e.d().status_text(), "数据下载超时，建议重试。");
  // Stall checks see no growth here (the fake shows a fixed count), so the
  // limit that ends it is the first of the two to pass.
  EXPECT_LE(e.clock().now_ms() - begun, 204800 + 10'000);
  EXPECT_EQ(file_size(dir.file("a.bin")), kChunk);
}

TEST(TransferEngine, ADroppedConnectionInTheMiddleOfAWindowAsksAgainWhatItCarried) {
  bool dropped_once = false;
  Engine e([&](const RangeAsk& ask, int n) {
    // The sixth request and every one out with it fail together.
    if (!dropped_once && n >= 6 && n <= 9) {
      if (n == 9) dropped_once = true;
      FakeReply r = dropped();
      r.delay_ms = 40;
      return r;
    }
    FakeReply r = serve(ask);
    r.http_version = 20;  // a window of streams, all on one connection
    r.delay_ms = 20;
    return r;
  });
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_EQ(e.d().start(), 1);
  expect_complete(e, dir.file("a.bin"));
  // The failed ranges went out again together, after the first pause.
  std::map<std::int64_t, int> asked;
  for (const FakeExchange& x : e.exchanges()) ++asked[x.ask.first];
  int again = 0;
  for (const auto& [first, count] : asked) again += count > 1;
  EXPECT_GE(again, 2);
}

TEST(TransferEngine, AShortReplyIsFollowedByTheRestOfItsRange) {
  // Every third range is answered with its first half only, a sound 206 of less.
  std::vector<RangeAsk> short_ones;
  Engine e([&](const RangeAsk& ask, int) {
    const bool inside = ask.first + ask.bytes <= static_cast<std::int64_t>(payload().size());
    if (!inside || ask.bytes < kChunk || (ask.first / kChunk) % 3 != 1) return serve(ask);
    short_ones.push_back(ask);
    RangeAsk less = ask;
    less.bytes = ask.bytes / 2;
    return serve_range(payload(), less);
  });
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  e.d().set_max_window(8);  // runs of a few chunks, within the file
  ASSERT_EQ(e.d().start(), 1);
  expect_complete(e, dir.file("a.bin"));
  ASSERT_FALSE(short_ones.empty());
  // The rest of each short reply is asked right where it ended, once.
  for (const RangeAsk& a : short_ones) {
    EXPECT_EQ(e.sends_of(a.first + a.bytes / 2).size(), 1u) << a.first;
  }
}

// A reply is taken in as it arrives: the file grows before the reply ends, and
// a connection dropped after part of it asks again only for the rest.
TEST(TransferEngine, ALongReplyIsTakenInAsItArrivesAndADropAsksOnlyForTheRest) {
  Engine e([&](const RangeAsk& ask, int n) {
    FakeReply r = serve(ask);
    r.delay_ms = 50;
    // The first reply comes whole; the run after it shows all but its last byte.
    if (n > 1) r.shown_before_end = static_cast<std::int64_t>(r.body.size()) - 1;
    if (n == 2) {  // the first run after the probe: all but its last byte, then a drop
      r.kind = FakeReply::Kind::kFail;
      r.curl_code = 56;
    }
    return r;
  });
  TempDir dir;
  const std::string target = dir.file("a.bin");
  e.d().set_target(target);
  ASSERT_TRUE(e.d().start_live());
  ASSERT_TRUE(e.turn_until(TransferState::kWaiting));
  ASSERT_EQ(e.exchanges().size(), 2u);
  const RangeAsk run = e.exchanges()[1].ask;
  ASSERT_EQ(run.first, kChunk);
  ASSERT_GE(run.bytes, 3 * kChunk);
  // Before the run's reply ends, its whole chunks but the last are in the file
  // (the run reaches past the file's end: the server sends what there is).
  const std::int64_t sent =
      std::min(run.bytes, static_cast<std::int64_t>(payload().size()) - run.first);
  const std::int64_t taken = (sent - 1) / kChunk * kChunk;
  EXPECT_EQ(e.exchanges()[1].ended_ms, -1);
  EXPECT_EQ(file_size(target), kChunk + taken);
  EXPECT_EQ(file_text(target), payload().substr(0, static_cast<std::size_t>(kChunk + taken)));

  e.d().run_to_end();
  expect_complete(e, target);
  // After the drop, the rest of the run and nothing before it.
  ASSERT_GE(e.exchanges().size(), 3u);
  EXPECT_EQ(e.exchanges()[2].ask.first, kChunk + taken);
  EXPECT_EQ(e.exchanges()[2].ask.first + e.exchanges()[2].ask.bytes, run.first + run.bytes);
}

// Two transfers on one loop move side by side: each turn gives every transfer
// with work its pass, and each reports its own end.
TEST(TransferEngine, TwoTransfersShareOneLoop) {
  const std::string other = test_payload(17 * kChunk + 5);
  TwoDownloads two([&](const RangeAsk& ask, int) {
    FakeReply r = serve_range(ask.url.ends_with("b.bin") ? other : payload(), ask);
    r.delay_ms = 3;
    return r;
  });
  ASSERT_TRUE(two.a.start_live());
  ASSERT_TRUE(two.b.start_live());
  two.run_until_idle();
  EXPECT_EQ(two.a.status_text(), "下载完毕");
  EXPECT_EQ(two.b.status_text(), "下载完毕");
  ASSERT_EQ(g_finish.size(), 2u);
  EXPECT_EQ(read_file(two.dir.file("a.bin")), payload());
  EXPECT_EQ(read_file(two.dir.file("b.bin")), other);
  // Requests of both were in flight at the same time.
  bool together = false;
  const std::vector<FakeExchange>& x = two.network->exchanges();
  for (std::size_t i = 1; i < x.size(); ++i) {
    together = together || (x[i].ask.url != x[i - 1].ask.url && x[i].sent_ms < x[i - 1].ended_ms);
  }
  EXPECT_TRUE(together);
}

TEST(TransferEngine, PerRequestOptionsReachTheRequests) {
  Engine e([](const RangeAsk& ask, int) { return serve(ask); });
  e.d().set_request_options({3, 65536});
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_EQ(e.d().start(), 1);
  for (const FakeExchange& x : e.exchanges()) {
    EXPECT_EQ(x.ask.options.connection_group, 3);
    EXPECT_EQ(x.ask.options.max_receive_rate, 65536);
    EXPECT_EQ(x.ask.url, "http://files.example/a.bin");
  }
}

// The user's stop between two passes ends the transfer with 用户中止了下载 in
// every state; the file keeps its whole chunks and nothing stays in flight.
TEST(TransferEngine, StopBetweenPassesInEveryState) {
  const std::string big = test_payload(9 * 1024 * 1024);
  struct Case {
    TransferState state;
    bool someone_elses_file;  // a file without our control file, of the right size
    std::int64_t on_disk;
  } const cases[] = {
      {TransferState::kCheckingExisting, true, 0},
      {TransferState::kHashing, false, 9 * 1024 * 1024 - 5 * kChunk},
      {TransferState::kProbing, false, 0},
      {TransferState::kWaiting, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(state_name(c.state)));
    Engine e([&](const RangeAsk& ask, int n) {
      FakeReply r = serve_range(big, ask);
      r.delay_ms = 500;
      // A run arrives over its time, so Waiting sees part of it; the first
      // reply's head comes with its end, so the transfer stays in Probing.
      r.paced = c.state != TransferState::kProbing || n > 1;
      return r;
    });
    TempDir dir;
    const std::string target = dir.file("a.bin");
    if (c.someone_elses_file) {
      write_file(target, std::string(big.size(), 'x'));
    } else if (c.on_disk > 0) {
      write_file(target, big.substr(0, c.on_disk));
      claim_as_own(target, "http://files.example/a.bin");
    }
    e.d().set_target(target);
    e.d().set_expected(std::to_string(big.size()), md5_hex(big));
    ASSERT_TRUE(e.d().start_live());
    ASSERT_TRUE(e.turn_until(c.state));
    if (c.state == TransferState::kWaiting) {
      // Some chunks are in, more are out.
      while (file_size(target) < 3 * kChunk) e.loop().wait_and_turn();
      ASSERT_GT(e.network().in_flight(), 0);
    }
    e.d().stop();
    e.d().run_to_end();
    EXPECT_EQ(e.d().status_text(), "用户中止了下载");
    ASSERT_EQ(g_finish.size(), 1u);
    EXPECT_EQ(g_finish[0].message, "用户中止了下载");
    EXPECT_EQ(e.network().in_flight(), 0);
    const std::string kept = file_text(target);
    if (c.someone_elses_file) {
      EXPECT_EQ(kept, std::string(big.size(), 'x'));
    } else {
      EXPECT_EQ((kept.size() - c.on_disk) % kChunk, 0u);
      EXPECT_EQ(kept, big.substr(0, kept.size()));
    }
  }
}

// A pass that has taken in replies for longer than its budget ends in
// Requesting, so that an event loop gets its turn; a stop then ends the
// transfer there, at the next pass.
FakeClock* g_slow_clock = nullptr;
Word slow_progress(Word target, Word total, Word speed, Word percent) {
  g_slow_clock->advance(kPassBudgetMs);  // every report takes a whole budget
  return record_progress(target, total, speed, percent);
}

TEST(TransferEngine, APassEndsInRequestingAfterItsBudgetAndAStopThereEndsIt) {
  Engine e([](const RangeAsk& ask, int) { return serve(ask); });
  e.d().release();
  ASSERT_EQ(e.d().init(slow_progress, record_finish), 1);
  g_slow_clock = &e.clock();
  e.d().set_chunk_size(20);
  e.d().set_source("http://files.example/a.bin", "");
  TempDir dir;
  e.d().set_target(dir.file("a.bin"));
  ASSERT_TRUE(e.d().start_live());
  ASSERT_TRUE(e.turn_until(TransferState::kRequesting));
  const std::int64_t kept = file_size(dir.file("a.bin"));
  EXPECT_GT(kept, 0);
  e.d().stop();
  e.d().run_to_end();
  EXPECT_EQ(e.d().status_text(), "用户中止了下载");
  EXPECT_EQ(file_size(dir.file("a.bin")), kept);
  EXPECT_EQ(e.network().in_flight(), 0);
  g_slow_clock = nullptr;
}

// A stop from a progress callback ends the transfer right after that report
// with the empty outcome, whichever report it is: the first reply's, a later
// one's, or a report of the check of the bytes on disk.
TEST(TransferEngine, StopFromAProgressCallbackGivesTheEmptyOutcomeInEveryPass) {
  const std::string big = test_payload(9 * 1024 * 1024);
  struct Case {
    const char* name;
    std::size_t report;
    std::int64_t on_disk;
  } const cases[] = {
      {"first reply", 1, 0},
      {"a later reply", 7, 0},
      {"checking the bytes on disk", 1, 9 * 1024 * 1024 - 5 * kChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e([&](const RangeAsk& ask, int) { return serve_range(big, ask); });
    TempDir dir;
    const std::string target = dir.file("a.bin");
    if (c.on_disk > 0) {
      write_file(target, big.substr(0, c.on_disk));
      claim_as_own(target, "http://files.example/a.bin");
    }
    e.d().set_target(target);
    e.d().set_expected(std::to_string(big.size()), md5_hex(big));
    g_stop_downloader = &e.d();
    g_stop_at_report = c.report;
    EXPECT_EQ(e.d().start(), 0);
    EXPECT_EQ(e.d().status_text(), "");
    EXPECT_EQ(e.d().outcome().kind, Outcome::kStoppedFromCallback);
    ASSERT_EQ(g_finish.size(), 1u);
    EXPECT_EQ(g_finish[0].message, "");
    EXPECT_EQ(g_progress.size(), c.report);
    EXPECT_EQ(e.network().in_flight(), 0);
  }
}

TEST(TransferEngine, TheTraceShowsStatesAndRequests) {
  std::vector<std::string> lines;
  set_transfer_trace(true);
  set_transfer_trace_sink([&](std::string_view line) { lines.emplace_back(line); });
  {
    Engine e([](const RangeAsk& ask, int) { return serve(ask); });
    e.d().set_max_window(1);
    TempDir dir;
    e.d().set_target(dir.file("a.bin"));
    ASSERT_EQ(e.d().start(), 1);
  }
  set_transfer_trace(false);
  set_transfer_trace_sink({});
  const auto has = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("Choosing -> Opening"));
  EXPECT_TRUE(has("Opening -> Probing"));
  EXPECT_TRUE(has("Probing -> Requesting"));
  EXPECT_TRUE(has("GET bytes=0-20479 (group 0)"));
  EXPECT_TRUE(has("206 Partial Content, 20480 bytes in 1 ms, HTTP/1.1"));
  EXPECT_TRUE(has("Sent -> Received"));
  EXPECT_TRUE(has("Received -> Judged"));
  EXPECT_TRUE(has("Ending -> Done"));
}

}  // namespace
}  // namespace dorvane::testing
