// dorvane-get as a user runs it: a process in a folder of its own, with a home of its own,
// against a real nginx that serves the file and answers as a resolver.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate_authority.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 20480;

// The program writes UTF-8.
std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

std::string payload_of(std::size_t size) {
  std::mt19937 random(13);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A resolver reply for each share link ("whole", "slow", ...); the download addresses
// point back at the same nginx, which serves payload.bin (slowly with ?slow=1).
std::string resolver_config(const std::string& payload) {
  const std::string facts = "\"size\": \"" + std::to_string(payload.size()) + "\", ";
  const std::string md5 = testing::md5_hex(payload);
  const auto reply = [&](const std::string& link, const std::string& download,
                         const std::string& file_md5) {
    return "if ($arg_url = " + link + ") { return 200 '{\"name\": \"\\\\u8f7d\\\\u8377.bin\", " +
           facts + "\"download\": \"http://127.0.0.1:$server_port/" + download + "\", \"md5\": \"" +
           file_md5 + "\", \"ok\": \"1\"}'; }\n";
  };
  // A 20 KB reply goes out in one write; at 10k a second its second half waits a second.
  return "if ($arg_slow) { set $limit_rate 10k; }\n"
         "location = /baidu/ {\n"
         "  default_type application/json;\n" +
         reply("whole", "payload.bin", md5) + reply("slow", "payload.bin?slow=1", md5) +
         reply("badmd5", "payload.bin", "0123456789abcdef0123456789ABCDEF") +
         reply("gone", "gone.bin", md5) +
         "  return 200 '{\"status\": \"no such share\"}';\n"
         "}\n";
}

class DorvaneGetTest : public ::testing::Test {
 protected:
  DorvaneGetTest() { site_.write_file("payload.bin", payload_); }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };

  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + home_.path(), "XDG_DATA_HOME=" + home_.file("data")};
  }
  std::string resolver() const { return "127.0.0.1:" + std::to_string(nginx_.port()); }
  std::vector<std::string> command(std::vector<std::string> args) const {
    args.insert(args.begin(), {DORVANE_GET, "--resolver", resolver()});
    return args;
  }
  // Runs dorvane-get in the work folder against the test's resolver.
  Run run(std::vector<std::string> args) const {
    testing::ChildProcess child(command(std::move(args)), {environment(), work_.path()});
    const int status = child.wait();
    return {status, child.out(), child.err()};
  }
  // The files the work folder holds, hidden ones included.
  std::vector<std::string> work_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string payload_ = payload_of(300000);  // 14 chunks and a short one
  const std::string name_ = utf8(u8"载荷.bin");
  testing::TempDir home_;
  testing::TempDir work_;
  testing::TempDir site_;
  testing::NginxServer nginx_{
      testing::NginxOptions(site_.path()).with_extra_config(resolver_config(payload_))};
};

TEST_F(DorvaneGetTest, WholeJobPrintsTheFactsAndDownloadsAVerifiedFile) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"whole"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, utf8(u8"文件名称：") + name_ + "\n" + utf8(u8"文件尺寸：300000\n") +
                       utf8(u8"文件 MD5：") + testing::md5_hex(payload_) + "\n" +
                       utf8(u8"文件地址：") + nginx_.url("/payload.bin") + "\n");
  EXPECT_EQ(testing::read_file(work_.file(name_)), payload_);
  EXPECT_EQ(work_files(), std::vector<std::string>{name_}) << "no control file is left";

  // Standard error is a file here: plain lines, no redrawing.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_GE(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines.front(), "Saving to: ./" + name_);
  EXPECT_EQ(lines.back(), utf8(u8"下载完毕"));
  // The first report at once, then one every few seconds: a quick job shows the
  // first and the last.
  const std::vector<std::string> progress(lines.begin() + 1, lines.end() - 1);
  EXPECT_LE(progress.size(), 2u) << r.err;
  for (const std::string& line : progress) {
    EXPECT_NE(line.find("% "), std::string::npos) << line;
    EXPECT_NE(line.find(" / 293.0 KiB  "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" left")) << line;
  }
  EXPECT_TRUE(progress.back().starts_with("100%  293.0 KiB / 293.0 KiB")) << progress.back();
}

