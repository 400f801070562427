// The command line of dorvane-get, read with CLI11.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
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
  // What the command line says of the settings (UTF-8): resolver, directory,
  // proxy, CA file and agent; it goes over the environment and the settings file.
  SettingsLayer given;
  std::vector<std::string> headers;  // -H: "Name: value" for the download requests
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

// Takes the settings in force (the command line's part included): the resolver,
// and the folder when no -d was given. Returns warnings about settings it cannot use.
std::vector<std::string> take_settings(GetOptions& options, const Settings& settings);

// Why a -H value cannot be sent: "Name: value" (or "Name:", which drops a header
// the program would send) with a header name of token characters, on one line,
// and no Range, which the download sets itself. Empty when it can.
std::string header_problem(const std::string& header);

// The folder text for a -d value: "./" when empty, else the value with a
// separator at its end (a "\" after a drive path such as "D:\tessory", else "/").
std::string folder_with_separator(const std::string& dir);

}  // namespace dorvane
