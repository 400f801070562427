// The window's download, on the 下载中心 page: a click on 下载 reads the folder
// and name boxes, makes a job of them and the last resolve's address, size and
// MD5, keeps it in the state's job list and runs it on the transfer loop the
// window's event loop turns (app/qt_transfer_loop.h), so the window repaints
// and the clock ticks. The job reports into the window: the bar, the label's
// four lines, the name chosen, the outcome's box. While it runs the 下载 button
// reads "停止" and stops the transfer. Closing the window stops a running
// transfer first, without a box, leaving the chunks appended so far for a
// later resume.
#pragma once

#include <QObject>
#include <memory>

#include "app/main_window.h"
#include "app/qt_transfer_loop.h"
#include "app/qt_window_ops.h"
#include "commands/download_command.h"

namespace dorvane {

class LiveTransfer : public QObject {
 public:
  LiveTransfer(MainWindow& window, QtWindowOps& ops);
  ~LiveTransfer() override;

  // The window's download (connect_handlers makes one).
  static LiveTransfer* of(const MainWindow& window);

  // What a click on 下载 does: stops the running download, or starts one.
  void press();
  // start_download over the window's boxes; while one runs, says so in a box
  // and leaves the running one alone.
  void start();
  bool running() const { return run_ != nullptr; }
  // The user's stop: the outcome "用户中止了下载" shows as every outcome does.
  void stop();
  // Ends a running transfer at once, quietly (the window is going away).
  void end_quietly();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Report;

  // After every turn: the transfer may have ended.
  void look_at_transfer();
  void ended();
  void set_button_text(const char* text);

  MainWindow& window_;
  QtWindowOps& ops_;
  std::shared_ptr<TransferLoop> loop_;
  std::unique_ptr<Report> report_;
  std::unique_ptr<JobRun> run_;
  // The run that ended, kept until the next start: its finish report (a modal
  // box) may still be on the stack when the watcher sees it end.
  std::unique_ptr<Report> spent_report_;
  std::unique_ptr<JobRun> spent_run_;
  QtTransferLoop watcher_;
};

}  // namespace dorvane
