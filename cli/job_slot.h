// One job of a dorvane-get run with several jobs: what its observer heard, and
// how it ended as a line of the summary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_list.h"
#include "cli/job_summary.h"
#include "commands/download_job.h"

namespace dorvane {

// One job of the run and what it told.
struct JobSlot final : JobObserver {
  enum class State { kQueued, kResolving, kPrepared, kRunning, kDone };

  JobSource source;
  State state = State::kQueued;
  std::string name;  // UTF-8, printable: the file's name once known, else the link
  std::unique_ptr<JobRun> run;
  std::optional<ProgressReport> report;
  std::vector<std::string> lines;  // said since the last look
  std::int64_t size = -1;
  std::int64_t started_ms = 0;
  std::int64_t added = 0;
  std::optional<JobOutcome> outcome;
  JobResult result;

  void resolved(const ShareFacts& facts, const ResolveOutcome&) override;
  void name_chosen(const Text& path) override;
  void resumed(std::int64_t from) override;
  void progress(const ProgressReport& r) override;
  void finished(const JobOutcome& o) override;
};

// The result of a job that ended, with its status and the text the user reads:
// `signal_number` stopped the run (0: none); `resolve_seconds` bounded the resolve.
JobResult result_of(const JobSlot& slot, std::int64_t now_ms, int signal_number,
                    std::int32_t resolve_seconds);

// At most `columns` columns of `name`, a character of several bytes counted as two.
std::string fitted_name(const std::string& name, int columns);

}  // namespace dorvane
