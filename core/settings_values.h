// The checks of single setting values, shared by the settings file and the
// command line. Each "problem" function names what is wrong, or is empty when
// the value is good. Values are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// "host" or "host:port": a name, an IPv4 address or a bracketed IPv6 address,
// a port from 1 to 65535.
std::string resolver_host_problem(std::string_view host);

// A whole number from 1 to kMaxConnections.
std::optional<int> parse_connections(std::string_view text);
std::string connections_problem(std::string_view text);

// A rate as wget and curl take it: a number (a fraction allowed) with an
// optional suffix k or M (G too), 1k = 1024; 0 means no limit.
std::optional<std::int64_t> parse_rate(std::string_view text);
std::string rate_problem(std::string_view text);

// "[scheme://]host[:port]" with scheme http, https, socks4, socks4a, socks5 or
// socks5h, as libcurl takes a proxy.
std::string proxy_problem(std::string_view proxy);

// Text for one line of the file or of a request header: no control characters.
std::string one_line_problem(std::string_view text);

}  // namespace dorvane
