/*
 * Runs one DownloadJob on a shared transfer loop. JobRun owns a ChunkDownloader, listens to it and
 * turns its callbacks into JobObserver calls. For a share link, prepare starts a resolve through a
 * ResolveWindow that feeds the link and drops the reports. The resolve's callback fills in the
 * address, name, size and MD5, or ends the job. The calls go in order: prepare, wait while
 * resolving, then start. stop may come at any time. The destructor drops the resolve before it
 * releases the downloader.
 */
#include "commands/download_job.h"

#include <optional>

#include "commands/resolve_job.h"
#include "core/files.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

// Passed to set_chunk_size for every job this file starts.
constexpr std::uint8_t kChunkSizeKb = 20;

}  // namespace

// The resolve reads its link from 编辑框_地址 and reports into the window; a
// job's resolve has no window: its link is this value, its report goes nowhere
// (the observer hears the facts).
class ResolveWindow final : public WindowOps {
 public:
  explicit ResolveWindow(Text link) : link_(std::move(link)) {}
  Text control_text(Control control) override {
    // Only 编辑框_地址 yields the link; every other control reads empty.
    return control == Control::编辑框_地址 ? link_ : Text();
  }
  void set_control_text(Control control, const Text& text) override {
    // If the resolve writes 编辑框_地址, later reads return the new text.
    if (control == Control::编辑框_地址) link_ = text;
  }
  void append_control_text(Control, const Text&) override {}
  void set_progress_position(Control, std::int32_t) override {}
  void set_timer_period(Control, std::int32_t) override {}
  std::int32_t message_box(const Text&, std::int32_t, const std::optional<Text>&) override {
    return 0;
  }
  void show_resolve_failure(const Text&) override {}

 private:
  Text link_;
};

JobRun::JobRun(DownloadJob job, JobObserver& observer, std::shared_ptr<TransferLoop> loop)
    : job_(std::move(job)), observer_(observer), loop_(std::move(loop)) {
  // With the run as listener, the downloader's callbacks reach the private overrides below.
  downloader_.set_loop(loop_);
  downloader_.set_listener(this);
}

JobRun::~JobRun() {
  // The resolve's callback captures this, so the resolve goes first, before the downloader is
  // released.
  resolve_.reset();  // a resolve still in flight ends quietly
  // release() ends a running transfer and tells its finish while the listener lives.
  downloader_.release();
  // The listener is cleared only after release(), because release() still reports the finish
  // through it.
  downloader_.set_listener(nullptr);
}

void JobRun::prepare(const Text& resolver_prefix, const ResolverLimits& limits) {
  if (job_.source != DownloadJob::Source::kShareLink) {
    // An address job needs no resolve, so it is ready at once.
    prepared_ = true;
    return;
  }
  // Kept as a member so it outlives this call; it carries the job's link to the resolve.
  resolve_window_ = std::make_unique<ResolveWindow>(job_.link);
  resolve_ = start_resolve(*loop_, *resolve_window_, resolver_prefix, limits,
                           [this](ResolveResult result) { resolved(std::move(result)); });
}

void JobRun::stop() {
  if (resolving()) resolve_->cancel();
  downloader_.stop();
}

bool JobRun::resolving() const {
  // False before prepare, for an address job, and once the resolve has ended.
  return resolve_ != nullptr && resolve_->running();
}

void JobRun::resolved(ResolveResult result) {
  // The observer hears the facts first, in every case, even when the resolve failed.
  observer_.resolved(result.facts, result.outcome);
  if (result.outcome.failure != ResolveFailure::kNone) {
    JobOutcome outcome;
    outcome.stage = JobOutcome::Stage::kResolve;
    outcome.resolve = result.outcome;
    observer_.finished(outcome);
    return;
  }
  // The resolver must not be able to place the download outside the folder.
  if (job_.name.empty()) job_.name = safe_file_name(result.facts.file_name);
  job_.link = result.facts.download_url;
  job_.expected_size = result.facts.file_size;
  job_.expected_md5 = result.facts.file_md5;
  // From here on the job is a plain address job, so a second prepare would not resolve again.
  job_.source = DownloadJob::Source::kAddress;
  prepared_ = true;
}

bool JobRun::start() {
  if (!prepared_) return false;
  // Cleared before anything else, so a second start() returns false and tells the observer
  // nothing.
  prepared_ = false;
  if (job_.name.empty()) {
    JobOutcome outcome;
    outcome.stage = JobOutcome::Stage::kName;
    // The kName stage tells the observer there was no name to save under, and the job ends before
    // any transfer.
    observer_.finished(outcome);
    return false;
  }
  if (!file_exists(job_.folder)) make_directory(job_.folder);
  downloader_.init(nullptr, nullptr);
  // The folder ends in its separator, so the target is simply the folder followed by the name.
  downloader_.set_target(concat_text({job_.folder, job_.name}));
  downloader_.set_source(job_.link, "");
  downloader_.set_expected(job_.expected_size, job_.expected_md5);
  downloader_.set_chunk_size(kChunkSizeKb);
  return downloader_.start_live();
}

void JobRun::target_chosen(const Text& path) {
  observer_.name_chosen(path);
}

void JobRun::resumed(std::int64_t from) {
  observer_.resumed(from);
}

void JobRun::progress(std::int64_t total, std::int32_t speed, std::int32_t percent) {
  ProgressReport report;
  // done is read from the downloader's position, not from the callback's arguments.
  report.target = downloader_.target_path();
  report.total = total;
  report.done = downloader_.position();
  report.speed = speed;
  report.percent = percent;
  // The speed kCheckingSpeed marks the phase in which the downloaded part is checked.
  report.checking = speed == kCheckingSpeed;
  observer_.progress(report);
}

void JobRun::finished(const TransferOutcome& outcome) {
  JobOutcome job_outcome;
  job_outcome.stage = JobOutcome::Stage::kTransfer;
  job_outcome.transfer = outcome;
  observer_.finished(job_outcome);
}

}  // namespace dorvane
