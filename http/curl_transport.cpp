#include "http/curl_transport.h"

#include <algorithm>
#include <charconv>

namespace dorvane {
namespace {

constexpr long kMaxRedirects = 10;

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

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
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, bounds.stall_seconds);
  if (!ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
}

HeaderLine read_header_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  HeaderLine read;
  if (line.empty()) {
    read.kind = HeaderLine::Kind::kEnd;
  } else if (line.starts_with("HTTP/")) {
    read.kind = HeaderLine::Kind::kStatus;
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest.remove_prefix(std::min<std::size_t>(1, rest.size()));
    const std::string_view code = rest.substr(0, rest.find(' '));
    std::from_chars(code.data(), code.data() + code.size(), read.status);
    read.reason = code.size() < rest.size() ? rest.substr(code.size() + 1) : std::string_view();
  } else if (line.front() == ' ' || line.front() == '\t') {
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
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

}  // namespace dorvane
