/*
 * Starts a program through posix_spawn with stdin on /dev/null and stdout and stderr sent to the
 * files "out" and "err" of the object's own TempDir, optionally in another working folder. pid_
 * stays positive only while a started child has not been reaped. wait() polls waitpid every 5 ms
 * until the child ends or the deadline passes, and keeps the result in status_ so later calls
 * return it again. The destructor kills and reaps a child still running, so no test leaves one
 * behind.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

namespace dorvane::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  // With no argv nothing is spawned: pid_ stays -1, started() is false and wait() returns -1.
  if (argv.empty()) return;
  std::vector<char*> args;
  // posix_spawn takes non-const char pointers; they point into the caller's argv, which lives
  // until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (const std::string& entry : options.environment) {
    environment.push_back(const_cast<char*>(entry.c_str()));
  }
  // An empty options.environment gives the child an empty environment, since this list replaces
  // the parent's.
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = dir_.file("out");
  const std::string err = dir_.file("err");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.directory.empty()) {
    // File actions run in the order added, so the three opens above happen before this chdir.
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  // args[0] is used as a path with no PATH search; on failure the pid is not usable, so pid_ is
  // reset.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environment.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

void ChildProcess::send(int signal_number) const {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  // A child already reaped, or never started, gives the cached status again.
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) break;
    // Any waitpid error but EINTR gives up and returns status_ as it stands.
    if (reaped < 0 && errno != EINTR) return status_;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      // A blocking reap after SIGKILL, retried on EINTR, so the killed child does not stay a
      // zombie.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      return status_ = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // An exit(3) gives 3; death by SIGINT (2) gives 128 + 2 = 130.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string ChildProcess::out() const {
  // The file may be read while the child runs and then holds only what it has written so far.
  return read_file(dir_.file("out"));
}

std::string ChildProcess::err() const {
  return read_file(dir_.file("err"));
}

}  // namespace dorvane::testing
