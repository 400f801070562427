#include "app/live_transfer.h"

#include <QCloseEvent>

namespace dorvane {
namespace {

constexpr char kDownloadText[] = "下载";
constexpr char kStopText[] = "停止";

}  // namespace

LiveTransfer::LiveTransfer(MainWindow& window, QtWindowOps& ops)
    : QObject(&window), window_(window), ops_(ops), loop_(this, [this] { look_at_transfer(); }) {
  window_.installEventFilter(this);
}

LiveTransfer::~LiveTransfer() {
  // The window's widgets may be gone already: end without touching them.
  if (downloader_ != nullptr) finish_quietly();
  loop_.stop_watching();
}

void LiveTransfer::drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) {
  downloader_ = &downloader;
  scope_ = std::move(scope);
  set_button_text(kStopText);
  loop_.watch(downloader.loop());
}

void LiveTransfer::stop() {
  if (downloader_ == nullptr) return;
  downloader_->stop();
  loop_.turn_now();
}

void LiveTransfer::end_quietly() {
  if (downloader_ == nullptr) return;
  finish_quietly();
  ended();
}

void LiveTransfer::finish_quietly() {
  scope_.reset();  // the finish report reaches no window
  downloader_->stop();
  // The end is reported outside every pass, so the transfer is never in one here.
  downloader_->run_to_end();
}

bool LiveTransfer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) end_quietly();
  return false;
}

void LiveTransfer::look_at_transfer() {
  if (downloader_ != nullptr && !downloader_->running()) ended();
}

void LiveTransfer::ended() {
  scope_.reset();
  downloader_ = nullptr;
  set_button_text(kDownloadText);
}

void LiveTransfer::set_button_text(const char* text) {
  ops_.set_control_text(Control::下载, text);
}

}  // namespace dorvane
