// The jobs of one dorvane-get run: links on the command line or the lines of a
// list file (-i), each a share link to resolve or a direct address to fetch.
// Pure: text in, values out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

struct JobSource {
  enum class Kind { kShareLink, kAddress };
  Kind kind = Kind::kShareLink;
  std::string text;  // as given, UTF-8
  int line = 0;      // its line in the list file; 0 from the command line
};

struct JobListProblem {
  int line = 0;
  std::string why;
};

struct JobList {
  std::vector<JobSource> jobs;
  std::vector<JobListProblem> problems;
};

// A share link has the path of one ("/s/..." or "/share/..."); any other http or
// https address is a direct address of the file.
JobSource::Kind kind_of_link(std::string_view link);

// Why `link` cannot be a job (not an http or https address); empty when it can.
std::string link_problem(std::string_view link);

// One link per line; blank lines and lines whose first non-blank is "#" are
// skipped, surrounding blanks and a trailing "\r" are dropped.
JobList read_job_list(std::string_view content);

// The file name a direct address gives, as wget names it: the last segment of
// its path, percent-decoded; "index.html" when the path ends in "/".
std::string name_from_address(std::string_view address);

}  // namespace dorvane