TEST_F(DorvaneGetTest, ResolveOnlyPrintsTheFactsAndWritesNothing) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  for (const char* quiet : {"", "-q"}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args = {"--resolve-only", "whole"};
    if (*quiet != '\0') args.push_back(quiet);
    const Run r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(work_files().empty());
}

TEST_F(DorvaneGetTest, EachOutcomeFamilyHasItsExitStatus) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  testing::TestCertificateAuthority ca;
  ASSERT_TRUE(ca.ok()) << ca.error();
  testing::NginxServer untrusted(
      testing::NginxOptions(site_.path()).with_tls(ca.server_cert(), ca.server_key()));
  ASSERT_TRUE(untrusted.ok()) << untrusted.error();
  fs::create_directory(work_.file("taken"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string said;  // the last line on standard error
  };
  const Case cases[] = {
      {"the resolver knows no address",
       {"nothing"},
       3,
       utf8(u8"友情提醒：下载地址不正确，请检查地址是否已经解析！")},
      {"no resolver answers",
       {"--resolver", "127.0.0.1:" + std::to_string(testing::free_loopback_port()), "whole"},
       3,
       utf8(u8"友情提醒：下载地址不正确，请检查地址是否已经解析！")},
      {"the server has no such file", {"gone"}, 5, "Not Found"},
      {"the server's certificate does not verify",
       {"--url", untrusted.url("/payload.bin"), "-o", "tls.bin"},
       4,
       utf8(u8"安全连接失败：服务器证书无法验证")},
      {"the name is a folder",
       {"--url", nginx_.url("/payload.bin"), "-o", "taken"},
       6,
       utf8(u8"目标不是普通文件")},
      {"the MD5 differs", {"badmd5"}, 7, utf8(u8"文件校验失败：MD5 与解析结果不符！")},
      {"a wrong command line",
       {"--url", nginx_.url("/payload.bin")},
       2,
       "Run with --help for more information."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + c.said + "\n") || r.err == c.said + "\n") << r.err;
  }
  // A file that fails its check is kept as it came, for the user to look at.
  EXPECT_EQ(testing::read_file(work_.file(name_)), payload_);
}

TEST_F(DorvaneGetTest, QuietSaysOnlyAFailure) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run failed = run({"-q", "gone"});
  EXPECT_EQ(failed.status, 5);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Not Found\n");
  const Run done = run({"-q", "whole"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out + done.err, "");
}

