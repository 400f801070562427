// The window's running download: while it runs the 下载 button reads "停止"
// and stops the transfer, and the window's event loop turns the transfer loop
// (app/qt_transfer_loop.h), so the window repaints and the clock ticks.
// Closing the window stops a running transfer first, without a box, leaving
// the chunks appended so far for a later resume.
#pragma once

#include <QObject>
#include <memory>

#include "app/qt_transfer_loop.h"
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
  // After every turn: the transfer may have ended.
  void look_at_transfer();
  void ended();
  void set_button_text(const char* text);

  MainWindow& window_;
  QtWindowOps& ops_;
  ChunkDownloader* downloader_ = nullptr;
  std::unique_ptr<ProgressWindowScope> scope_;
  QtTransferLoop loop_;
};

}  // namespace dorvane
