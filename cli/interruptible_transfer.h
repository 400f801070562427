// The terminal's side of the transfer loop: the loop's poll() watches the
// pool's sockets and a self-pipe, and Ctrl-C stops the jobs the way the
// window's 停止 does: while the object lives, SIGINT and SIGTERM only write
// their number into the pipe, and the caller then stops what runs. The files
// then hold every chunk appended so far, and the next run resumes them.
#pragma once

#include "download/transfer_loop.h"

namespace dorvane {

class InterruptibleTransfer {
 public:
  // Installs the signal handlers; the destructor puts the earlier ones back.
  InterruptibleTransfer();
  ~InterruptibleTransfer();
  InterruptibleTransfer(const InterruptibleTransfer&) = delete;
  InterruptibleTransfer& operator=(const InterruptibleTransfer&) = delete;

  // One wake-up of `loop` that also watches for a signal; true when one came
  // (the caller then stops what runs).
  bool wait_and_turn(TransferLoop& loop);

  // The signal that asked to stop (also one that came while no transfer ran); 0 if none.
  int signal_number();

 private:
  // Reads a signal number from the pipe, if one is there.
  bool take_signal();

  int signal_ = 0;
};

}  // namespace dorvane
