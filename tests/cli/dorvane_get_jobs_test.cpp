// dorvane-get with several jobs, as a user runs it: a list of share links and
// direct addresses against a real nginx that serves the files and answers as a
// resolver; -j at a time, one summary, and Ctrl-C with every job kept for the
// next run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::lines_of;
using testing::payload_of;
using testing::utf8;

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 20480;

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

std::int64_t recorded_length(const std::string& control) {
  if (!fs::exists(control)) return -1;
  const std::string bytes = testing::read_file(control);
  const std::size_t at = bytes.find("\nlength=");
  return at == std::string::npos ? -1 : std::stoll(bytes.substr(at + 8));
}

// A share link the resolver below knows.
std::string share_link(int n) {
  return "https://pan.example.com/s/share" + std::to_string(n);
}

class DorvaneGetJobsTest : public ::testing::Test {
 protected:
  static constexpr int kShares = 4;
  static constexpr int kAddresses = 5;

  DorvaneGetJobsTest() {
    for (int i = 0; i < kShares + kAddresses; ++i) site_.write_file(file_on_site(i), payloads_[i]);
  }
  static std::vector<std::string> payloads() {
    std::vector<std::string> all;
    for (int i = 0; i < kShares + kAddresses; ++i)
      all.push_back(payload_of(50000 + 7000 * i, 100 + i));
    return all;
  }
  // Share jobs 0..3 are served as sN.bin and saved as 共享N.bin; addresses as dN.bin
  // (one with a blank, sent as %20).
  static std::string file_on_site(int i) {
    if (i < kShares) return "s" + std::to_string(i) + ".bin";
    return i == kShares ? "d 4.bin" : "d" + std::to_string(i) + ".bin";
  }
  static std::string saved_name(int i) {
    if (i < kShares) return utf8(u8"共享") + std::to_string(i) + ".bin";
    return file_on_site(i);
  }
  std::string resolver_config() const {
    std::string config =
        "if ($arg_slow) { set $limit_rate 10k; }\n"
        "location = /baidu/ {\n"
        "  default_type application/json;\n";
    for (int i = 0; i < kShares; ++i) {
      // The name 共享N.bin as the resolver escapes it.
      config += "  if ($arg_url = " + share_link(i) + ") { return 200 '{\"name\": \"" +
                "\\\\u5171\\\\u4eab" + std::to_string(i) + ".bin\", \"size\": \"" +
                std::to_string(payloads_[i].size()) +
                "\", \"download\": \"http://127.0.0.1:$server_port/s" + std::to_string(i) +
                ".bin\", \"md5\": \"" + testing::md5_hex(payloads_[i]) + "\", \"ok\": \"1\"}'; }\n";
    }
    return config + "  return 200 '{\"status\": \"no such share\"}';\n}\n";
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  std::vector<std::string> command(std::vector<std::string> args) const {
    args.insert(args.begin(), DORVANE_GET);
    return args;
  }
  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + home_.path(), "XDG_DATA_HOME=" + home_.file("data")};
  }
  Run run(std::vector<std::string> args) const {
    testing::ChildProcess child(command(std::move(args)), {environment(), work_.path()});
    const int status = child.wait(std::chrono::seconds(60));
    return {status, child.out(), child.err()};
  }

  const std::vector<std::string> payloads_ = payloads();  // before the resolver's replies
  testing::TempDir home_;
  testing::TempDir work_;
  testing::TempDir site_;
  testing::NginxServer nginx_{
      testing::NginxOptions(site_.path()).with_extra_config(resolver_config())};
};

