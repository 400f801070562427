#include "app/live_transfer.h"

#include <QCloseEvent>

#include "commands/app_state.h"

namespace dorvane {
namespace {

constexpr char kDownloadText[] = "下载";
constexpr char kStopText[] = "停止";
constexpr char kObjectName[] = "window_download";

}  // namespace

// The window's report of its job, which also keeps the outcome in the job's
// entry of the state's list.
class LiveTransfer::Report final : public WindowJobReport {
 public:
  using WindowJobReport::WindowJobReport;
  void finished(const JobOutcome& outcome) override {
    std::vector<JobEntry>& jobs = app_state().jobs;
    if (!jobs.empty()) jobs.back().outcome = outcome;
    on_finished(outcome);
  }
};

LiveTransfer::LiveTransfer(MainWindow& window, QtWindowOps& ops)
    : QObject(&window), window_(window), ops_(ops), watcher_(this, [this] { look_at_transfer(); }) {
  setObjectName(QString::fromLatin1(kObjectName));
  window_.installEventFilter(this);
}

LiveTransfer::~LiveTransfer() {
  // The window's widgets may be gone already: end without touching them.
  if (run_ != nullptr) {
    report_->detach();
    run_.reset();  // ends the transfer, keeping its chunks
  }
  spent_run_.reset();
  watcher_.stop_watching();
}

LiveTransfer* LiveTransfer::of(const MainWindow& window) {
  return static_cast<LiveTransfer*>(
      window.findChild<QObject*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly));
}

void LiveTransfer::press() {
  if (running()) {
    stop();
    return;
  }
  start();
}

void LiveTransfer::start() {
  if (running()) {
    ops_.message_box(outcome_text(TransferOutcome::of(Outcome::kAlreadyRunning)), 0);
    return;
  }
  // One loop moves every transfer of the window, the resolves' too.
  if (!loop_) loop_ = TransferLoop::of_this_thread();
  const DownloadJob job = download_job(download_source(), ops_.control_text(Control::编辑框_路径),
                                       ops_.control_text(Control::编辑框_名称));
  app_state().jobs.assign(1, JobEntry{job, std::nullopt});
  spent_run_.reset();
  spent_report_.reset();
  report_ = std::make_unique<Report>(ops_, job.name);
  run_ = std::make_unique<JobRun>(job, *report_, loop_);
  if (!start_download(ops_, *run_)) {
    ended();
    return;
  }
  set_button_text(kStopText);
  watcher_.watch(*loop_);
}

void LiveTransfer::stop() {
  if (run_ == nullptr) return;
  run_->stop();
  watcher_.turn_now();
}

void LiveTransfer::end_quietly() {
  if (run_ == nullptr) return;
  report_->detach();  // the finish reaches no window
  run_.reset();       // ends the transfer, keeping its chunks
  ended();
}

bool LiveTransfer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) end_quietly();
  return false;
}

void LiveTransfer::look_at_transfer() {
  if (run_ != nullptr && !run_->running()) ended();
}

void LiveTransfer::ended() {
  spent_run_ = std::move(run_);
  spent_report_ = std::move(report_);
  set_button_text(kDownloadText);
}

void LiveTransfer::set_button_text(const char* text) {
  ops_.set_control_text(Control::下载, text);
}

}  // namespace dorvane
