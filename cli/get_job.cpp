#include "cli/get_job.h"

#include <filesystem>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/interruptible_transfer.h"
#include "cli/resolver_limits.h"
#include "cli/terminal_text.h"
#include "commands/app_state.h"
#include "commands/download_command.h"
#include "commands/resolver_address.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

int status_code(ExitStatus status) {
  return static_cast<int>(status);
}

// The window's report on a terminal, which also says where a resumed download
// takes up.
class TerminalJobReport final : public WindowJobReport {
 public:
  TerminalJobReport(TerminalOps& terminal, const Text& name)
      : WindowJobReport(terminal, name), terminal_(terminal) {}
  void resumed(std::int64_t from) override {
    terminal_.say("resuming at " + std::to_string(from) + " bytes");
  }

 private:
  TerminalOps& terminal_;
};

int status_of(const JobOutcome& outcome) {
  switch (outcome.stage) {
    case JobOutcome::Stage::kResolve:
      return status_code(ExitStatus::kResolveFailed);
    case JobOutcome::Stage::kName:
      return status_code(ExitStatus::kLocalFile);
    case JobOutcome::Stage::kTransfer:
      break;
  }
  return status_code(exit_status_of(outcome.transfer.kind));
}

int download(const GetOptions& options, TerminalOps& terminal, const DownloadSource& source) {
  if (!options.name.empty()) terminal.set_control_text(Control::编辑框_名称, options.name);
  const DownloadJob job =
      download_job(source, options.folder, terminal.control_text(Control::编辑框_名称));
  // As wget and aria2 do, the whole folder is made, not just its last level.
  std::error_code ignored;
  std::filesystem::create_directories(to_native_path(job.folder), ignored);
  terminal.say_target(concat_text({job.folder, job.name}));

  app_state().jobs.assign(1, JobEntry{job, std::nullopt});
  TerminalJobReport report(terminal, job.name);
  const std::shared_ptr<TransferLoop> loop = TransferLoop::of_this_thread();
  InterruptibleTransfer signals;
  {
    JobRun run(job, report, loop);
    if (start_download(terminal, run)) {
      while (run.running()) {
        // The next turn ends the transfer.
        if (signals.wait_and_turn(*loop)) run.stop();
      }
    }
  }
  // A run that starts always ends with a report.
  const JobOutcome outcome = report.outcome().value_or(JobOutcome{});
  app_state().jobs.back().outcome = outcome;
  const int signal_number = signals.signal_number();
  if (outcome.complete() || signal_number == 0) return status_of(outcome);
  // A stop right after a reply ends without a text; the user still hears of it.
  if (outcome.stage != JobOutcome::Stage::kTransfer ||
      outcome.transfer.kind != Outcome::kUserAborted) {
    terminal.message_box(outcome_text(TransferOutcome::of(Outcome::kUserAborted)), 0);
  }
  return interrupted_status(signal_number);
}

}  // namespace

int run_get(const GetOptions& options, TerminalOps& terminal) {
  terminal.set_control_text(Control::编辑框_路径, options.folder);
  DownloadSource source{options.url, {}, {}};
  bool resolve_failed = false;
  if (options.url.empty()) {
    terminal.set_control_text(Control::编辑框_地址, options.link);
    ResolveResult resolved =
        resolve_share_link(terminal, resolver_prefix(options.resolver), resolver_limits());
    // The terminal has said why already.
    resolve_failed = resolved.outcome.failure != ResolveFailure::kNone;
    store_facts(std::move(resolved.facts));
    source = download_source();
  }
  int status = 0;
  if (source.url.empty()) {
    if (!resolve_failed) terminal.message_box(kNoAddressWarning, 0, Text(kNoAddressTitle));
    status = status_code(ExitStatus::kResolveFailed);
  } else if (!options.resolve_only) {
    status = download(options, terminal, source);
  }
  // Quiet, a failure is still said.
  if (status != 0 && options.quiet) terminal.say(terminal_text(terminal.last_message()), true);
  return status;
}

}  // namespace dorvane
