#include "cli/interruptible_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace dorvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The pipe's ends; the handler only writes to it, which is safe in a signal handler.
int pipe_read = -1;
int pipe_write = -1;
struct sigaction earlier[2];

void on_signal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = write(pipe_write, &byte, 1);
  errno = saved;
}

}  // namespace

InterruptibleTransfer::InterruptibleTransfer() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // Ctrl-C then ends the process
  pipe_read = ends[0];
  pipe_write = ends[1];
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &earlier[i]);
}

InterruptibleTransfer::~InterruptibleTransfer() {
  if (pipe_read < 0) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &earlier[i], nullptr);
  close(pipe_read);
  close(pipe_write);
  pipe_read = pipe_write = -1;
}

bool InterruptibleTransfer::take_signal() {
  unsigned char byte = 0;
  if (pipe_read < 0 || read(pipe_read, &byte, 1) != 1) return false;
  signal_ = byte;
  return true;
}

int InterruptibleTransfer::signal_number() {
  while (take_signal()) {
  }
  return signal_;
}

void InterruptibleTransfer::drive(ChunkDownloader& downloader,
                                  std::unique_ptr<ProgressWindowScope> scope) {
  TransferLoop& loop = downloader.loop();
  while (downloader.running()) {
    pollfd signals{pipe_read, POLLIN, 0};
    loop.wait_and_turn({&signals, pipe_read >= 0 ? 1u : 0u});
    // The next turn ends the transfer.
    if (take_signal()) downloader.stop();
  }
  scope.reset();  // the finish has been reported: the callbacks reach nothing from now on
}

}  // namespace dorvane
