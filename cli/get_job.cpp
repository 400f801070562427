#include "cli/get_job.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/interruptible_transfer.h"
#include "cli/terminal_text.h"
#include "commands/app_state.h"
#include "commands/resolver_address.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

int status_code(ExitStatus status) {
  return static_cast<int>(status);
}

// The resolve's bounds. The test hook DORVANE_TEST_RESOLVE_SECONDS (1 to the
// default) shortens the time bound, so that tests of the program as a process
// need not wait a whole minute for a silent resolver; users never set it.
ResolverLimits resolver_limits() {
  ResolverLimits limits;
  if (const char* value = std::getenv("DORVANE_TEST_RESOLVE_SECONDS")) {
    const int seconds = std::atoi(value);
    if (seconds >= 1 && seconds < limits.total_seconds) limits.total_seconds = seconds;
  }
  return limits;
}

// Says where a resumed download takes up, before the transfer is driven.
class ResumeReport : public TransferDriver {
 public:
  ResumeReport(TerminalOps& terminal, TransferDriver& driver)
      : terminal_(terminal), driver_(driver) {}
  void drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) override {
    downloader.set_on_resumed([this](std::int64_t from) {
      terminal_.say("resuming at " + std::to_string(from) + " bytes");
    });
    driver_.drive(downloader, std::move(scope));
    downloader.set_on_resumed({});
  }

 private:
  TerminalOps& terminal_;
  TransferDriver& driver_;
};

int download(const GetOptions& options, TerminalOps& terminal, const DownloadSource& source) {
  if (!options.name.empty()) terminal.set_control_text(Control::编辑框_名称, options.name);
  const Text target = concat_text({options.folder, terminal.control_text(Control::编辑框_名称)});
  // As wget and aria2 do, the whole folder is made, not just its last level.
  std::error_code ignored;
  std::filesystem::create_directories(to_native_path(options.folder), ignored);
  terminal.say_target(target);

  ChunkDownloader& downloader = *app_state().downloader;
  InterruptibleTransfer transfer;
  ResumeReport resume_report(terminal, transfer);
  start_download(terminal, downloader, source, &resume_report);
  const TransferOutcome& outcome = downloader.outcome();
  const int signal_number = transfer.signal_number();
  if (outcome.kind == Outcome::kComplete || signal_number == 0) {
    return status_code(exit_status_of(outcome.kind));
  }
  // A stop right after a reply ends without a text; the user still hears of it.
  if (outcome.kind != Outcome::kUserAborted) {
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
