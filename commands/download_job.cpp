#include "commands/download_job.h"

#include "core/files.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

constexpr std::uint8_t kChunkSizeKb = 20;

}  // namespace

JobRun::JobRun(DownloadJob job, JobObserver& observer, std::shared_ptr<TransferLoop> loop)
    : job_(std::move(job)), observer_(observer) {
  downloader_.set_loop(std::move(loop));
  downloader_.set_listener(this);
}

JobRun::~JobRun() {
  // release() ends a running transfer and tells its finish while the listener lives.
  downloader_.release();
  downloader_.set_listener(nullptr);
}

bool JobRun::prepare(const Text& resolver_prefix, const ResolverLimits& limits) {
  if (job_.source == DownloadJob::Source::kShareLink) {
    const ResolveResult resolved = resolve_link(job_.link, resolver_prefix, limits);
    observer_.resolved(resolved.facts, resolved.outcome);
    if (resolved.outcome.failure != ResolveFailure::kNone) {
      JobOutcome outcome;
      outcome.stage = JobOutcome::Stage::kResolve;
      outcome.resolve = resolved.outcome;
      observer_.finished(outcome);
      return false;
    }
    // The resolver must not be able to place the download outside the folder.
    if (job_.name.empty()) job_.name = safe_file_name(resolved.facts.file_name);
    job_.link = resolved.facts.download_url;
    job_.expected_size = resolved.facts.file_size;
    job_.expected_md5 = resolved.facts.file_md5;
    job_.source = DownloadJob::Source::kAddress;
  }
  return true;
}

bool JobRun::start() {
  if (job_.source == DownloadJob::Source::kShareLink || job_.name.empty()) {
    JobOutcome outcome;
    outcome.stage = JobOutcome::Stage::kName;
    observer_.finished(outcome);
    return false;
  }
  if (!file_exists(job_.folder)) make_directory(job_.folder);
  downloader_.init(nullptr, nullptr);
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
  report.target = downloader_.target_path();
  report.total = total;
  report.done = downloader_.position();
  report.speed = speed;
  report.percent = percent;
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
