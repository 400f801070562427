// Whole downloads, resumes and complete files against a real nginx.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iomanip>
#include <set>
#include <sstream>

#include "tests/download/transfer_recorder.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_certificate_authority.h"

namespace dorvane::testing {
namespace {

struct Step {
  std::int32_t percent;
  std::int64_t file_bytes;
};

TEST(TransferNginx, DownloadsResumesAndEnds) {
  const std::string payload = test_payload(50000);
  TempDir root;
  root.write_file("file.bin", payload);
  NginxServer nginx(NginxOptions(root.path()));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string url = nginx.url("/file.bin");

  struct Case {
    const char* name;
    std::string local;  // the local file before the start
    std::int32_t returned;
    std::string outcome;
    std::int32_t status;  // as the finish report has it
    std::int32_t finish_percent;
    std::vector<Step> steps;  // one per progress report
    std::string file_after;
  } const cases[] = {
      {"empty file",
       "",
       1,
       "下载完毕",
       206,
       100,
       {{40, 20480}, {81, 40960}, {100, 50000}},
       payload},
      {"resumed", payload.substr(0, 30000), 1, "下载完毕", 206, 100, {{100, 50000}}, payload},
      // nginx answers 416 with an error page: it must not reach the file.
      {"complete", payload, 1, "下载完毕", 416, 0, {{0, 50000}}, payload},
      {"longer than remote",
       payload + "tail",
       0,
       "本地文件比服务器上的文件大！",
       416,
       0,
       {{0, 50004}},
       payload + "tail"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir.file("file.bin");
    if (!c.local.empty()) {
      dir.write_file("file.bin", c.local);
      claim_as_own(target, url);
    }
    RecordedDownloader d;
    EXPECT_EQ(d.download(url, target), c.returned) << c.name;
    EXPECT_EQ(d.status_text(), c.outcome) << c.name;
    ASSERT_EQ(g_progress.size(), c.steps.size()) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(g_progress[i].target, target) << c.name;
      EXPECT_EQ(g_progress[i].total, 50000) << c.name;
      EXPECT_GE(g_progress[i].speed, 0) << c.name;
      EXPECT_EQ(g_progress[i].percent, c.steps[i].percent) << c.name << " report " << i;
      EXPECT_EQ(g_progress[i].file_bytes, c.steps[i].file_bytes) << c.name << " report " << i;
    }
    ASSERT_EQ(g_finish.size(), 1u) << c.name;
    EXPECT_EQ(g_finish[0].url, url);
    EXPECT_EQ(g_finish[0].status, c.status) << c.name;
    EXPECT_EQ(g_finish[0].message, c.outcome) << c.name;
    EXPECT_EQ(g_finish[0].percent, c.finish_percent) << c.name;
    EXPECT_EQ(md5_file(target), md5_hex(c.file_after)) << c.name;
  }
}

// One object for several transfers, as the window uses it: the counters start
// afresh each time.
TEST(TransferNginx, SameDownloaderAgainAndLargerFile) {
  const std::string payload = test_payload(1000003);
  TempDir root;
  root.write_file("big.bin", payload);
  NginxServer nginx(NginxOptions(root.path()));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  TempDir dir;
  const std::string target = dir.file("big.bin");

  RecordedDownloader d;
  ASSERT_EQ(d.download(nginx.url("/big.bin"), target, 7), 1) << d.status_text();
  ASSERT_EQ(g_progress.size(), 140u);  // 1000003 / 7168, rounded up
  for (std::size_t i = 0; i < g_progress.size(); ++i) {
    const std::int64_t expected = std::min<std::int64_t>((i + 1) * 7168, 1000003);
    ASSERT_EQ(g_progress[i].file_bytes, expected) << i;
    EXPECT_EQ(g_progress[i].percent, expected * 100 / 1000003) << i;
  }
  EXPECT_EQ(md5_file(target), md5_hex(payload));

  // Complete, its length confirmed by the server: the file is the user's now.
  EXPECT_FALSE(file_exists(dir.file(".big.bin.dorvane")));

  // Started again, the downloader cannot prove the file its own: a second copy
  // lands beside it, counted from 0, and the first stays as it is.
  EXPECT_EQ(d.start(), 1);
  EXPECT_EQ(d.status_text(), "下载完毕");
  ASSERT_EQ(g_finish.size(), 2u);
  EXPECT_EQ(g_finish[1].status, 206);
  EXPECT_EQ(g_progress[140].file_bytes, 7168);
  EXPECT_EQ(md5_file(dir.file("big (1).bin")), md5_hex(payload));
  EXPECT_EQ(md5_file(target), md5_hex(payload));

  EXPECT_EQ(d.download(nginx.url("/missing.bin"), dir.file("missing.bin")), 0);
  EXPECT_EQ(d.status_text(), "Not Found");
  EXPECT_EQ(file_size(dir.file("missing.bin")), -1);
}

}  // namespace
}  // namespace dorvane::testing

