// The window's resolve: 按钮1 (and every way a link comes in, app/link_intake.h)
// asks the resolver on the transfer loop the window's event loop turns, so the
// window repaints, its clock ticks and it closes while the resolver takes its
// time. Meanwhile 按钮1 reads "取消" and a click cancels the resolve (one line
// "解析已取消", the facts of the last resolve kept); closing the window ends it
// quietly. A running download and a resolve do not touch each other.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/qt_transfer_loop.h"
#include "app/qt_window_ops.h"
#include "commands/resolve_job.h"

namespace dorvane {

inline constexpr char kResolveText[] = "一键解析";
inline constexpr char kResolveCancelText[] = "取消";

class LiveResolve : public QObject {
 public:
  // `prefix` gives the resolver prefix at each start; `limits` bound each resolve.
  LiveResolve(MainWindow& window, QtWindowOps& ops, std::function<Text()> prefix,
              ResolverLimits limits = {});
  ~LiveResolve() override;

  bool running() const { return job_ != nullptr; }
  // What a click on 按钮1 does: starts a resolve, or cancels the running one.
  void press();
  // Ends a running resolve at once, quietly (the window is going away).
  void end_quietly();
  // Runs `then` once no resolve runs (at once when none does).
  void when_idle(std::function<void()> then);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ended(ResolveResult result);
  void set_button_text(const char* text);

  MainWindow& window_;
  QtWindowOps& ops_;
  std::function<Text()> prefix_;
  ResolverLimits limits_;
  std::shared_ptr<TransferLoop> loop_;  // the loop resolves run on
  std::unique_ptr<ResolveJob> job_;
  std::function<void()> when_idle_;
  QtTransferLoop watcher_;
};

}  // namespace dorvane
