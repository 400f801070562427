// What dorvane-get says at the end of a run of several jobs: one line per job,
// and the run's exit status. Pure: values in, text out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorvane {

struct JobResult {
  std::string name;        // UTF-8: the file's name, or the link when none was learnt
  std::string outcome;     // UTF-8: the outcome as the terminal shows it
  int status = 0;          // the job's own exit status; 0: complete
  std::int64_t size = -1;  // the file's size; -1 when unknown
  std::int64_t added = 0;  // bytes this run added to the file
  std::int64_t elapsed_ms = 0;
};

// "Dorvane演示.bin  下载完毕  8.0 MiB  0:04  2.0 MiB/s".
std::string summary_line(const JobResult& result);

// 0 when every job is complete; otherwise the status of the first failed job in
// the order the jobs were given.
int overall_status(const std::vector<JobResult>& results);

// Lines drawn in place on a terminal, one per running job: each redraw moves
// the cursor back over the block drawn before and rewrites it. The lines must
// fit the terminal's width, or a wrapped line would push the block down.
class ProgressBlock {
 public:
  std::string redraw(const std::vector<std::string>& lines);
  // Leaves the block where it is: the next text goes below it.
  void leave() { drawn_ = 0; }

 private:
  std::size_t drawn_ = 0;
};

}  // namespace dorvane
