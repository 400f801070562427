// One download from a fake network on a fake clock, with the trace and every
// exchange kept, for the engine tests that script a server's answers; and the
// transfer limits held for a test's scope.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/chunk_downloader.h"
#include "download/server_link.h"
#include "download/transfer_loop.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {

// The limits of every transfer for the life of the object.
class ScopedLimits {
 public:
  explicit ScopedLimits(TransferLimits limits) : old_(transfer_limits()) {
    set_transfer_limits(limits);
  }
  ~ScopedLimits() { set_transfer_limits(old_); }
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  TransferLimits old_;
};

// The group of a transfer's own connection to a server: the first it opens.
constexpr int kOwnGroup = 0;

// A file long enough for several runs of one connection alone.
inline const std::string& long_payload() {
  static const std::string bytes = test_payload(24 * 1024 * 1024 + 77);
  return bytes;
}

// Records of the downloaders' reports begun afresh, and the request object
// they make registered.
inline void fresh_reports() {
  register_server_xml_http();
  g_progress.clear();
  g_finish.clear();
}

// `d`, its reports recorded, on `loop` for `url` in chunks of `chunk_kb`.
inline void put_on_loop(ChunkDownloader& d, std::shared_ptr<TransferLoop> loop,
                        const std::string& url, int chunk_kb = 20) {
  EXPECT_EQ(d.init(record_progress, record_finish), 1);
  d.set_loop(std::move(loop));
  d.set_chunk_size(static_cast<std::uint8_t>(chunk_kb));
  d.set_source(url, "");
}

// How the download is asked for.
struct FakeDownload {
  std::string url = "http://files.example/a.bin";
  int chunk_kb = 20;
  int max_window = 0;  // chunks; 0: the engine's own
};

struct FakeRun {
  std::string status;
  std::string file;  // the bytes written, when complete
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  int busy_after = -1;  // requests the server's link counts as out, once the transfer ended
  std::vector<std::int64_t> sends_at_zero;  // send times of the requests for byte 0
  std::vector<FakeExchange> exchanges;
  std::vector<std::string> trace;
};

// The server's answer to the `nth` request sent (from 1); it sees the network
// as it stands before the request joins it.
using FakeServe = std::function<FakeReply(const FakeNetwork&, const RangeAsk&, int nth)>;

inline FakeRun download_fake(const FakeServe& serve, const FakeDownload& how = {}) {
  FakeClock clock;
  std::shared_ptr<FakeNetwork> network;
  network = std::make_shared<FakeNetwork>(
      clock, [&](const RangeAsk& ask, int nth) { return serve(*network, ask, nth); });
  auto loop = std::make_shared<TransferLoop>(clock, network);
  fresh_reports();
  FakeRun run;
  set_transfer_trace(true);
  set_transfer_trace_sink([&](std::string_view line) { run.trace.emplace_back(line); });
  {
    TempDir dir;
    ChunkDownloader d;
    put_on_loop(d, loop, how.url, how.chunk_kb);
    if (how.max_window > 0) d.set_max_window(how.max_window);
    d.set_target(dir.file("a.bin"));
    run.start_ms = clock.now_ms();
    d.start();
    run.end_ms = clock.now_ms();
    run.status = d.status_text();
    if (run.status == "下载完毕") run.file = read_file(dir.file("a.bin"));
  }
  set_transfer_trace(false);
  set_transfer_trace_sink({});
  run.exchanges = network->exchanges();
  for (const FakeExchange& x : run.exchanges) {
    if (x.ask.first == 0) run.sends_at_zero.push_back(x.sent_ms);
  }
  run.busy_after = loop->links().of(how.url).busy();
  return run;
}

// Two downloads, a.bin and b.bin of one server, on one loop over a scripted
// network and a fake clock, neither started yet.
struct TwoDownloads {
  explicit TwoDownloads(FakeNetwork::Script script)
      : network(std::make_shared<FakeNetwork>(clock, std::move(script))),
        loop(std::make_shared<TransferLoop>(clock, network)) {
    fresh_reports();
    for (auto [d, name] : {std::pair{&a, "a.bin"}, std::pair{&b, "b.bin"}}) {
      put_on_loop(*d, loop, std::string("http://files.example/") + name);
      d->set_target(dir.file(name));
    }
  }
  void run_until_idle() {
    while (!loop->idle()) loop->wait_and_turn();
  }

  FakeClock clock;
  std::shared_ptr<FakeNetwork> network;
  std::shared_ptr<TransferLoop> loop;
  TempDir dir;
  ChunkDownloader a, b;
};

// `payload`'s asked range from a server a round trip of 20 ms away, at
// `per_connection` bytes a second, or at the link's share when the requests in
// flight share `link`; the reply reports that round trip.
inline FakeReply paced_range(const std::string& payload, const FakeNetwork& net,
                             const RangeAsk& ask, std::int64_t per_connection, std::int64_t link) {
  FakeReply r = serve_range(payload, ask);
  const std::int64_t rate = std::min(per_connection, link / (net.in_flight() + 1));
  r.paced = true;
  r.delay_ms = 20 + static_cast<std::int64_t>(r.body.size()) * 1000 / rate;
  r.rtt_ms = 20;
  return r;
}

inline int count_traced(const FakeRun& run, const std::string& part) {
  return static_cast<int>(
      std::count_if(run.trace.begin(), run.trace.end(),
                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

inline bool traced(const FakeRun& run, const std::string& part) {
  return count_traced(run, part) > 0;
}

}  // namespace dorvane::testing
