/*
 * Checks and parses single setting values: the resolver host, the connection count, the rate, the
 * proxy and one-line text. Each problem function returns an empty string for a good value and a
 * message otherwise. connections_problem and rate_problem only wrap their parse functions, so what
 * is accepted and what is reported cannot drift apart. proxy_problem strips the scheme and
 * credentials and then hands the rest to host_port_problem, which ends with port_problem.
 */
#include "core/settings_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/settings.h"

namespace dorvane {
namespace {

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '-' || c == '.';
}

// from_chars must consume the whole text: "80x" stops early, "+80" and "99999" exceed or fail the
// range, and "" is refused before the value is read.
std::string port_problem(std::string_view port) {
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
      value > 65535) {
    return "the port must be a number from 1 to 65535";
  }
  return {};
}

// "host[:port]" with a name, IPv4 or bracketed IPv6 host; `what` names it in the text.
std::string host_port_problem(std::string_view rest, std::string_view what) {
  // Only hex digits, ':' and '.' may stand between the brackets, and close == 1 refuses "[]". What
  // follows ']' must be empty or ":port".
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1 ||
        rest.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
            std::string_view::npos) {
      return "an IPv6 address goes in brackets: [::1]:8080";
    }
    rest.remove_prefix(close + 1);
  } else {
    // The name runs to the first ':', so "host:8080" leaves ":8080" for the port. An unbracketed
    // IPv6 address such as "::1" yields an empty name and is refused.
    const std::string_view name = rest.substr(0, rest.find(':'));
    if (name.empty() || name.size() > 253 || !std::all_of(name.begin(), name.end(), is_name_char)) {
      return "give the " + std::string(what) +
             " as HOST or HOST:PORT (letters, digits, '-' and '.')";
    }
    rest.remove_prefix(name.size());
  }
  if (rest.empty()) return {};
  if (!rest.starts_with(':')) return "give the " + std::string(what) + " as HOST or HOST:PORT";
  return port_problem(rest.substr(1));
}

}  // namespace

std::string resolver_host_problem(std::string_view host) {
  return host_port_problem(host, "resolver");
}

std::optional<int> parse_connections(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMaxConnections) {
    return std::nullopt;
  }
  return value;
}

std::string connections_problem(std::string_view text) {
  if (parse_connections(text)) return {};
  return "must be a whole number from 1 to " + std::to_string(kMaxConnections);
}

// The suffix is removed before the digit check, so "1.5k" is read as 1.5 × 1024 = 1536 bytes.
// floor drops any part of a byte, so "0.5" gives 0, which means no limit.
std::optional<std::int64_t> parse_rate(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        unit = 1024;
        break;
      case 'm':
      case 'M':
        unit = 1024 * 1024;
        break;
      case 'g':
      case 'G':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  // Digits, optionally a point and more digits: no sign, no exponent.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), is_digit);
  };
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const double bytes = std::floor(value * static_cast<double>(unit));
  // This bound stays below the int64 maximum of about 9.22e18, so the cast is defined. For
  // example, "9000000000G" (about 9.66e18) is refused.
  if (!(bytes < 9.0e18)) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

std::string rate_problem(std::string_view text) {
  if (parse_rate(text)) return {};
  return "must be a number of bytes a second, optionally with k or M (1k = 1024); 0 for none";
}

std::string proxy_problem(std::string_view proxy) {
  if (const std::string line = one_line_problem(proxy); !line.empty()) return line;
  std::string_view rest = proxy;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    static constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                                 "socks4a", "socks5", "socks5h"};
    std::string scheme(rest.substr(0, scheme_end));
    for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) {
      return "the proxy's scheme must be http, https, socks4, socks4a, socks5 or socks5h";
    }
    rest.remove_prefix(scheme_end + 3);
  }
  // user:password@ may come first; a trailing "/" is allowed.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  return host_port_problem(rest, "proxy");
}

// Bytes 0x80 and above pass through the unsigned comparison, so UTF-8 text is accepted. Only bytes
// below 0x20 and DEL are refused.
std::string one_line_problem(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "must not hold control characters or line breaks";
  }
  return {};
}

}  // namespace dorvane