namespace dorvane::testing {
namespace {

struct LoggedRequest {
  std::string connection;
  std::string protocol;
  std::string range;
};

std::vector<LoggedRequest> logged_requests(const NginxServer& nginx) {
  std::vector<LoggedRequest> lines;
  std::istringstream log(nginx.access_log());
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    LoggedRequest r;
    std::string status;
    fields >> r.connection >> r.protocol >> status >> std::quoted(r.range);
    lines.push_back(r);
  }
  return lines;
}

// The window of ranges: multiplexed on one HTTP/2 connection over TLS, spread
// over a few HTTP/1.1 connections otherwise; either way reported chunk by chunk.
TEST(TransferNginx, WindowOverHttp2AndHttp11) {
  const std::string payload = test_payload(3 * 1024 * 1024 + 5);
  TempDir root;
  root.write_file("file.bin", payload);
  TestCertificateAuthority ca;
  ASSERT_TRUE(ca.ok()) << ca.error();
  TrustedCa trusted(ca.ca_cert());

  for (const bool http2 : {true, false}) {
    NginxOptions options(root.path());
    if (http2) options.with_tls(ca.server_cert(), ca.server_key()).with_http2();
    NginxServer nginx(options);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TempDir dir;
    RecordedDownloader d;
    ASSERT_EQ(d.download(nginx.url("/file.bin"), dir.file("file.bin")), 1) << d.status_text();
    EXPECT_EQ(md5_file(dir.file("file.bin")), md5_hex(payload));
    ASSERT_EQ(g_progress.size(), (payload.size() + 20479) / 20480);
    for (std::size_t i = 0; i < g_progress.size(); ++i) {
      ASSERT_EQ(g_progress[i].file_bytes, std::min<std::int64_t>((i + 1) * 20480, payload.size()));
    }

    const std::vector<LoggedRequest> requests = logged_requests(nginx);
    std::set<std::string> connections;
    for (const LoggedRequest& r : requests) {
      connections.insert(r.connection);
      EXPECT_EQ(r.protocol, http2 ? "HTTP/2.0" : "HTTP/1.1");
    }
    EXPECT_EQ(requests.front().range, "bytes=0-20479");
    if (http2) {
      EXPECT_EQ(connections.size(), 1u);
    } else {
      EXPECT_LE(connections.size(), 8u);
    }
  }
}

// A certificate that does not verify is named as such, and not asked again.
TEST(TransferNginx, UntrustedCertificate) {
  TempDir root;
  root.write_file("file.bin", test_payload(1000));
  TestCertificateAuthority ca;
  ASSERT_TRUE(ca.ok()) << ca.error();
  NginxServer nginx(NginxOptions(root.path()).with_tls(ca.server_cert(), ca.server_key()));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  TempDir dir;
  RecordedDownloader d;  // trusts the system's authorities only
  EXPECT_EQ(d.download(nginx.url("/file.bin"), dir.file("file.bin")), 0);
  EXPECT_EQ(d.status_text(), "安全连接失败：服务器证书无法验证");
  EXPECT_EQ(file_size(dir.file("file.bin")), -1);
}

// Sparse remote files of several GiB: a resume near the end of a 5 GiB file, and
// one across the 4 GiB mark. Nothing of that size is written for real.
TEST(TransferNginx, FilesBeyondFourGiB) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  const std::string marks = test_payload(30000);
  struct Case {
    const char* name;
    std::int64_t remote_size;
    std::int64_t local_size;
    std::int64_t marks_at;  // where the remote file holds `marks`, among its zeros
  } const cases[] = {
      {"near the end of 5 GiB", 5 * kGiB, 5 * kGiB - 70000, 5 * kGiB - 40000},
      {"across 4 GiB", 4 * kGiB + 50000, 4 * kGiB - 30000, 4 * kGiB - 10000},
  };
  for (const Case& c : cases) {
    TempDir root, dir;
    const auto sparse = [](const std::string& path, std::int64_t size, std::int64_t at,
                           const std::string& bytes) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, size), 0);
      if (!bytes.empty()) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
      }
      close(fd);
    };
    sparse(root.file("big.bin"), c.remote_size, c.marks_at, marks);
    sparse(dir.file("big.bin"), c.local_size, 0, "");
    NginxServer nginx(NginxOptions(root.path()));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    claim_as_own(dir.file("big.bin"), nginx.url("/big.bin"));
    RecordedDownloader d;
    ASSERT_EQ(d.download(nginx.url("/big.bin"), dir.file("big.bin")), 1) << c.name;
    EXPECT_EQ(file_size(dir.file("big.bin")), c.remote_size) << c.name;
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back().total, c.remote_size) << c.name;
    EXPECT_EQ(g_progress.back().percent, 100) << c.name;
    EXPECT_EQ(g_progress.front().percent, 99) << c.name;

    std::string tail(marks.size(), '\0');
    const int fd = open(dir.file("big.bin").c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, tail.data(), tail.size(), c.marks_at), ssize_t(tail.size()));
    close(fd);
    EXPECT_EQ(tail, marks) << c.name;
    const std::vector<LoggedRequest> requests = logged_requests(nginx);
    EXPECT_EQ(requests.front().range,
              "bytes=" + std::to_string(c.local_size) + "-" + std::to_string(c.local_size + 20479));
  }
}

}  // namespace
}  // namespace dorvane::testing
