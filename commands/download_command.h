// The download command: the click on 下载 over a job the front-end built from
// its controls, and the report of that job into a window: its progress in
// 进度条1 and 透明标签1, the name chosen in 编辑框_名称, its outcome in a box.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/download_job.h"
#include "commands/window_ops.h"
#include "core/text.h"

namespace dorvane {

// The warning of a download without a resolved address, and its title.
inline constexpr char kNoAddressWarning[] = "下载地址不正确，请检查地址是否已经解析！";
inline constexpr char kNoAddressTitle[] = "友情提醒：";

// What the resolver said of the file to download.
struct DownloadSource {
  Text url;
  Text size;  // may be empty
  Text md5;   // may be empty; a usable one is checked at the end
};

// The job of a resolved source into `folder` (ending in its separator) under `name`.
DownloadJob download_job(const DownloadSource& source, const Text& folder, const Text& name);

// The text a window shows of how a job ended (a resolve's failure under the
// default time bound).
Text job_outcome_text(const JobOutcome& outcome);

// Reports one job into a window, as the download's two routines do: on_progress
// shows the bar and the label's four lines (and the name actually used in
// 编辑框_名称 when it differs from the asked one), on_finished the outcome's box.
class WindowJobReport : public JobObserver {
 public:
  // `asked_name` is the name the job was given.
  WindowJobReport(WindowOps& window, Text asked_name);

  void name_chosen(const Text& path) override;
  void progress(const ProgressReport& report) override { on_progress(report); }
  void finished(const JobOutcome& outcome) override { on_finished(outcome); }

  void on_progress(const ProgressReport& report);
  void on_finished(const JobOutcome& outcome);
  // Ends the report: whatever comes later reaches no window.
  void detach() { window_ = nullptr; }

  // How the job ended, once it has.
  const std::optional<JobOutcome>& outcome() const { return outcome_; }

 private:
  WindowOps* window_;
  Text name_shown_;
  std::optional<JobOutcome> outcome_;
};

// The click on 下载, once the front-end has read the job from its controls:
// creates the job's folder when missing (its last level), then warns into
// `window` and returns false when there is no address. Otherwise starts `run`
// on its loop: true while it runs (the caller turns the loop), false when it
// ended at once (its observer was told).
bool start_download(WindowOps& window, JobRun& run);

}  // namespace dorvane
