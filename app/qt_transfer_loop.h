// The window's side of the transfer loop: a socket notifier per socket the
// loop watches and one timer for its next deadline, each wake-up one turn of
// the loop. The window's own event loop thus moves every transfer, and the
// window repaints and its clock ticks meanwhile.
//
// Several watchers (the running download, a resolve) may watch one loop: they
// share one set of notifiers and one timer, every turn is made once, and each
// watcher hears of it through its own `after_turn`.
#pragma once

#include <QObject>
#include <functional>

#include "download/transfer_loop.h"

namespace dorvane {

class QtTransferLoop : public QObject {
 public:
  // `after_turn` runs after every turn of the watched loop.
  QtTransferLoop(QObject* parent, std::function<void()> after_turn);
  ~QtTransferLoop() override;

  // Watches `loop` (it has to outlive the watching) until no transfer is left
  // in it, and turns it at once.
  void watch(TransferLoop& loop);
  // Stops watching; no further turn reaches this watcher.
  void stop_watching();
  bool watching() const { return loop_ != nullptr; }
  // One turn now (a stop has to be seen without waiting for a socket).
  void turn_now();

  // After a turn of the watched loop: tells the owner, and lets go of a loop
  // that has nothing left.
  void turned(bool idle);

 private:
  TransferLoop* loop_ = nullptr;
  std::function<void()> after_turn_;
};

}  // namespace dorvane
