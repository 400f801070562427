// What every libcurl handle of the program shares, whichever caller sets it up:
// the schemes it may fetch, redirects, certificates, time bounds, keep-alive,
// and the reading of reply header lines.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace dorvane {

struct TransportBounds {
  // A connection (name lookup and TLS included) must come up within this bound.
  long connect_timeout_seconds = 30;
  // A transfer that receives less than one byte a second over this bound is given
  // up. libcurl averages over its last few seconds, so a stall after data ends up
  // to about five seconds later than the bound.
  long stall_seconds = 30;
};

// Only http and https, also after a redirect (an address from a reply is
// untrusted), at most 10 redirects, certificates verified against `ca_file`
// when given (else the system's), TCP keep-alive and no delay, no signals.
void apply_transport_basics(CURL* easy, const std::string& ca_file, TransportBounds bounds);

// One line of a reply head, line end removed.
struct HeaderLine {
  enum class Kind { kStatus, kField, kContinuation, kEnd, kOther };
  Kind kind = Kind::kOther;
  int status = 0;           // kStatus: the code, 0 when unreadable
  std::string_view reason;  // kStatus: the reason phrase
  std::string_view name;    // kField
  std::string_view value;   // kField, kContinuation: blanks trimmed
};
HeaderLine read_header_line(std::string_view line);

// ASCII case-insensitive equality, as header names compare.
bool equal_folded(std::string_view a, std::string_view b);

}  // namespace dorvane
