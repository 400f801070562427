// Drives a running transfer from the window's event loop: the sockets of the
// thread's request pool are watched by socket notifiers, the transfer's own
// deadlines by a timer, and each wake-up makes one non-blocking pass. So the
// window repaints, the clock ticks and the 下载 button, reading "停止"
// meanwhile, stops the transfer. Closing the window stops a running transfer
// first, without a box, leaving the chunks appended so far for a later resume.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "app/qt_window_ops.h"
#include "commands/download_command.h"

namespace dorvane {

class LiveTransfer : public QObject, public TransferDriver {
 public:
  LiveTransfer(MainWindow& window, QtWindowOps& ops);
  ~LiveTransfer() override;

  void drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) override;
  bool running() const { return downloader_ != nullptr; }
  // The user's stop: the outcome "用户中止了下载" shows as every outcome does.
  void stop();
  // Ends a running transfer at once, quietly (the window is going away).
  void end_quietly();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish_quietly();
  void pump();
  void watch_sockets();
  void forget_socket(int fd);
  void ended();
  void set_button_text(const char* text);

  MainWindow& window_;
  QtWindowOps& ops_;
  ChunkDownloader* downloader_ = nullptr;
  std::unique_ptr<ProgressWindowScope> scope_;
  bool pumping_ = false;
  std::uint64_t sockets_seen_ = 0;
  QTimer timer_;
  // fd -> (read notifier, write notifier)
  std::map<int, std::pair<std::unique_ptr<QSocketNotifier>, std::unique_ptr<QSocketNotifier>>>
      notifiers_;
};

}  // namespace dorvane
