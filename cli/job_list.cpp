/*
 * Reads a job list with one address per line. Blank lines and lines that start with # are skipped.
 * Every other line is trimmed and must be http or https with a host; those that fail become
 * problems with their line number. Lines that pass become share links or plain addresses by their
 * path, and a file name can be taken from an address's last path segment.
 */
#include "cli/job_list.h"

#include <algorithm>

namespace dorvane {
namespace {

// Newline is not listed because lines are split on it; \r is listed, so lines from CRLF files lose
// it.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
  });
}

// What follows "scheme://", or nothing when the scheme is neither http nor https.
std::string_view after_scheme(std::string_view link) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_folded(link, scheme)) return link.substr(scheme.size());
  }
  return {};
}

// The path of an address: from the first "/" after the host, up to "?" or "#".
std::string_view path_of(std::string_view link) {
  std::string_view rest = after_scheme(link);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A % not followed by two hex digits is copied as it stands, so "%zz" stays "%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// The match is case-sensitive: "/s/abc" and "/share/x" are share links, "/S/abc" is an address.
JobSource::Kind kind_of_link(std::string_view link) {
  const std::string_view path = path_of(link);
  return path.starts_with("/s/") || path.starts_with("/share/") ? JobSource::Kind::kShareLink
                                                                : JobSource::Kind::kAddress;
}

std::string link_problem(std::string_view link) {
  const std::string_view rest = after_scheme(link);
  if (rest.empty()) return "not an http or https address";
  if (rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return "no host";
  return {};
}

JobList read_job_list(std::string_view content) {
  JobList list;
  int number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::string_view line = trimmed(content.substr(0, end));
    // A last line without a newline is still read; number counts skipped lines too, so each
    // problem points at its real line in the file.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (std::string why = link_problem(line); !why.empty()) {
      list.problems.push_back({number, std::move(why)});
      continue;
    }
    list.jobs.push_back({kind_of_link(line), std::string(line), number});
  }
  return list;
}

std::string name_from_address(std::string_view address) {
  const std::string_view path = path_of(address);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.empty()) return "index.html";
  return percent_decoded(last);
}

}  // namespace dorvane
