#include "cli/several_jobs.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/interruptible_transfer.h"
#include "cli/job_summary.h"
#include "cli/progress_line.h"
#include "cli/terminal_ops.h"
#include "cli/terminal_text.h"
#include "commands/download_job.h"
#include "commands/resolver_address.h"
#include "commands/target_name.h"
#include "core/clock.h"
#include "core/windows_path.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

// Test hook, as for a single job: shortens the resolve's time bound.
ResolverLimits resolver_limits() {
  ResolverLimits limits;
  if (const char* value = std::getenv("DORVANE_TEST_RESOLVE_SECONDS")) {
    const int seconds = std::atoi(value);
    if (seconds >= 1 && seconds < limits.total_seconds) limits.total_seconds = seconds;
  }
  return limits;
}

std::int64_t size_of(const Text& text) {
  std::int64_t size = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && size >= 0 ? size : -1;
}

// One job of the run and what it told.
struct Slot final : JobObserver {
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

  void resolved(const ShareFacts& facts, const ResolveOutcome&) override {
    size = size_of(facts.file_size);
  }
  void name_chosen(const Text& path) override {
    name = terminal_text(file_name_of(path));
    lines.push_back("Saving to: " + printable(to_native_path(path)));
  }
  void resumed(std::int64_t from) override {
    lines.push_back(name + ": resuming at " + std::to_string(from) + " bytes");
  }
  void progress(const ProgressReport& r) override {
    report = r;
    if (!r.checking) size = r.total;
  }
  void finished(const JobOutcome& o) override {
    outcome = o;
    if (run) added = run->position() - run->resumed_from();
  }
};

// The result of a job that ended, with its status and the text the user reads.
JobResult result_of(const Slot& slot, std::int64_t now_ms, int signal_number,
                    std::int32_t resolve_seconds) {
  JobResult r;
  r.name = slot.name;
  r.size = slot.size;
  r.added = slot.added < 0 ? 0 : slot.added;
  r.elapsed_ms = slot.started_ms > 0 ? now_ms - slot.started_ms : 0;
  const JobOutcome& o = *slot.outcome;
  switch (o.stage) {
    case JobOutcome::Stage::kResolve:
      r.outcome = terminal_text(resolve_failure_text(o.resolve, resolve_seconds));
      r.status = o.resolve.failure == ResolveFailure::kCancelled && signal_number != 0
                     ? interrupted_status(signal_number)
                     : static_cast<int>(ExitStatus::kResolveFailed);
      break;
    case JobOutcome::Stage::kName:
      r.outcome = "no file name to save under";
      r.status = static_cast<int>(ExitStatus::kLocalFile);
      break;
    case JobOutcome::Stage::kTransfer: {
      const Outcome kind = o.transfer.kind;
      const bool stopped = kind == Outcome::kUserAborted || kind == Outcome::kStoppedFromCallback;
      r.outcome = terminal_text(
          outcome_text(stopped ? TransferOutcome::of(Outcome::kUserAborted) : o.transfer));
      r.status = stopped && signal_number != 0 ? interrupted_status(signal_number)
                                               : static_cast<int>(exit_status_of(kind));
      break;
    }
  }
  return r;
}

// At most `columns` columns of `name`, a character of several bytes counted as two.
std::string fitted_name(const std::string& name, int columns) {
  int used = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    const int width = length == 1 ? 1 : 2;
    if (used + width > columns) break;
    used += width;
    i += length;
  }
  return i < name.size() ? name.substr(0, i) : name;
}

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
      auto slot = std::make_unique<Slot>();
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
          if (slot->state == Slot::State::kRunning || slot->state == Slot::State::kResolving)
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
      count += slot->state == Slot::State::kRunning || slot->state == Slot::State::kResolving;
    }
    return count;
  }
  bool waiting() const {
    for (const auto& slot : slots_) {
      if (slot->state == Slot::State::kQueued || slot->state == Slot::State::kPrepared) return true;
    }
    return false;
  }
  // A job whose name a running one writes waits for it: two transfers must
  // never write one file.
  bool name_taken(const Slot& slot) const {
    for (const auto& other : slots_) {
      if (other->state == Slot::State::kRunning && other->run->job().name == slot.run->job().name)
        return true;
    }
    return false;
  }

  // Starts jobs in list order until -j of them run. A share link is resolved
  // only when its job is about to start.
  void start_more() {
    for (auto& slot : slots_) {
      if (busy() >= static_cast<std::size_t>(options_.jobs)) return;
      if (slot->state == Slot::State::kQueued) prepare(*slot);
      if (slot->state != Slot::State::kPrepared || name_taken(*slot)) continue;
      slot->state = Slot::State::kRunning;
      if (!slot->run->start()) slot->state = Slot::State::kDone;
    }
  }

  void prepare(Slot& slot) {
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
    slot.state = Slot::State::kResolving;
    take_resolve(slot);
  }

  // A job whose resolve has ended is ready to start, or has ended.
  void take_resolve(Slot& slot) {
    if (slot.state != Slot::State::kResolving || slot.run->resolving()) return;
    if (slot.run->prepared()) {
      slot.state = Slot::State::kPrepared;
      slot.name = terminal_text(slot.run->job().name);
    } else {
      slot.state = Slot::State::kDone;
    }
  }

  void fail(Slot& slot, std::string why) {
    slot.state = Slot::State::kDone;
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
      slot->state = Slot::State::kDone;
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
      if (slot->state != Slot::State::kRunning || !slot->report) continue;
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
      if (slot->state != Slot::State::kDone) {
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
  std::vector<std::unique_ptr<Slot>> slots_;
  ProgressPacer pacer_;
  ProgressBlock block_;
  bool redraw_now_ = false;
  int signal_ = 0;
};

}  // namespace

std::vector<JobSource> job_sources(const GetOptions& options, std::vector<std::string>& problems) {
  std::vector<JobSource> sources;
  for (const std::string& link : options.links) sources.push_back({kind_of_link(link), link, 0});
  if (!options.input_file.empty()) {
    std::string content;
    if (options.input_file == "-") {
      content.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
      std::ifstream file(options.input_file, std::ios::binary);
      if (!file) {
        problems.push_back(options.input_file + ": " + std::strerror(errno));
        return {};
      }
      content.assign(std::istreambuf_iterator<char>(file), {});
    }
    JobList list = read_job_list(content);
    const std::string where = options.input_file == "-" ? "standard input" : options.input_file;
    for (const JobListProblem& problem : list.problems) {
      problems.push_back(where + ":" + std::to_string(problem.line) + ": " + problem.why);
    }
    for (JobSource& source : list.jobs) {
      if (!program_text(source.text)) {
        problems.push_back(where + ":" + std::to_string(source.line) +
                           ": holds characters code page 936 cannot write");
      }
      sources.push_back(std::move(source));
    }
  }
  if (sources.empty() && problems.empty()) problems.push_back("no link to download");
  return sources;
}

int run_jobs(const GetOptions& options, const std::vector<JobSource>& sources,
             const JobsOutput& output) {
  JobsRun run(options, sources, output);
  return run.run();
}

}  // namespace dorvane
