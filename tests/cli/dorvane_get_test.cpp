// dorvane-get as a user runs it: a process in a folder of its own, with a home of its own,
// against a real nginx that serves the file and answers as a resolver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate_authority.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::lines_of;
using testing::payload_of;
using testing::utf8;

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 20480;

// The longest name a Linux file system takes.
const std::string kLongName = std::string(251, 'n') + ".bin";

// The length a control file records for its target, or -1.
std::int64_t recorded_length(const std::string& control) {
  if (control.empty()) return -1;
  const std::string bytes = testing::read_file(control);
  const std::size_t at = bytes.find("\nlength=");
  return at == std::string::npos ? -1 : std::stoll(bytes.substr(at + 8));
}

// The one control file in `folder`, or "".
std::string hidden_file(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".dorvane")) return entry.path().string();
  }
  return "";
}

// A resolver reply for each share link ("whole", "slow", ...); the download addresses
// point back at the same nginx, which serves payload.bin (slowly with ?slow=1).
std::string resolver_config(const std::string& payload) {
  const std::string facts = "\"size\": \"" + std::to_string(payload.size()) + "\", ";
  const std::string md5 = testing::md5_hex(payload);
  const auto reply = [&](const std::string& link, const std::string& download,
                         const std::string& file_md5,
                         const std::string& name = "\\\\u8f7d\\\\u8377.bin") {
    return "if ($arg_url = " + link + ") { return 200 '{\"name\": \"" + name + "\", " + facts +
           "\"download\": \"http://127.0.0.1:$server_port/" + download + "\", \"md5\": \"" +
           file_md5 + "\", \"ok\": \"1\"}'; }\n";
  };
  // A 20 KB reply goes out in one write; at 10k a second its second half waits a second.
  return "if ($arg_slow) { set $limit_rate 10k; }\n"
         "location = /baidu/ {\n"
         "  default_type application/json;\n" +
         reply("whole", "payload.bin", md5) + reply("slow", "payload.bin?slow=1", md5) +
         reply("badmd5", "payload.bin", "0123456789abcdef0123456789ABCDEF") +
         reply("gone", "gone.bin", md5) + reply("hidden", "payload.bin", md5, ".bash_profile") +
         reply("long", "payload.bin", md5, kLongName) +
         reply("longslow", "payload.bin?slow=1", md5, kLongName) +
         reply("sharp", "payload.bin", md5, "\\\\u00dfe-\\\\u8f7d.bin") +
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
  // Runs dorvane-get in the work folder against the test's resolver, with `more`
  // in its environment; a run beyond `timeout` is killed (status -1).
  Run run(std::vector<std::string> args, const std::vector<std::string>& more = {},
          std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::vector<std::string> env = environment();
    env.insert(env.end(), more.begin(), more.end());
    testing::ChildProcess child(command(std::move(args)), {env, work_.path()});
    const int status = child.wait(timeout);
    return {status, child.out(), child.err()};
  }
  struct Killed {
    std::string control;  // the control file left behind
    std::string err;
  };
  // Runs dorvane-get with `args` and kills it (SIGKILL: nothing is cleaned up)
  // once the control file in `folder` of the work folder records a chunk.
  Killed kill_after_a_record(const std::vector<std::string>& args,
                             const std::string& folder) const {
    testing::ChildProcess child(command(args), {environment(), work_.path()});
    // The control file's name is shortened when the name is long: look for it.
    std::string control;
    for (int i = 0; i < 1000 && recorded_length(control) < static_cast<std::int64_t>(kChunk); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      control = hidden_file(work_.file(folder));
    }
    child.send(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    return {control, child.err()};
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
       utf8(u8"解析失败：解析服务器的回复中没有下载地址")},
      {"no resolver answers",
       {"--resolver", "127.0.0.1:" + std::to_string(testing::free_loopback_port()), "whole"},
       3,
       utf8(u8"解析失败：解析服务器拒绝连接")},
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
    // A kill leaves the control file as last recorded (at most a second behind):
    // wait until it records a chunk.
    const std::string control = work_.file("." + name_ + ".dorvane");
    for (int i = 0; i < 1000 && recorded_length(control) < static_cast<std::int64_t>(kChunk); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.send(c.signal_number);
    EXPECT_EQ(child.wait(), c.status) << child.err();
    const std::string partial = testing::read_file(file).substr(0, recorded_length(control));
    ASSERT_GE(partial.size(), kChunk);
    ASSERT_LT(partial.size(), payload_.size()) << "stopped half-way";
    EXPECT_TRUE(payload_.starts_with(partial));
    if (!c.said.empty()) {
      EXPECT_TRUE(child.err().ends_with(c.said + "\n")) << child.err();
      EXPECT_EQ(partial.size() % kChunk, 0u) << "whole chunks only";
    }
    EXPECT_TRUE(testing::file_exists(control));

    const std::size_t logged = nginx_.access_log().size();
    const Run again = run({"whole"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testing::read_file(file), payload_);
    EXPECT_NE(again.err.find("\nresuming at " + std::to_string(partial.size()) + " bytes\n"),
              std::string::npos)
        << again.err;
    const std::string requests = nginx_.access_log().substr(logged);
    EXPECT_NE(requests.find("\"bytes=" + std::to_string(partial.size()) + "-"), std::string::npos)
        << "resumed after the partial file\n"
        << requests;
    EXPECT_EQ(requests.find("\"bytes=0-"), std::string::npos) << requests;
  }
}

// Killed half-way (nothing is cleaned up), the next run resumes where the control
// file says, for a name of the file system's full length, in a folder whose
// name ends in "€" (one byte in code page 936, three in UTF-8), and in a folder
// and under a name beyond code page 936, the user's own.
TEST_F(DorvaneGetTest, KilledHalfWayResumesForEveryNameAndFolder) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  struct Case {
    const char* title;
    std::string slow_link, link;
    std::string dir;  // -d, or none
    std::string folder, name;
    std::string shown;   // the folder as "Saving to:" shows it
    std::string output;  // -o, or none
  };
  const Case cases[] = {
      {"a name of 255 bytes", "longslow", "long", "", "", kLongName, "./", ""},
      {"a folder ending in €", "slow", "whole", utf8(u8"x€"), utf8(u8"x€/"), name_, utf8(u8"x€/"),
       ""},
      {"a Windows folder ending in €", "slow", "whole", utf8(u8"y€\\"), utf8(u8"y€/"), name_,
       utf8(u8"y€/"), ""},
      {"a folder and name beyond code page 936", "slow", "whole", utf8(u8"Straße/naïve-😀"),
       utf8(u8"Straße/naïve-😀/"), utf8(u8"ß-😀.bin"), utf8(u8"Straße/naïve-😀/"), utf8(u8"ß-😀.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string file = work_.file(c.folder + c.name);
    std::vector<std::string> args = {c.slow_link};
    if (!c.dir.empty()) args = {"-d", c.dir, c.slow_link};
    if (!c.output.empty()) args.insert(args.begin(), {"-o", c.output});
    const auto [control, err] = kill_after_a_record(args, c.folder);
    EXPECT_TRUE(control.ends_with(".dorvane")) << control;
    // Beside the target, named after it.
    EXPECT_EQ(fs::path(control).parent_path().string() + "/", work_.file(c.folder));
    if (c.name.size() < 200) {
      EXPECT_EQ(fs::path(control).filename().string(), "." + c.name + ".dorvane");
    }
    EXPECT_LE(fs::path(control).filename().string().size(), 255u);
    const std::int64_t recorded = recorded_length(control);
    ASSERT_GE(recorded, static_cast<std::int64_t>(kChunk)) << err;
    ASSERT_LT(recorded, static_cast<std::int64_t>(payload_.size()));
    EXPECT_TRUE(err.starts_with("Saving to: " + c.shown + c.name + "\n")) << err;

    const std::size_t logged = nginx_.access_log().size();
    args.back() = c.link;
    const Run again = run(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.err.starts_with("Saving to: " + c.shown + c.name + "\n")) << again.err;
    EXPECT_EQ(testing::read_file(file), payload_);
    EXPECT_FALSE(testing::file_exists(control));
    const std::string requests = nginx_.access_log().substr(logged);
    EXPECT_NE(requests.find("\"bytes=" + std::to_string(recorded) + "-"), std::string::npos)
        << requests;
    EXPECT_EQ(requests.find("\"bytes=0-"), std::string::npos) << requests;
  }
}

// The resolver's name passes through the program's code page 936 texts: a
// character the code page lacks ("ß") is a "?" there, and the user is told so;
// the four facts on standard output stay four lines.
TEST_F(DorvaneGetTest, AResolvedNameBeyondTheCodePageIsReported) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"sharp"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  EXPECT_EQ(out[0], utf8(u8"文件名称：?e-载.bin"));
  EXPECT_NE(r.err.find(utf8(u8"注意：文件名称含有代码页 936 无法表示的字符，这些字符已换成“?”")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing::read_file(work_.file(utf8(u8"?e-载.bin"))), payload_);

  // A plain name says nothing of the kind.
  const Run plain = run({"whole"});
  EXPECT_EQ(plain.err.find(utf8(u8"注意：")), std::string::npos) << plain.err;
}

// A control file proves only the very file this program left: beside anything
// else the user's file stays byte for byte and the download goes to a new name.
TEST_F(DorvaneGetTest, AControlFileThatProvesNothingLeavesTheFileByteForByte) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const std::string file = work_.file(name_);
  const std::string control = work_.file("." + name_ + ".dorvane");
  const auto write_at = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto copy = [&](const std::string& from, const std::string& to) {
    write_at(to, testing::read_file(from));
  };
  struct Case {
    const char* title;
    std::function<void()> setup;
  };
  const Case cases[] = {
      {"a record as an older version wrote it, right size and MD5, planted beside the user's file",
       [&] {
         write_at(file, std::string(150000, 'u'));
         write_at(control, "dorvane-control 1\nhost=" + resolver() +
                               "\npath=/other.bin\nsize=" + std::to_string(payload_.size()) +
                               "\nmd5=" + testing::md5_hex(payload_) + "\n");
       }},
      {"our partial copied here with its folder",
       [&] {
         const Killed killed = kill_after_a_record({"-d", "orig", "slow"}, "orig");
         copy(work_.file("orig/" + name_), file);
         copy(killed.control, control);
         fs::remove_all(work_.file("orig"));
       }},
      {"our partial, its last chunk changed by someone since",
       [&] {
         kill_after_a_record({"slow"}, "");
         std::string bytes = testing::read_file(file);
         const std::int64_t recorded = recorded_length(control);
         ASSERT_GT(recorded, 0);
         bytes[recorded - 1] ^= 1;
         std::fstream(file, std::ios::binary | std::ios::in | std::ios::out)
             .write(bytes.data(), recorded);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove_all(entry.path());
    c.setup();
    const std::string before = testing::read_file(file);
    ASSERT_FALSE(before.empty());
    const Run r = run({"whole"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing::read_file(file) == before) << "the file under the name is untouched";
    EXPECT_EQ(testing::read_file(work_.file(utf8(u8"载荷 (1).bin"))), payload_);
    EXPECT_NE(r.err.find("Saving to: ./" + utf8(u8"载荷 (1).bin")), std::string::npos) << r.err;
  }
}

// Names a user's shell or this program would read as its own never come from a resolver.
TEST_F(DorvaneGetTest, AHiddenNameFromTheResolverLandsVisible) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"hidden"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(work_.file("_bash_profile")), payload_);
  EXPECT_EQ(work_files(), std::vector<std::string>{"_bash_profile"});
}

TEST_F(DorvaneGetTest, AControlFileNameIsNoOutputName) {
  for (const char* name : {"a.dorvane", ".a.bin.dorvane", "A.DORVANE"}) {
    const Run r = run({"--url", nginx_.url("/payload.bin"), "-o", name});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("must not end in .dorvane"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(work_files().empty());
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
    EXPECT_EQ(r.err.find("resuming"), std::string::npos) << "a fresh start says nothing of it";
  }
}

// A failed resolve says why, as its last line on standard error, and exits 3; the
// four labelled lines stay on standard output, bare.
TEST_F(DorvaneGetTest, AFailedResolveNamesItsCause) {
  using testing::Connection;
  using testing::HttpRequest;
  using testing::ScriptServer;
  struct Case {
    const char* name;
    ScriptServer::Responder serve;
    std::string said;
  };
  const Case cases[] = {
      {"an error status",
       [](Connection& c, const HttpRequest&) {
         c.send_response(500, "Internal Server Error", {}, "<h1>oops</h1>");
       },
       utf8(u8"解析失败：解析服务器回复 500 Internal Server Error")},
      {"a reply without fields",
       [](Connection& c, const HttpRequest&) { c.send_response(200, "OK", {}, "{}"); },
       utf8(u8"解析失败：解析服务器的回复中没有下载地址")},
      {"a silent resolver",
       [](Connection& c, const HttpRequest&) { c.stall(std::chrono::seconds(20)); },
       utf8(u8"解析失败：服务器 2 秒内没有答完")},
      {"a byte every 2 s",
       [](Connection& c, const HttpRequest&) {
         if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
         for (int i = 0; i < 10 && c.send("x"); ++i)
           std::this_thread::sleep_for(std::chrono::seconds(2));
       },
       utf8(u8"解析失败：服务器 2 秒内没有答完")},
      {"an over-long reply head",
       [](Connection& c, const HttpRequest&) {
         c.send("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(200 * 1024, 'x') +
                "\r\nContent-Length: 0\r\n\r\n");
       },
       utf8(u8"解析失败：服务器回复过大")},
  };
  const std::string bare = utf8(u8"文件名称：\n文件尺寸：\n文件 MD5：\n文件地址：\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer resolver(ScriptServer::each_request(c.serve));
    const std::string host = "127.0.0.1:" + std::to_string(resolver.port());
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args = {"--resolver", host, "l"};
      if (quiet) args.insert(args.begin(), "-q");
      const Run r = run(args, {"DORVANE_TEST_RESOLVE_SECONDS=2"});
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_EQ(r.out, quiet ? "" : bare);
      EXPECT_EQ(r.err, c.said + "\n");
    }
  }
  EXPECT_TRUE(work_files().empty());
}

// The user's user-dirs.dirs as a FIFO, or naming a folder outside the home: the
// download folder is ~/Downloads, and the program never waits.
TEST_F(DorvaneGetTest, AStrangeUserDirsFileLeavesDownloadsInTheDownloadsFolder) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const std::string file = home_.file(".config/user-dirs.dirs");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"a folder outside the home",
       [&] { home_.write_file(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/../../x\"\n"); }},
      {"a zero byte",
       [&] {
         static constexpr char kText[] = "XDG_DOWNLOAD_DIR=\"$HOME/dl\0/../../x\"\n";
         home_.write_file(".config/user-dirs.dirs", std::string(kText, sizeof kText - 1));
       }},
  };
  fs::create_directories(home_.file(".config"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    fs::remove_all(home_.file("Downloads"));
    c.make();
    const Run r = run({"-d", "D:\\tessory", "whole"}, {}, std::chrono::seconds(20));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::read_file(home_.file("Downloads/tessory/" + name_)), payload_);
  }
}

TEST_F(DorvaneGetTest, UrlDownloadsAnAddressWithoutResolving) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({"--url", nginx_.url("/payload.bin"), "-o", "direct.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testing::read_file(work_.file("direct.bin")), payload_);
  // Complete, the length confirmed by the server, and no MD5 to check: the
  // control file goes all the same.
  EXPECT_EQ(work_files(), std::vector<std::string>{"direct.bin"});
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
