/*
 * Gathers the jobs of a run: the command-line links first, then the lines of the -i file or of
 * standard input. Problems are collected as text instead of stopping the run. Lines that
 * read_job_list rejects, and jobs the program text cannot hold, are reported with their place, but
 * the accepted jobs still stay in the list.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/several_jobs.h"
#include "cli/terminal_text.h"

namespace dorvane {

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
        // A file that cannot be opened gives no jobs at all, not even the links from the command
        // line.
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
  // Having nothing to do counts as a problem, so main exits with the usage status.
  if (sources.empty() && problems.empty()) problems.push_back("no link to download");
  return sources;
}

}  // namespace dorvane
