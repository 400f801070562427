// What every libcurl handle of the program shares, whichever caller sets it up:
// the schemes it may fetch, redirects, certificates, time bounds, keep-alive,
// and the reading of reply header lines.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

struct Settings;

// What the user chose for every request of the program, from the settings, the
// environment and the command line. One value for the whole process.
struct UserTransport {
  std::string proxy;         // empty: libcurl reads http_proxy, https_proxy, no_proxy ...
  std::string ca_file;       // PEM file trusted instead of the system's; empty: the system's
  std::string ca_directory;  // a hashed folder of CA certificates; empty: none
  std::string user_agent;    // empty: each request's own agent
  // "Name: value" lines sent with every download request (not with the resolver's,
  // which goes to another server): a line replaces the request's own header of that name.
  std::vector<std::string> download_headers;
};
void set_user_transport(UserTransport transport);
UserTransport user_transport();

// What both front-ends call once their settings are known: the proxy, the CA
// file and folder and the agent of `settings`, and the download headers.
void apply_transport_settings(const Settings& settings,
                              std::vector<std::string> download_headers = {});

// The header lines of a download request once the user's agent and headers are
// in: a User-Agent line carries the user's agent when one is set; a user's header
// replaces every line of the same name; the others are added at the end.
std::vector<std::string> with_user_headers(std::vector<std::string> lines,
                                           const UserTransport& transport);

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
// when given (else the user's CA file and folder, else the system's), the user's
// proxy, TCP keep-alive and no delay, no signals.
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
