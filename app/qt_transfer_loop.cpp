#include "app/qt_transfer_loop.h"

#include <set>

namespace dorvane {

QtTransferLoop::QtTransferLoop(QObject* parent, std::function<void()> after_turn)
    : QObject(parent), after_turn_(std::move(after_turn)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { turn({}); });
}

QtTransferLoop::~QtTransferLoop() {
  stop_watching();
}

void QtTransferLoop::watch(TransferLoop& loop) {
  if (loop_ != &loop) {
    stop_watching();
    loop_ = &loop;
    sockets_seen_ = loop.sockets_changed() - 1;  // look at the sockets in the first turn
    loop.network().set_socket_forgotten([this](int fd) { forget_socket(fd); });
  }
  turn({});
}

void QtTransferLoop::stop_watching() {
  if (loop_ == nullptr) return;
  loop_->network().set_socket_forgotten({});
  loop_ = nullptr;
  timer_.stop();
  while (!notifiers_.empty()) forget_socket(notifiers_.begin()->first);
}

void QtTransferLoop::turn(std::span<const ReadySocket> ready) {
  if (loop_ == nullptr) return;
  TransferLoop& loop = *loop_;
  loop.turn(ready);
  if (after_turn_) after_turn_();
  if (loop_ != &loop) return;  // no longer watched meanwhile
  // Every transfer has ended: nothing to wake for until the next one.
  if (loop.idle()) {
    stop_watching();
    return;
  }
  if (loop.sockets_changed() != sockets_seen_) {
    sockets_seen_ = loop.sockets_changed();
    watch_sockets();
  }
  // Restarting a timer costs; only a wake that comes earlier than the one set does it.
  const int wake = loop.wait_ms();
  if (wake < 0) {
    timer_.stop();
  } else if (!timer_.isActive() || timer_.remainingTime() > wake) {
    timer_.start(wake);
  }
}

void QtTransferLoop::watch_sockets() {
  std::set<int> wanted;
  for (const SocketWatch& w : loop_->sockets()) {
    wanted.insert(w.fd);
    auto& [read, write] = notifiers_[w.fd];
    const auto ensure = [this, fd = w.fd](std::unique_ptr<QSocketNotifier>& notifier,
                                          QSocketNotifier::Type type, bool on) {
      if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(fd, type);
        const bool reading = type == QSocketNotifier::Read;
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, fd, reading] {
          const ReadySocket ready{fd, reading, !reading, false};
          turn({&ready, 1});
        });
      }
      notifier->setEnabled(on);
    };
    ensure(read, QSocketNotifier::Read, w.read);
    ensure(write, QSocketNotifier::Write, w.write);
  }
  std::erase_if(notifiers_, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

void QtTransferLoop::forget_socket(int fd) {
  const auto found = notifiers_.find(fd);
  if (found == notifiers_.end()) return;
  // The socket may close right after this; its notifiers may be the very ones
  // whose signal is being handled, so they go later, but watch nothing from now.
  for (std::unique_ptr<QSocketNotifier>* n : {&found->second.first, &found->second.second}) {
    if (!*n) continue;
    (*n)->setEnabled(false);
    n->release()->deleteLater();
  }
  notifiers_.erase(found);
}

}  // namespace dorvane
