// Requests that fail below HTTP are asked again; when the retries run out, the
// outcome names the cause. A failure in the middle of a window of requests
// leaves exactly the good prefix, whatever order the replies came in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "tests/download/range_responder.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/md5.h"
#include "tests/support/script_server.h"

namespace dorvane::testing {
namespace {

constexpr std::size_t kChunk = 20480;

const std::string& payload() {
  static const std::string bytes = test_payload(50000);
  return bytes;
}

// A port of 127.0.0.1 that nobody listens on.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool drop_mid_body(Connection& c) {
  c.send(head_of_206("Content-Range: bytes 20480-40959/50000\r\n", kChunk) +
         payload().substr(kChunk, 5000));
  c.drop();
  return true;
}

bool close_short(Connection& c) {
  c.send(head_of_206("Content-Range: bytes 20480-40959/50000\r\n", kChunk) +
         payload().substr(kChunk, 5000));
  c.close();
  return true;
}

TEST(TransferRetry, AsksAgainThenNamesTheCause) {
  // fault(connection, n): the n-th request for the second chunk; true when handled.
  using Fault = std::function<bool(Connection&, int)>;
  struct Case {
    const char* name;
    Fault fault;
    std::int32_t returned;
    std::string outcome;
    int second_chunk_requests;  // how often the second chunk was asked for
    std::int32_t time_limit_ms = 0;
  } const cases[] = {
      {"dropped once", [](Connection& c, int n) { return n == 1 && drop_mid_body(c); }, 1,
       "下载完毕", 2},
      {"body cut short once", [](Connection& c, int n) { return n == 1 && close_short(c); }, 1,
       "下载完毕", 2},
      {"stalled twice",
       [](Connection& c, int n) {
         if (n > 2) return false;
         c.stall(std::chrono::seconds(5));
         return true;
       },
       1, "下载完毕", 3, 300},
      {"dropped every time", [](Connection& c, int) { return drop_mid_body(c); }, 0,
       "网络连接失败：连接中断", 6},
      {"stalled every time",
       [](Connection& c, int) {
         c.stall(std::chrono::seconds(5));
         return true;
       },
       0, "数据下载超时，建议重试。", 6, 200},
      {"404 is an answer, not a fault",
       [](Connection& c, int) { return c.send_response(404, "Nothing Here", {}, "404"); }, 0,
       "Nothing Here", 1},
  };
  for (const Case& c : cases) {
    std::atomic<int> second_chunk{0};
    ScriptServer server(ScriptServer::each_request([&](Connection& conn, const HttpRequest& r) {
      if (r.header("Range") == "bytes=20480-40959" && c.fault(conn, ++second_chunk)) return;
      serve_range_of(payload(), conn, r);
    }));
    TempDir dir;
    const std::string target = dir.file("file.bin");
    RecordedDownloader d;
    d.set_max_window(1);
    if (c.time_limit_ms != 0) d.set_time_limit_ms(c.time_limit_ms);
    EXPECT_EQ(d.download(server.url("/file.bin"), target), c.returned) << c.name;
    EXPECT_EQ(d.status_text(), c.outcome) << c.name;
    EXPECT_EQ(second_chunk.load(), c.second_chunk_requests) << c.name;
    const std::size_t kept = c.returned == 1 ? payload().size() : kChunk;
    EXPECT_EQ(md5_file(target), md5_hex(payload().substr(0, kept))) << c.name;
    ASSERT_EQ(g_finish.size(), 1u) << c.name;
    EXPECT_EQ(g_finish[0].message, c.outcome) << c.name;
  }
}

TEST(TransferRetry, NobodyListening) {
  TempDir dir;
  RecordedDownloader d;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/file.bin";
  EXPECT_EQ(d.download(url, dir.file("file.bin")), 0);
  EXPECT_EQ(d.status_text(), "网络连接失败：连接被拒绝");
  EXPECT_EQ(file_size(dir.file("file.bin")), -1);  // made by this attempt, left empty: gone
  EXPECT_TRUE(g_progress.empty());
}

TEST(TransferRetry, RefusedSchemeIsNotAskedAgain) {
  TempDir dir;
  RecordedDownloader d;
  EXPECT_EQ(d.download("ftp://127.0.0.1/file.bin", dir.file("file.bin")), 0);
  EXPECT_EQ(d.status_text(), "下载地址无效：只支持 http 和 https 地址");
}

// 40 chunks in runs of several chunks; replies to runs from an even chunk are
// held back a little. The fault hits the run that holds chunk 12: what comes
// before that run stays, in whole chunks, and nothing of it or after it.
TEST(TransferRetry, FailureInsideTheWindowKeepsTheGoodPrefix) {
  const std::string big = test_payload(40 * kChunk);
  constexpr std::size_t kFaultChunk = 12;
  using Fault = std::function<void(Connection&)>;
  struct Case {
    const char* name;
    Fault fault;
    std::string outcome;
  } const cases[] = {
      {"wrong range",
       [&](Connection& c) {
         c.send_response(206, "Partial Content",
                         {"Content-Range: bytes 0-20479/" + std::to_string(big.size())},
                         big.substr(0, kChunk));
       },
       "服务器返回的数据范围不正确！"},
      {"body short of its range",
       [&](Connection& c) {
         c.send_response(
             206, "Partial Content",
             {"Content-Range: bytes " + std::to_string(kFaultChunk * kChunk) + "-" +
              std::to_string((kFaultChunk + 1) * kChunk - 1) + "/" + std::to_string(big.size())},
             big.substr(kFaultChunk * kChunk, 100));
       },
       "服务器返回的数据范围不正确！"},
      {"dropped every time", [&](Connection& c) { c.drop(); }, "网络连接失败：连接中断"},
      {"error status", [&](Connection& c) { c.send_response(500, "Broken", {}, "x"); }, "Broken"},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::vector<std::size_t> answered;  // first bytes of the replies, in sending order
    std::atomic<bool> sound{false};
    ScriptServer server(ScriptServer::each_request([&](Connection& conn, const HttpRequest& r) {
      std::size_t first = 0, last = 0;
      const bool ranged = asked_range(r, big.size(), first, last);
      if (ranged && (first / kChunk) % 2 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      if (!sound && ranged && first <= kFaultChunk * kChunk && kFaultChunk * kChunk <= last) {
        c.fault(conn);
        return;
      }
      {
        const std::lock_guard lock(mutex);
        answered.push_back(first);
      }
      serve_range_of(big, conn, r);
    }));
    TempDir dir;
    const std::string target = dir.file("big.bin");
    RecordedDownloader d;
    EXPECT_EQ(d.download(server.url("/big.bin"), target), 0) << c.name;
    EXPECT_EQ(d.status_text(), c.outcome) << c.name;
    const std::int64_t kept = file_size(target);
    EXPECT_LE(kept, static_cast<std::int64_t>(kFaultChunk * kChunk)) << c.name;
    EXPECT_EQ(kept % static_cast<std::int64_t>(kChunk), 0) << c.name;
    EXPECT_EQ(md5_file(target), md5_hex(big.substr(0, static_cast<std::size_t>(kept)))) << c.name;
    {
      // Nothing at or after the faulty run was answered before the fault.
      const std::lock_guard lock(mutex);
      for (const std::size_t first : answered) EXPECT_LE(first, kFaultChunk * kChunk) << c.name;
    }
    for (std::size_t i = 1; i < g_progress.size(); ++i) {
      EXPECT_EQ(g_progress[i].file_bytes, g_progress[i - 1].file_bytes + 20480) << c.name;
    }

    sound = true;
    EXPECT_EQ(d.download(server.url("/big.bin"), target), 1) << c.name;
    EXPECT_EQ(md5_file(target), md5_hex(big)) << c.name;
  }
}

}  // namespace
}  // namespace dorvane::testing
