#include "app/qt_transfer_loop.h"

#include "app/qt_loop_notifiers.h"

namespace dorvane {

QtTransferLoop::QtTransferLoop(QObject* parent, std::function<void()> after_turn)
    : QObject(parent), after_turn_(std::move(after_turn)) {}

QtTransferLoop::~QtTransferLoop() {
  stop_watching();
}

void QtTransferLoop::watch(TransferLoop& loop) {
  if (loop_ != &loop) {
    stop_watching();
    loop_ = &loop;
    QtLoopNotifiers::of(loop).add(*this);
  }
  turn_now();
}

void QtTransferLoop::stop_watching() {
  if (loop_ == nullptr) return;
  TransferLoop& loop = *std::exchange(loop_, nullptr);
  QtLoopNotifiers::of(loop).remove(*this);
}

void QtTransferLoop::turn_now() {
  if (loop_ != nullptr) QtLoopNotifiers::of(*loop_).turn({});
}

void QtTransferLoop::turned(bool idle) {
  TransferLoop* loop = loop_;
  if (after_turn_) after_turn_();
  // Every transfer has ended: nothing to wake for until the next one.
  if (loop_ == loop && idle) stop_watching();
}

}  // namespace dorvane
