#include "cli/several_jobs.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/interruptible_transfer.h"
#include "cli/job_slot.h"
#include "cli/job_summary.h"
#include "cli/progress_line.h"
#include "cli/resolver_limits.h"
#include "cli/terminal_ops.h"
#include "cli/terminal_text.h"
#include "commands/download_job.h"
#include "commands/resolver_address.h"
#include "core/clock.h"
#include "core/windows_path.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

class JobsRun {
 public:
  JobsRun(const GetOptions& options, const std::vector<JobSource>& sources,
          const JobsOutput& output)
      : options_(options),
        output_(output),
        loop_(TransferLoop::of_this_thread()),
        prefix_(resolver_prefix(options.resolver)),
        limits_(resolver_limits()),
        pacer_(output.is_terminal ? TerminalOps::kRedrawIntervalMs
                                  : TerminalOps::kPlainLineIntervalMs) {
    for (const JobSource& source : sources) {
      auto slot = std::make_unique<JobSlot>();
      slot->source = source;
      slot->name = printable(source.text);
      slots_.push_back(std::move(slot));
    }
  }

  int run() {
    // As wget and aria2 do, the whole folder is made, not just its last level.
    std::error_code ignored;
    std::filesystem::create_directories(to_native_path(options_.folder), ignored);
    while (true) {
      // A resolve that ended frees its job to start in the same wake-up.
      collect();
      if (signal_ == 0) start_more();
      collect();
      if (busy() == 0 && (signal_ != 0 || !waiting())) break;
      draw();
      if (signals_.wait_and_turn(*loop_) && signal_ == 0) {
        signal_ = signals_.signal_number();
        for (auto& slot : slots_) {
          if (slot->state == JobSlot::State::kRunning || slot->state == JobSlot::State::kResolving)
            slot->run->stop();
        }
      }
    }
    clear_block();
    return summary();
  }

 private:
  // Jobs that hold one of the -j places: resolving or transferring.
  std::size_t busy() const {
    std::size_t count = 0;
    for (const auto& slot : slots_) {
      count += slot->state == JobSlot::State::kRunning || slot->state == JobSlot::State::kResolving;
    }
    return count;
  }
  bool waiting() const {
    for (const auto& slot : slots_) {
      if (slot->state == JobSlot::State::kQueued || slot->state == JobSlot::State::kPrepared)
        return true;
    }
    return false;
  }
  // A job whose name a running one writes waits for it: two transfers must
  // never write one file.
  bool name_taken(const JobSlot& slot) const {
    for (const auto& other : slots_) {
      if (other->state == JobSlot::State::kRunning &&
          other->run->job().name == slot.run->job().name)
        return true;
    }
    return false;
  }

  // Starts jobs in list order until -j of them run. A share link is resolved
  // only when its job is about to start.
  void start_more() {
    for (auto& slot : slots_) {
      if (busy() >= static_cast<std::size_t>(options_.jobs)) return;
      if (slot->state == JobSlot::State::kQueued) prepare(*slot);
      if (slot->state != JobSlot::State::kPrepared || name_taken(*slot)) continue;
      slot->state = JobSlot::State::kRunning;
      if (!slot->run->start()) slot->state = JobSlot::State::kDone;
    }
  }

  void prepare(JobSlot& slot) {
    slot.started_ms = monotonic_ms();
    DownloadJob job;
    job.folder = options_.folder;
    job.link = Text(slot.source.text);
    if (slot.source.kind == JobSource::Kind::kShareLink) {
      job.source = DownloadJob::Source::kShareLink;
    } else {
      job.source = DownloadJob::Source::kAddress;
      const std::string name = name_from_address(slot.source.text);
      const std::optional<Text> text = program_text(name);
      if (!text) {
        slot.name = printable(name);
        fail(slot, "a name code page 936 cannot write");
        return;
      }
      // A name from the network never hides and never passes for a control file.
      job.name = safe_file_name(*text);
    }
    slot.run = std::make_unique<JobRun>(std::move(job), slot, loop_);
    slot.run->prepare(prefix_, limits_);
    slot.state = JobSlot::State::kResolving;
    take_resolve(slot);
  }

  // A job whose resolve has ended is ready to start, or has ended.
  void take_resolve(JobSlot& slot) {
    if (slot.state != JobSlot::State::kResolving || slot.run->resolving()) return;
    if (slot.run->prepared()) {
      slot.state = JobSlot::State::kPrepared;
      slot.name = terminal_text(slot.run->job().name);
    } else {
      slot.state = JobSlot::State::kDone;
    }
  }

