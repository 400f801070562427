/*
 * Builds address jobs from resolved sources and turns a job's outcome into the text a window
 * shows. WindowJobReport relays a run's observer events into a window until it is detached.
 * start_download checks the folder and the address before it prepares and starts the run.
 * WindowOps::show_progress is the base display, which fills 进度条1 and 透明标签1.
 */
#include "commands/download_command.h"

#include "commands/resolve_failure.h"
#include "core/files.h"
#include "download/target_names.h"

namespace dorvane {

DownloadJob download_job(const DownloadSource& source, const Text& folder, const Text& name) {
  // The fields follow DownloadJob's declaration order: source, link, folder, name, size and MD5.
  return {DownloadJob::Source::kAddress, source.url, folder, name, source.size, source.md5};
}

Text job_outcome_text(const JobOutcome& outcome) {
  switch (outcome.stage) {
    case JobOutcome::Stage::kResolve:
      // A default ResolverLimits is used, so the text names the default time bound, not a
      // shortened one.
      return resolve_failure_text(outcome.resolve, ResolverLimits{}.total_seconds);
    case JobOutcome::Stage::kName:
      // An empty name box names no file to open.
      return outcome_text(TransferOutcome::of(Outcome::kCannotOpenFile));
    case JobOutcome::Stage::kTransfer:
      break;
  }
  // kTransfer leaves the switch and reaches this line.
  return outcome_text(outcome.transfer);
}

WindowJobReport::WindowJobReport(WindowOps& window, Text asked_name)
    : window_(&window), name_shown_(std::move(asked_name)) {}

void WindowJobReport::name_chosen(const Text& path) {
  // The name actually used, when the asked one held a file of someone else.
  const Text name = split_target_path(path).name;
  // After detach() nothing is written. A name equal to the one shown is not set again.
  if (window_ == nullptr || name == name_shown_) return;
  name_shown_ = name;
  window_->set_control_text(Control::编辑框_名称, name);
}

void WindowJobReport::on_progress(const ProgressReport& report) {
  if (window_ != nullptr) window_->show_progress(report);
}

void WindowJobReport::on_finished(const JobOutcome& outcome) {
  // The outcome is kept even when the window is detached, so outcome() still reports it.
  outcome_ = outcome;
  if (window_ != nullptr) window_->message_box(job_outcome_text(outcome), 0);
}

bool start_download(WindowOps& window, JobRun& run) {
  const DownloadJob& job = run.job();
  if (!file_exists(job.folder)) make_directory(job.folder);
  if (job.link.empty()) {
    window.message_box(kNoAddressWarning, 0, Text(kNoAddressTitle));
    return false;
  }
  // The prefix is empty. An address job is marked prepared at once, so start() can go on.
  run.prepare({});
  return run.start();
}

void WindowOps::show_progress(const ProgressReport& report) {
  // The same percent drives both the bar and the label.
  set_progress_position(Control::进度条1, report.percent);
  const Text size = std::to_string(report.total);
  const Text percent = to_text(report.percent);
  // While checking, the label shows the check's progress and no speed.
  if (report.checking) {
    set_control_text(Control::透明标签1,
                     concat_text({report.target, "\r\n文件尺寸：", size, "Bit\r\n校验进度：",
                                  percent, "%\r\n正在校验已下载的部分……"}));
    return;
  }
  set_control_text(Control::透明标签1,
                   concat_text({report.target, "\r\n文件尺寸：", size, "Bit\r\n下载进度：", percent,
                                "%\r\n下载速度：", to_text(report.speed), " KB/S"}));
}

}  // namespace dorvane
