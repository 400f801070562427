// A child process with its own environment and working folder, whose standard
// output and standard error are kept apart (in files of a TempDir), and which a
// test may signal while it runs.
//
//   ChildProcess child({program, "--flag"}, {.environment = {"HOME=/tmp/x"}, .directory = dir});
//   child.send(SIGINT);
//   EXPECT_EQ(child.wait(), 130) << child.err();
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>  // std::chrono, without <chrono>'s literals (see process.h)
#include <vector>

#include "tests/support/temp_dir.h"

namespace dorvane::testing {

struct ChildOptions {
  std::vector<std::string> environment;  // the child's whole environment ("NAME=value")
  std::string directory;                 // its working folder; empty: the test's own
};

class ChildProcess {
 public:
  // Starts argv[0] (a path) with stdin from /dev/null.
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options);
  // Kills and reaps a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void send(int signal_number) const;
  // Waits at most `timeout`: the exit status, 128 + the signal that ended it, or -1
  // when it had to be killed for running too long.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::string out() const;
  std::string err() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace dorvane::testing