TEST_F(DorvaneGetJobsTest, TenLinksThreeAtATimeOneSummaryAndTheFirstFailuresStatus) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const std::string base = nginx_.url("/");
  std::string list = "# ten links\n";
  std::vector<std::string> links;
  for (int i = 0; i < kShares + kAddresses; ++i) {
    links.push_back(i < kShares
                        ? share_link(i)
                        : base + (i == kShares ? std::string("d%204.bin") : file_on_site(i)));
  }
  // The failing one, fourth in the list: the server has no such file.
  links.insert(links.begin() + 3, base + "missing.bin");
  for (const std::string& link : links) list += link + "\n";
  const std::string list_file = home_.write_file("list.txt", list);

  const Run r =
      run({"--resolver", "127.0.0.1:" + std::to_string(nginx_.port()), "-j", "3", "-i", list_file});
  const int status = r.status;
  const std::string& err = r.err;
  EXPECT_EQ(status, 5) << "the failed job's family: the server\n" << err;
  for (int i = 0; i < kShares + kAddresses; ++i) {
    SCOPED_TRACE(saved_name(i));
    EXPECT_EQ(testing::read_file(work_.file(saved_name(i))), payloads_[i]);
  }
  EXPECT_FALSE(fs::exists(work_.file("missing.bin")));

  // The summary: a header, then one line per job in list order.
  const std::vector<std::string> lines = lines_of(err);
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].starts_with("Summary: ")) ++at;
  ASSERT_LT(at, lines.size()) << err;
  EXPECT_EQ(lines[at], "Summary: 9 of 10 complete");
  ASSERT_EQ(lines.size(), at + 1 + 10) << err;
  std::vector<std::string> names;
  for (int i = 0; i < kShares + kAddresses; ++i) names.push_back(saved_name(i));
  names.insert(names.begin() + 3, "missing.bin");
  for (std::size_t j = 0; j < names.size(); ++j) {
    SCOPED_TRACE(names[j]);
    const std::string& line = lines[at + 1 + j];
    if (j == 3) {
      EXPECT_TRUE(line.starts_with("missing.bin  ")) << line;
      EXPECT_NE(line.find("Not Found"), std::string::npos) << line;
      continue;
    }
    const int i = static_cast<int>(j < 3 ? j : j - 1);
    EXPECT_TRUE(line.starts_with(names[j] + utf8(u8"  下载完毕  "))) << line;
    const std::string size = std::to_string((payloads_[i].size() * 10 / 1024) / 10) + ".";
    EXPECT_NE(line.find("  " + size), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("/s")) << line;
  }
  // Each job was said where it saves; standard error is no terminal: no cursor moves.
  for (const std::string& name : names) {
    EXPECT_TRUE(has_line_starting(lines, "Saving to: ./" + name) || name == "missing.bin") << err;
  }
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;

  // Three jobs at once, never more: a job runs from the line that says where it
  // saves to the line that says how it ended.
  std::size_t now = 0, most = 0;
  for (std::size_t j = 0; j < at; ++j) {
    if (lines[j].starts_with("Saving to: ")) most = std::max(most, ++now);
    for (const std::string& name : names) {
      if (lines[j].starts_with(name + ": ") && lines[j].find("%  ") == std::string::npos) --now;
    }
  }
  EXPECT_EQ(most, 3u) << err;

  // Every job shares the one budget of connections to the server: the range
  // requests of all ten came over at most eight connections together.
  std::set<std::string> connections;
  for (const std::string& line : lines_of(nginx_.access_log())) {
    if (line.find("\"bytes=") != std::string::npos)
      connections.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_GE(connections.size(), 1u);
  EXPECT_LE(connections.size(), 8u) << nginx_.access_log();
}

