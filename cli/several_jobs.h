// dorvane-get with several jobs (several LINKs, or -i FILE): at most -j of
// them at once, all on the one transfer loop and its connections; one progress
// line per running job, redrawn in place on a terminal (one plain line per job
// every few seconds otherwise); a summary line per job at the end.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "cli/job_list.h"
#include "cli/options.h"

namespace dorvane {

struct JobsOutput {
  std::FILE* err;                // progress, messages and the summary
  bool is_terminal;              // progress redrawn in place
  std::function<int()> columns;  // the terminal's width; empty: unknown
};

// The jobs the options name: the LINKs, then the lines of -i's file. Problems
// (an unreadable file, a line that is no http or https address, no link at all)
// go into `problems`, one line each.
std::vector<JobSource> job_sources(const GetOptions& options, std::vector<std::string>& problems);

// Needs the state constructed and the request classes registered. Returns the
// exit status: 0 when every job is complete, else the first failed job's, or
// 128 + the signal that stopped the run.
int run_jobs(const GetOptions& options, const std::vector<JobSource>& sources,
             const JobsOutput& output);

}  // namespace dorvane