// Stopped half-way, the file holds a prefix of the remote file; the next run
// resumes after it and ends with the whole, verified file.
TEST_F(DorvaneGetTest, ATransferStoppedHalfWayIsResumed) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  struct Case {
    int signal_number;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {SIGINT, 130, utf8(u8"用户中止了下载")},
      {SIGTERM, 143, utf8(u8"用户中止了下载")},
      {SIGKILL, 128 + SIGKILL, ""},
  };
  const std::string file = work_.file(name_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    std::remove(file.c_str());
    testing::ChildProcess child(command({"slow"}), {environment(), work_.path()});
    for (int i = 0; i < 1000 && testing::file_size(file) < static_cast<std::int64_t>(kChunk); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.send(c.signal_number);
    EXPECT_EQ(child.wait(), c.status) << child.err();
    const std::string partial = testing::read_file(file);
    ASSERT_GE(partial.size(), kChunk);
    ASSERT_LT(partial.size(), payload_.size()) << "stopped half-way";
    EXPECT_TRUE(payload_.starts_with(partial));
    if (!c.said.empty()) {
      EXPECT_TRUE(child.err().ends_with(c.said + "\n")) << child.err();
      EXPECT_EQ(partial.size() % kChunk, 0u) << "whole chunks only";
    }
    EXPECT_TRUE(testing::file_exists(work_.file("." + name_ + ".dorvane")));

    const std::size_t logged = nginx_.access_log().size();
    const Run again = run({"whole"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testing::read_file(file), payload_);
    const std::string requests = nginx_.access_log().substr(logged);
    EXPECT_NE(requests.find("\"bytes=" + std::to_string(partial.size()) + "-"), std::string::npos)
        << "resumed after the partial file\n"
        << requests;
    EXPECT_EQ(requests.find("\"bytes=0-"), std::string::npos) << requests;
  }
}

TEST_F(DorvaneGetTest, DirectoryIsALinuxPathOrAWindowsPathOfTheDownloadFolder) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  struct Case {
    const char* name;
    std::string dir;        // the -d argument
    std::string user_dirs;  // ~/.config/user-dirs.dirs, if any
    std::string folder;     // where the file lands
  };
  const Case cases[] = {
      {"a Linux path, its missing parents made", work_.file("a/b"), "", work_.file("a/b")},
      {"D: is ~/Downloads", "D:\\tessory", "", home_.file("Downloads/tessory")},
      {"D: is where user-dirs.dirs says", "D:\\tessory\\",
       "XDG_DOWNLOAD_DIR=\"$HOME/" + utf8(u8"下载") + "\"\n", home_.file(utf8(u8"下载/tessory"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.user_dirs.empty()) home_.write_file(".config/user-dirs.dirs", c.user_dirs);
    const Run r = run({"-d", c.dir, "whole"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::read_file(c.folder + "/" + name_), payload_) << r.err;
    EXPECT_TRUE(r.err.starts_with("Saving to: " + c.folder + "/" + name_ + "\n")) << r.err;
  }
}

TEST_F(DorvaneGetTest, UrlDownloadsAnAddressWithoutResolving) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"--url", nginx_.url("/payload.bin"), "-o", "direct.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testing::read_file(work_.file("direct.bin")), payload_);
  EXPECT_EQ(nginx_.access_log().find("/baidu/"), std::string::npos);
}

// -v traces the transfer on standard error: its states and every request with
// its range, connection group, status, bytes and time.
TEST_F(DorvaneGetTest, VerboseTracesStatesAndRequests) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"-v", "--url", nginx_.url("/payload.bin"), "-o", "traced.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(work_.file("traced.bin")), payload_);
  for (const char* part :
       {"Choosing -> Opening", "Opening -> Probing", "Probing -> Requesting", "> [",
        "r1 GET bytes=0-20479 (group 0)", "< [", "r1 206 Partial Content, 20480 bytes in ",
        "r1 Sent -> Received", "r1 Received -> Judged", "Ending -> Done"}) {
    EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
  }
  // Without it, nothing of the kind.
  const Run quiet = run({"--url", nginx_.url("/payload.bin"), "-o", "plain.bin"});
  EXPECT_EQ(quiet.err.find("GET bytes="), std::string::npos) << quiet.err;
}

// The command the README shows, against the demo resolver of scripts/run.
TEST(DorvaneGetDemoTest, WholeJobAgainstTheDemoResolver) {
  if (!testing::have_program("nginx") || !testing::have_program("openssl")) {
    GTEST_SKIP() << "nginx or openssl is not installed";
  }
  const std::string script = std::string(DORVANE_SOURCE_DIR) + "/scripts/demo-resolver";
  testing::TempDir demo, home, work;
  const std::string address = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  const auto started = testing::run_command({script, "start", address, demo.path()});
  ASSERT_EQ(started.exit_code, 0) << started.output;
  testing::ChildProcess child(
      {DORVANE_GET, "--resolver", address, "https://pan.example.com/s/1a2B3c4D5e6F7g8H"},
      {{"PATH=/usr/bin:/bin", "HOME=" + home.path()}, work.path()});
  const int status = child.wait();
  testing::run_command({script, "stop", demo.path()});
  EXPECT_EQ(status, 0) << child.err();
  const std::string file = work.file(utf8(u8"Dorvane演示.bin"));
  EXPECT_EQ(testing::file_size(file), 8388608);
  EXPECT_NE(child.out().find(utf8(u8"文件 MD5：") + testing::md5_file(file) + "\n"),
            std::string::npos)
      << child.out();
  EXPECT_TRUE(child.err().ends_with(utf8(u8"下载完毕\n"))) << child.err();
  for (int i = 0; i < 100 && testing::file_exists(demo.file("nginx.pid")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace
}  // namespace dorvane