  void fail(JobSlot& slot, std::string why) {
    slot.state = JobSlot::State::kDone;
    slot.result.name = slot.name;
    slot.result.outcome = std::move(why);
    slot.result.status = static_cast<int>(ExitStatus::kLocalFile);
    say({slot.name + ": " + slot.result.outcome}, true);
  }

  // Says what the jobs told, and the end of every job that ended.
  void collect() {
    std::vector<std::string> lines;
    for (auto& slot : slots_) {
      take_resolve(*slot);
      for (std::string& line : slot->lines) lines.push_back(std::move(line));
      slot->lines.clear();
      if (!slot->outcome || !slot->result.name.empty()) continue;
      slot->state = JobSlot::State::kDone;
      slot->result = result_of(*slot, monotonic_ms(), signal_, limits_.total_seconds);
      const bool failed = slot->result.status != 0;
      if (!options_.quiet || failed) {
        // Quiet, only the failures are said.
        if (options_.quiet) {
          say({slot->name + ": " + slot->result.outcome}, true);
        } else {
          lines.push_back(slot->name + ": " + slot->result.outcome);
        }
      }
    }
    say(lines, false);
  }

  void say(const std::vector<std::string>& lines, bool even_if_quiet) {
    if (lines.empty() || (options_.quiet && !even_if_quiet)) return;
    clear_block();
    for (const std::string& line : lines) std::fprintf(output_.err, "%s\n", line.c_str());
    std::fflush(output_.err);
    // On a terminal the block comes back under the new lines at once.
    redraw_now_ = output_.is_terminal;
  }

  void clear_block() {
    if (!output_.is_terminal) return;
    const std::string out = block_.redraw({});
    std::fputs(out.c_str(), output_.err);
    std::fflush(output_.err);
  }

  // The progress of every running job: a block redrawn in place on a terminal,
  // else one plain line per job every few seconds.
  void draw() {
    if (options_.quiet) return;
    const std::int64_t now = monotonic_ms();
    if (!redraw_now_ && !pacer_.due(now)) return;
    if (redraw_now_) pacer_.due(now);
    redraw_now_ = false;
    const int width = output_.columns ? output_.columns() : 0;
    std::vector<std::string> lines;
    for (const auto& slot : slots_) {
      if (slot->state != JobSlot::State::kRunning || !slot->report) continue;
      if (width <= 0) {
        lines.push_back(slot->name + ": " + progress_line(*slot->report));
        continue;
      }
      // The name takes at most a third of the line; the progress fits the rest.
      const std::string name = fitted_name(slot->name, width / 3);
      const int name_columns = static_cast<int>(name.size());  // bytes: never fewer
      lines.push_back(name + "  " + progress_line(*slot->report, width - name_columns - 2));
    }
    if (lines.empty()) return;
    std::string out;
    if (output_.is_terminal) {
      out = block_.redraw(lines);
    } else {
      for (const std::string& line : lines) out += line + "\n";
    }
    std::fputs(out.c_str(), output_.err);
    std::fflush(output_.err);
  }

  int summary() {
    std::vector<JobResult> results;
    int complete = 0;
    for (auto& slot : slots_) {
      if (slot->state != JobSlot::State::kDone) {
        // Never started: the run was stopped first.
        slot->result.name = slot->name;
        slot->result.outcome = "not started";
        slot->result.status = interrupted_status(signal_);
      }
      complete += slot->result.status == 0 ? 1 : 0;
      results.push_back(slot->result);
    }
    std::vector<std::string> lines;
    lines.push_back("Summary: " + std::to_string(complete) + " of " +
                    std::to_string(results.size()) + " complete");
    for (const JobResult& result : results) {
      if (!options_.quiet || result.status != 0) lines.push_back(summary_line(result));
    }
    say(lines, complete != static_cast<int>(results.size()));
    return signal_ != 0 ? interrupted_status(signal_) : overall_status(results);
  }

  const GetOptions& options_;
  JobsOutput output_;
  std::shared_ptr<TransferLoop> loop_;
  Text prefix_;
  ResolverLimits limits_;
  InterruptibleTransfer signals_;
  std::vector<std::unique_ptr<JobSlot>> slots_;
  ProgressPacer pacer_;
  ProgressBlock block_;
  bool redraw_now_ = false;
  int signal_ = 0;
};

}  // namespace

int run_jobs(const GetOptions& options, const std::vector<JobSource>& sources,
             const JobsOutput& output) {
  JobsRun run(options, sources, output);
  return run.run();
}

}  // namespace dorvane