/*
 * Formats a finished job's summary line, picks the run's exit status from the job results, and
 * redraws a block of progress lines in place with ANSI escapes.
 */
#include "cli/job_summary.h"

#include "cli/progress_line.h"

namespace dorvane {
namespace {

// Shows minutes and seconds, and adds hours only from one hour on: 65000 ms gives "1:05" and
// 3725000 ms gives "1:02:05".
std::string duration(std::int64_t ms) {
  const std::int64_t s = ms / 1000;
  const std::string seconds = (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
  if (s < 3600) return std::to_string(s / 60) + ":" + seconds;
  const std::string minutes = ((s / 60) % 60 < 10 ? "0" : "") + std::to_string((s / 60) % 60);
  return std::to_string(s / 3600) + ":" + minutes + ":" + seconds;
}

}  // namespace

std::string summary_line(const JobResult& result) {
  std::string line = result.name + "  " + result.outcome;
  line += "  " + (result.size >= 0 ? byte_count(result.size) : std::string("--"));
  line += "  " + duration(result.elapsed_ms);
  if (result.added > 0 && result.elapsed_ms > 0) {
    // This is the average speed over the job's whole time: 8 MiB added in 4000 ms gives "2.0
    // MiB/s".
    line += "  " + byte_count(result.added * 1000 / result.elapsed_ms) + "/s";
  } else {
    line += "  --";
  }
  return line;
}

int overall_status(const std::vector<JobResult>& results) {
  for (const JobResult& r : results) {
    if (r.status != 0) return r.status;
  }
  return 0;
}

std::string ProgressBlock::redraw(const std::vector<std::string>& lines) {
  std::string out;
  // Back to the first column of the block's first line.
  if (drawn_ > 0) out += "\x1b[" + std::to_string(drawn_) + "F";
  for (const std::string& line : lines) out += "\x1b[2K" + line + "\n";
  // A block that got shorter leaves nothing of its old lines below.
  out += "\x1b[J";
  // drawn_ records how many lines were written, so the next redraw climbs exactly that many.
  drawn_ = lines.size();
  return out;
}

}  // namespace dorvane
