#include "app/qt_loop_notifiers.h"

#include <algorithm>
#include <set>

#include "app/qt_transfer_loop.h"

namespace dorvane {
namespace {

std::map<TransferLoop*, QtLoopNotifiers*>& registry() {
  thread_local std::map<TransferLoop*, QtLoopNotifiers*> notifiers;
  return notifiers;
}

}  // namespace

QtLoopNotifiers& QtLoopNotifiers::of(TransferLoop& loop) {
  QtLoopNotifiers*& found = registry()[&loop];
  if (found == nullptr) found = new QtLoopNotifiers(loop);
  return *found;
}

QtLoopNotifiers::QtLoopNotifiers(TransferLoop& loop) : loop_(&loop) {
  sockets_seen_ = loop.sockets_changed() - 1;  // look at the sockets in the first turn
  loop.network().set_socket_forgotten([this](int fd) { forget_socket(fd); });
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { turn({}); });
}

QtLoopNotifiers::~QtLoopNotifiers() = default;

void QtLoopNotifiers::add(QtTransferLoop& watcher) {
  if (std::find(watchers_.begin(), watchers_.end(), &watcher) == watchers_.end()) {
    watchers_.push_back(&watcher);
  }
}

void QtLoopNotifiers::remove(QtTransferLoop& watcher) {
  std::erase(watchers_, &watcher);
  if (watchers_.empty()) retire();
}

void QtLoopNotifiers::retire() {
  if (loop_ == nullptr) return;
  loop_->network().set_socket_forgotten({});
  registry().erase(loop_);
  loop_ = nullptr;
  timer_.stop();
  while (!notifiers_.empty()) forget_socket(notifiers_.begin()->first);
  deleteLater();
}

void QtLoopNotifiers::turn(std::span<const ReadySocket> ready) {
  if (loop_ == nullptr) return;
  TransferLoop& loop = *loop_;
  loop.turn(ready);
  // A watcher may stop watching, or another start, while it hears of the turn.
  const std::vector<QtTransferLoop*> watchers = watchers_;
  for (QtTransferLoop* watcher : watchers) {
    if (std::find(watchers_.begin(), watchers_.end(), watcher) != watchers_.end()) {
      watcher->turned(loop.idle());
    }
  }
  if (loop_ != &loop) return;  // retired meanwhile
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

void QtLoopNotifiers::watch_sockets() {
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

void QtLoopNotifiers::forget_socket(int fd) {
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
