#include "app/live_transfer.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <set>

#include "http/request_pool.h"

namespace dorvane {
namespace {

constexpr char kDownloadText[] = "下载";
constexpr char kStopText[] = "停止";
constexpr qint64 kPassBudgetMs = 8;

}  // namespace

LiveTransfer::LiveTransfer(MainWindow& window, QtWindowOps& ops)
    : QObject(&window), window_(window), ops_(ops) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
  window_.installEventFilter(this);
}

LiveTransfer::~LiveTransfer() {
  // The window's widgets may be gone already: end without touching them.
  if (downloader_ != nullptr) finish_quietly();
}

void LiveTransfer::drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) {
  downloader_ = &downloader;
  scope_ = std::move(scope);
  RequestPool::of_this_thread()->set_socket_forgotten([this](int fd) { forget_socket(fd); });
  set_button_text(kStopText);
  pump();
}

void LiveTransfer::stop() {
  if (downloader_ == nullptr) return;
  downloader_->stop();
  pump();
}

void LiveTransfer::end_quietly() {
  if (downloader_ == nullptr) return;
  finish_quietly();
  ended();
}

void LiveTransfer::finish_quietly() {
  scope_.reset();  // the finish report reaches no window
  downloader_->stop();
  // Inside a pass (a box of its callback is open): that pass ends the transfer.
  if (pumping_) return;
  const std::shared_ptr<RequestPool> pool = RequestPool::of_this_thread();
  while (!downloader_->advance()) pool->drive(downloader_->next_wake_ms());
}

bool LiveTransfer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) end_quietly();
  return false;
}

void LiveTransfer::pump() {
  // A callback's box runs a nested event loop, which may wake us again.
  if (downloader_ == nullptr || pumping_) return;
  pumping_ = true;
  // While bytes keep coming, several passes go before the event loop runs again:
  // each round of the loop costs, and a few milliseconds keep the window live.
  const std::shared_ptr<RequestPool> pool = RequestPool::of_this_thread();
  QElapsedTimer budget;
  budget.start();
  ChunkDownloader& downloader = *downloader_;
  bool done = downloader.advance();
  while (!done && budget.elapsed() < kPassBudgetMs && pool->drive(0) > 0) {
    done = downloader.advance();
  }
  pumping_ = false;
  if (downloader_ == nullptr) return;  // ended quietly meanwhile (the window closed)
  if (done) {
    ended();
    return;
  }
  if (pool->sockets_changed() != sockets_seen_) {
    sockets_seen_ = pool->sockets_changed();
    watch_sockets();
  }
  // Restarting a timer costs; only a wake that comes earlier than the one set does it.
  const int wake = downloader_->next_wake_ms();
  if (!timer_.isActive() || timer_.remainingTime() > wake) timer_.start(wake);
}

void LiveTransfer::watch_sockets() {
  std::set<int> wanted;
  for (const RequestPool::SocketWatch& w : RequestPool::of_this_thread()->sockets()) {
    wanted.insert(w.fd);
    auto& [read, write] = notifiers_[w.fd];
    const auto ensure = [this, fd = w.fd](std::unique_ptr<QSocketNotifier>& notifier,
                                          QSocketNotifier::Type type, bool on) {
      if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(fd, type);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { pump(); });
      }
      notifier->setEnabled(on);
    };
    ensure(read, QSocketNotifier::Read, w.read);
    ensure(write, QSocketNotifier::Write, w.write);
  }
  std::erase_if(notifiers_, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

void LiveTransfer::forget_socket(int fd) {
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

void LiveTransfer::ended() {
  RequestPool::of_this_thread()->set_socket_forgotten({});
  timer_.stop();
  while (!notifiers_.empty()) forget_socket(notifiers_.begin()->first);
  scope_.reset();
  downloader_ = nullptr;
  set_button_text(kDownloadText);
}

void LiveTransfer::set_button_text(const char* text) {
  ops_.set_control_text(Control::下载, text);
}

}  // namespace dorvane
