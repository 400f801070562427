// The notifiers and the timer that watch one transfer loop for the window's
// event loop, shared by every QtTransferLoop watching it (one notifier per
// socket and kind is all Qt allows).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "download/transfer_loop.h"

namespace dorvane {

class QtTransferLoop;

class QtLoopNotifiers : public QObject {
 public:
  // The thread's notifiers for `loop`, made on first use.
  static QtLoopNotifiers& of(TransferLoop& loop);

  void add(QtTransferLoop& watcher);
  void remove(QtTransferLoop& watcher);
  void turn(std::span<const ReadySocket> ready);

 private:
  explicit QtLoopNotifiers(TransferLoop& loop);
  ~QtLoopNotifiers() override;
  // Nobody watches any more: no notifier, no timer, and gone once Qt gets back
  // to its event loop (this may run inside one of its own notifiers' signals).
  void retire();
  void watch_sockets();
  void forget_socket(int fd);

  TransferLoop* loop_;
  std::vector<QtTransferLoop*> watchers_;
  std::uint64_t sockets_seen_ = 0;
  QTimer timer_;
  // fd -> (read notifier, write notifier)
  std::map<int, std::pair<std::unique_ptr<QSocketNotifier>, std::unique_ptr<QSocketNotifier>>>
      notifiers_;
};

}  // namespace dorvane
