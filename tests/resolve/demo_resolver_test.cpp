// scripts/demo-resolver, run as scripts/run runs it: a fresh folder every time.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/md5.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

using testing::run_command;

// Takes the value after the literal `"key": "` up to the next quote, with no JSON escape handling;
// an absent key gives "", and a missing closing quote makes find return npos, so the rest of the
// reply is taken.
std::string field(const std::string& reply, const std::string& key) {
  const std::string marker = "\"" + key + "\": \"";
  const std::size_t start = reply.find(marker);
  if (start == std::string::npos) return {};
  const std::size_t begin = start + marker.size();
  return reply.substr(begin, reply.find('"', begin) - begin);
}

// size and md5 are what the resolver reported; served_md5 is computed from the file actually
// downloaded, so the two can be compared.
struct DemoRun {
  std::string size;
  std::string md5;
  std::string served_md5;  // of the bytes that came over HTTP
};

// Starts the script on a free loopback port in a fresh folder, asks the resolver for a share,
// downloads the address it names and checks the file size against the reported size. If start
// fails it returns with every field empty.
DemoRun run_demo() {
  const std::string script = std::string(DORVANE_SOURCE_DIR) + "/scripts/demo-resolver";
  testing::TempDir dir;
  testing::TempDir downloads;
  const std::string address = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  DemoRun run;
  const auto started = run_command({script, "start", address, dir.path()});
  EXPECT_EQ(started.exit_code, 0) << started.output;
  if (started.exit_code != 0) return run;
  const auto reply = run_command({"curl", "-sS", "http://" + address + "/baidu/?url=x"});
  EXPECT_EQ(reply.exit_code, 0) << reply.output;
  run.size = field(reply.output, "size");
  run.md5 = field(reply.output, "md5");
  const std::string file = downloads.file("demo.bin");
  // The download address is taken from the reply, so this also checks that the resolver points at
  // a working server.
  const auto fetched = run_command({"curl", "-sS", "-o", file, field(reply.output, "download")});
  EXPECT_EQ(fetched.exit_code, 0) << fetched.output;
  run.served_md5 = testing::md5_file(file);
  EXPECT_EQ(std::to_string(testing::file_size(file)), run.size);
  run_command({script, "stop", dir.path()});
  // nginx removes its pid file when it has ended; the folder goes after that.
  for (int i = 0; i < 100 && testing::file_exists(dir.file("nginx.pid")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return run;
}

// Two runs, each in a new folder, must report and serve identical bytes, so the demo file cannot
// depend on the run.
TEST(DemoResolverTest, ServesTheSameFileOnEveryRunAndTellsItsMd5) {
  if (!testing::have_program("nginx") || !testing::have_program("curl") ||
      !testing::have_program("openssl")) {
    GTEST_SKIP() << "nginx, curl or openssl is not installed";
  }
  const DemoRun first = run_demo();
  const DemoRun second = run_demo();
  // 8388608 is 8 × 1024 × 1024 bytes, 8 MiB; an md5 written in hex is 32 characters.
  EXPECT_EQ(first.size, "8388608");
  EXPECT_EQ(first.md5.size(), 32u) << first.md5;
  EXPECT_EQ(first.md5, first.served_md5);
  EXPECT_EQ(second.md5, first.md5);
  EXPECT_EQ(second.served_md5, first.served_md5);
  EXPECT_EQ(second.size, first.size);
}

}  // namespace
}  // namespace dorvane