TEST_F(DorvaneGetJobsTest, CtrlCStopsEveryRunningJobAndTheNextRunResumesThemAll) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  // Files large enough to be half-way when stopped at 10 KB/s a request.
  std::vector<std::string> slow, fast, big;
  for (int k = 0; k < 3; ++k) {
    const std::string name = "big" + std::to_string(k) + ".bin";
    big.push_back(payload_of(400000, 200 + k));
    site_.write_file(name, big.back());
    slow.push_back(nginx_.url("/" + name) + "?slow=1");
    fast.push_back(nginx_.url("/" + name));
  }
  std::vector<std::string> args = {DORVANE_GET, "-j", "3"};
  args.insert(args.end(), slow.begin(), slow.end());
  testing::ChildProcess child(args, {environment(), work_.path()});
  // All three run: wait until each records a chunk.
  auto name = [](int k) { return "big" + std::to_string(k) + ".bin"; };
  auto recorded = [&](int k) { return recorded_length(work_.file("." + name(k) + ".dorvane")); };
  for (int tries = 0; tries < 1000; ++tries) {
    bool all = true;
    for (int k = 0; k < 3; ++k) all = all && recorded(k) >= std::int64_t(kChunk);
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.send(SIGINT);
  EXPECT_EQ(child.wait(), 130) << child.err();
  const std::string err = child.err();
  EXPECT_NE(err.find("Summary: 0 of 3 complete"), std::string::npos) << err;
  std::vector<std::int64_t> kept;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(name(k));
    const std::int64_t length = recorded(k);
    ASSERT_GE(length, std::int64_t(kChunk)) << err;
    ASSERT_LT(length, std::int64_t(big[k].size())) << "stopped half-way";
    const std::string partial = testing::read_file(work_.file(name(k)));
    EXPECT_TRUE(big[k].starts_with(partial.substr(0, length)));
    EXPECT_NE(err.find(name(k) + utf8(u8"  用户中止了下载  ")), std::string::npos) << err;
    kept.push_back(length);
  }

  // The same files at full speed: each resumes where it stopped.
  std::vector<std::string> again = {DORVANE_GET, "-j", "3"};
  again.insert(again.end(), fast.begin(), fast.end());
  testing::ChildProcess rerun(again, {environment(), work_.path()});
  EXPECT_EQ(rerun.wait(), 0) << rerun.err();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(name(k));
    EXPECT_EQ(testing::read_file(work_.file(name(k))), big[k]);
    EXPECT_NE(rerun.err().find(name(k) + ": resuming at " + std::to_string(kept[k]) + " bytes\n"),
              std::string::npos)
        << rerun.err();
    EXPECT_FALSE(fs::exists(work_.file("." + name(k) + ".dorvane")));
  }
  EXPECT_NE(rerun.err().find("Summary: 3 of 3 complete"), std::string::npos) << rerun.err();
}

// Two jobs of one name never write one file at once: the second waits for the
// first, then goes beside it.
TEST_F(DorvaneGetJobsTest, TheSameAddressTwiceLeavesTwoWholeFiles) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const std::string link = nginx_.url("/" + file_on_site(kShares + 1));
  const Run r = run({"-j", "2", link, link});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(work_.file("d5.bin")), payloads_[kShares + 1]);
  EXPECT_EQ(testing::read_file(work_.file("d5 (1).bin")), payloads_[kShares + 1]);
  EXPECT_NE(r.err.find("Summary: 2 of 2 complete"), std::string::npos) << r.err;
}

// A name code page 936 cannot write fails its own job, not the run.
TEST_F(DorvaneGetJobsTest, ANameTheCodePageCannotWriteFailsItsJobAlone) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  const Run r = run({nginx_.url("/%F0%9F%98%80.bin"), nginx_.url("/" + file_on_site(kShares + 1))});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(testing::read_file(work_.file("d5.bin")), payloads_[kShares + 1]);
  EXPECT_NE(r.err.find("Summary: 1 of 2 complete\n" + utf8(u8"\U0001F600") +
                       ".bin  a name code page 936 cannot write  --"),
            std::string::npos)
      << r.err;
}

TEST_F(DorvaneGetJobsTest, WrongCommandLinesOfSeveralJobsAreRefused) {
  const std::string list = home_.write_file("bad.txt", "http://a.example/x.bin\nftp://b/y\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"-o", "x.bin", "http://a.example/1", "http://a.example/2"}, "-o names one file"},
      {{"-i", list}, list + ":2: not an http or https address"},
      {{"-i", home_.file("none.txt")}, "none.txt: No such file or directory"},
      {{"-j", "17", "http://a.example/1", "http://a.example/2"}, "-j"},
      {{"http://a.example/1", "nothing"}, "nothing: not an http or https address"},
      {{"-i", "-"}, "no link to download"},  // standard input is empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const Run r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace dorvane
