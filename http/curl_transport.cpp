/*
 * Keeps the user's transport choices (proxy, CA file and folder, agent, extra download headers) in
 * one mutex-guarded value and applies them to libcurl easy handles and header lists. Readers get a
 * copy, so a later change does not alter a request already set up. It also splits reply header
 * lines into status, field, continuation and end, and compares header names with ASCII case
 * folding.
 */
#include "http/curl_transport.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "core/settings.h"

namespace dorvane {
namespace {

// Passed to libcurl as CURLOPT_MAXREDIRS.
constexpr long kMaxRedirects = 10;

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // A text of only blanks gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::mutex& transport_mutex() {
  static std::mutex mutex;
  return mutex;
}

UserTransport& transport_value() {
  static UserTransport transport;
  return transport;
}

std::string_view header_name(std::string_view line) {
  // Stops at ':' or ';', so the empty-header form "Referer;" gives the name "Referer" too.
  return trim_blanks(line.substr(0, line.find_first_of(":;")));
}

}  // namespace

void set_user_transport(UserTransport transport) {
  std::lock_guard lock(transport_mutex());
  transport_value() = std::move(transport);
}

UserTransport user_transport() {
  std::lock_guard lock(transport_mutex());
  // Returned by value under the lock, so the caller holds a snapshot.
  return transport_value();
}

void apply_transport_settings(const Settings& settings, std::vector<std::string> download_headers) {
  // The settings fill UserTransport in its field order.
  set_user_transport({settings.proxy, settings.ca_certificate, settings.ca_directory,
                      settings.user_agent, std::move(download_headers)});
}

std::vector<std::string> with_user_headers(std::vector<std::string> lines,
                                           const UserTransport& transport) {
  const auto replaced = [&](std::string_view name) {
    if (!transport.user_agent.empty() && equal_folded(name, "User-Agent")) return true;
    return std::any_of(
        transport.download_headers.begin(), transport.download_headers.end(),
        [&](const std::string& own) { return equal_folded(header_name(own), name); });
  };
  std::erase_if(lines, [&](const std::string& line) { return replaced(header_name(line)); });
  if (!transport.user_agent.empty()) lines.push_back("User-Agent: " + transport.user_agent);
  lines.insert(lines.end(), transport.download_headers.begin(), transport.download_headers.end());
  return lines;
}

// Callers may change these options after this call; perform_exchange sets its own redirect
// protocols and redirect following afterwards.
void apply_transport_basics(CURL* easy, const std::string& ca_file, TransportBounds bounds) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, bounds.connect_timeout_seconds);
  // With a limit of 1, a transfer that receives less than one byte a second for stall_seconds is
  // aborted.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, bounds.stall_seconds);
  const UserTransport user = user_transport();
  // A CA file given by the caller (a test's own) stands alone; the user's file and
  // folder stand together, each in place of the system's.
  const std::string& file = ca_file.empty() ? user.ca_file : ca_file;
  const std::string& folder = ca_file.empty() ? user.ca_directory : std::string();
  if (!file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, file.c_str());
  if (!file.empty() || !folder.empty()) {
    // CAPATH is set whenever a file or folder is given: to the folder, or to null when there is
    // none.
    curl_easy_setopt(easy, CURLOPT_CAPATH, folder.empty() ? nullptr : folder.c_str());
  }
  // For a caller's own proxy list, set_proxy overwrites this after apply_transport_basics returns.
  if (!user.proxy.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, user.proxy.c_str());
}

HeaderLine read_header_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  HeaderLine read;
  if (line.empty()) {
    read.kind = HeaderLine::Kind::kEnd;
  } else if (line.starts_with("HTTP/")) {
    read.kind = HeaderLine::Kind::kStatus;
    // Without a space, rest is empty and the status is left as it was. "HTTP/1.1 206 Partial
    // Content" gives status 206 and reason "Partial Content".
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest.remove_prefix(std::min<std::size_t>(1, rest.size()));
    const std::string_view code = rest.substr(0, rest.find(' '));
    std::from_chars(code.data(), code.data() + code.size(), read.status);
    read.reason = code.size() < rest.size() ? rest.substr(code.size() + 1) : std::string_view();
  } else if (line.front() == ' ' || line.front() == '\t') {
    // A line starting with a blank continues the value of the field before it.
    read.kind = HeaderLine::Kind::kContinuation;
    read.value = trim_blanks(line);
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    read.kind = HeaderLine::Kind::kField;
    read.name = line.substr(0, colon);
    read.value = trim_blanks(line.substr(colon + 1));
  }
  return read;
}

bool equal_folded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Only ASCII letters are folded, and texts of different lengths are never equal.
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

}  // namespace dorvane
