// The window's side of the transfer loop: a socket notifier per socket the
// loop watches and one timer for its next deadline, each wake-up one turn of
// the loop. The window's own event loop thus moves every transfer, and the
// window repaints and its clock ticks meanwhile.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "download/transfer_loop.h"

namespace dorvane {

class QtTransferLoop : public QObject {
 public:
  // `after_turn` runs after every turn this adapter makes.
  QtTransferLoop(QObject* parent, std::function<void()> after_turn);
  ~QtTransferLoop() override;

  // Watches `loop` (it has to outlive the watching) until no transfer is left
  // in it, and turns it at once.
  void watch(TransferLoop& loop);
  // Stops watching; no further turn.
  void stop_watching();
  // One turn now (a stop has to be seen without waiting for a socket).
  void turn_now() { turn({}); }

 private:
  void turn(std::span<const ReadySocket> ready);
  void watch_sockets();
  void forget_socket(int fd);

  TransferLoop* loop_ = nullptr;
  std::function<void()> after_turn_;
  std::uint64_t sockets_seen_ = 0;
  QTimer timer_;
  // fd -> (read notifier, write notifier)
  std::map<int, std::pair<std::unique_ptr<QSocketNotifier>, std::unique_ptr<QSocketNotifier>>>
      notifiers_;
};

}  // namespace dorvane
