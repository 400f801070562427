/*
 * Records what one job's observer hears and turns a finished slot into its summary result. The
 * observer methods fill the slot as the job goes: resolved and progress set the size, name_chosen
 * sets the shown name and queues a "Saving to" line, and finished stores the outcome and the bytes
 * this run added. result_of reads those fields once finished has stored an outcome, and maps the
 * stage the job stopped at to a status and terminal text. fitted_name trims a name to a fixed
 * number of columns.
 */
#include "cli/job_slot.h"

#include <charconv>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "core/windows_path.h"
#include "download/target_names.h"

namespace dorvane {
namespace {

// Parses the whole text as a non-negative decimal; anything else gives -1, the unknown size. For
// example, "12a" has trailing text, "" is not a number, and "-5" is negative, so each gives -1.
std::int64_t size_of(const Text& text) {
  std::int64_t size = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && size >= 0 ? size : -1;
}

}  // namespace

void JobSlot::resolved(const ShareFacts& facts, const ResolveOutcome&) {
  size = size_of(facts.file_size);
}

void JobSlot::name_chosen(const Text& path) {
  name = terminal_text(split_target_path(path).name);
  lines.push_back("Saving to: " + printable(to_native_path(path)));
}

void JobSlot::resumed(std::int64_t from) {
  lines.push_back(name + ": resuming at " + std::to_string(from) + " bytes");
}

// A report taken while the part on disk is checked leaves the earlier size alone; any other report
// gives the transfer's total.
void JobSlot::progress(const ProgressReport& r) {
  report = r;
  if (!r.checking) size = r.total;
}

void JobSlot::finished(const JobOutcome& o) {
  outcome = o;
  // Counts only the bytes this run wrote: the position minus where it resumed. Without a run,
  // added keeps its value of 0.
  if (run) added = run->position() - run->resumed_from();
}

// The result of a job that ended, with its status and the text the user reads.
JobResult result_of(const JobSlot& slot, std::int64_t now_ms, int signal_number,
                    std::int32_t resolve_seconds) {
  JobResult r;
  r.name = slot.name;
  r.size = slot.size;
  // A negative count is shown as 0 bytes added.
  r.added = slot.added < 0 ? 0 : slot.added;
  // A started_ms of 0 marks a job that never started, so its time reads 0.
  r.elapsed_ms = slot.started_ms > 0 ? now_ms - slot.started_ms : 0;
  // Requires that finished has stored an outcome in the slot.
  const JobOutcome& o = *slot.outcome;
  switch (o.stage) {
    case JobOutcome::Stage::kResolve:
      r.outcome = terminal_text(resolve_failure_text(o.resolve, resolve_seconds));
      // A cancelled resolve counts as interrupted only when a signal stopped the run; otherwise it
      // is a resolve failure.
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
      // Both ways of stopping are shown as a user abort. With a signal the status is the signal's;
      // otherwise it is the kind's own exit status.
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
    // The byte length comes from the UTF-8 lead byte: below 0x80 one, 0xF0 and up four, 0xE0 and
    // up three, else two. For "a演" in 2 columns, 'a' uses 1, the 3-byte character needs 2 more,
    // and 3 > 2, so only "a" is kept.
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    const int width = length == 1 ? 1 : 2;
    if (used + width > columns) break;
    used += width;
    i += length;
  }
  // The cut falls on a character boundary found by the loop, so the result holds whole characters.
  return i < name.size() ? name.substr(0, i) : name;
}

}  // namespace dorvane
