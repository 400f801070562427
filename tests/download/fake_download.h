// One download from a fake network on a fake clock, with the trace and every
// exchange kept, for the engine tests that script a server's answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/chunk_downloader.h"
#include "download/transfer_loop.h"
#include "download/transfer_trace.h"
#include "http/server_xml_http.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/temp_dir.h"

namespace dorvane::testing {

struct FakeRun {
  std::string status;
  std::vector<std::int64_t> sends_at_zero;  // send times of the requests for byte 0
  std::vector<FakeExchange> exchanges;
  std::vector<std::string> trace;
};

// Downloads `body` from a fake network whose server answers as `serve` says;
// `serve` sees the network as it stands before the request joins it.
inline FakeRun download_fake(
    const std::string& body,
    const std::function<FakeReply(const FakeNetwork&, const RangeAsk&)>& serve) {
  FakeClock clock;
  std::shared_ptr<FakeNetwork> network;
  network = std::make_shared<FakeNetwork>(
      clock, [&](const RangeAsk& ask, int) { return serve(*network, ask); });
  auto loop = std::make_shared<TransferLoop>(clock, network);
  register_server_xml_http();
  g_progress.clear();
  g_finish.clear();
  FakeRun run;
  set_transfer_trace(true);
  set_transfer_trace_sink([&](std::string_view line) { run.trace.emplace_back(line); });
  {
    TempDir dir;
    ChunkDownloader d;
    EXPECT_EQ(d.init(record_progress, record_finish), 1);
    d.set_loop(loop);
    d.set_chunk_size(20);
    d.set_source("http://files.example/a.bin", "");
    d.set_target(dir.file("a.bin"));
    d.start();
    run.status = d.status_text();
    if (run.status == "下载完毕") {
      EXPECT_EQ(read_file(dir.file("a.bin")), body);
    }
  }
  set_transfer_trace(false);
  set_transfer_trace_sink({});
  run.exchanges = network->exchanges();
  for (const FakeExchange& x : run.exchanges) {
    if (x.ask.first == 0) run.sends_at_zero.push_back(x.sent_ms);
  }
  return run;
}

inline bool traced(const FakeRun& run, const std::string& part) {
  return std::any_of(run.trace.begin(), run.trace.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace dorvane::testing
