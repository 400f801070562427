// The command line of dorvane-get, read with CLI11.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/text.h"

namespace dorvane {

struct GetOptions {
  // Program texts (code page 936).
  Text link;             // the share link to resolve; empty with --url
  Text folder;           // ends in its separator; "./" for the current folder
  Text name;             // -o: the file name; empty: the resolved one
  Text url;              // --url: a direct address, downloaded without resolving
  std::string resolver;  // host[:port] of the resolver to ask
  bool resolve_only = false;
  bool quiet = false;
  bool verbose = false;  // -v: the transfer trace on standard error
};

struct CommandLine {
  std::optional<GetOptions> options;  // nullopt: nothing to do but exit with `status`
  int status = 0;
};

// Reads the arguments. --help and --version print to `out` and give status 0; a
// wrong command line is explained on `err` and gives the usage status.
CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out,
                               std::ostream& err);

// Why `host` cannot stand for a resolver as "host" or "host:port" (a name, an
// IPv4 address or a bracketed IPv6 address, a port from 1 to 65535); empty when it can.
std::string resolver_host_problem(const std::string& host);

// The folder text for a -d value: "./" when empty, else the value with a
// separator at its end (a "\" after a drive path such as "D:\tessory", else "/").
std::string folder_with_separator(const std::string& dir);

}  // namespace dorvane
