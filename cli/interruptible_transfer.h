// The terminal's side of the transfer loop: the loop's poll() watches the
// pool's sockets and a self-pipe, and Ctrl-C stops the transfer the way the
// window's 停止 does: while the object lives, SIGINT and SIGTERM only write
// their number into the pipe, and the loop then calls the downloader's stop(). The file then
// holds every chunk appended so far, and the next run resumes it.
#pragma once

#include "commands/download_command.h"

namespace dorvane {

class InterruptibleTransfer : public TransferDriver {
 public:
  // Installs the signal handlers; the destructor puts the earlier ones back.
  InterruptibleTransfer();
  ~InterruptibleTransfer() override;
  InterruptibleTransfer(const InterruptibleTransfer&) = delete;
  InterruptibleTransfer& operator=(const InterruptibleTransfer&) = delete;

  // Returns when the transfer has ended.
  void drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) override;

  // The signal that asked to stop (also one that came while no transfer ran); 0 if none.
  int signal_number();

 private:
  // Reads a signal number from the pipe, if one is there.
  bool take_signal();

  int signal_ = 0;
};

}  // namespace dorvane
