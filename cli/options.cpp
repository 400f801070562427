/*
 * Reads dorvane-get's command line with CLI11 into GetOptions, checking each value as it is read
 * so that the conversions after parsing cannot fail. parse_command_line declares the options and
 * their checks, then applies the rules that span several options: links or --url but not both, and
 * no -o or --resolve-only with several jobs. Values given on the command line are also recorded in
 * options.given, which main layers over the environment and the settings file. take_settings then
 * copies the settings in force back into the options. Parse errors, --help and --version return no
 * options and a status.
 */
#include "cli/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/job_list.h"
#include "cli/terminal_text.h"
#include "commands/resolver_address.h"
#include "core/native_text.h"
#include "core/settings_values.h"
#include "download/target_names.h"

namespace dorvane {
namespace {

constexpr char kDescription[] =
    "Resolves a share link of a cloud disk through a resolver, prints the file's name, size,\n"
    "MD5 and download address, and downloads the file into the current folder in 20 KB\n"
    "ranges, resuming a partial download left by an earlier run and checking the MD5.";

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive path starts with a letter and a colon, as in "D:" or "D:\x".
bool is_drive_path(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && is_letter(path[0]);
}

// A value the program cannot hold in code page 936 would name another file or link.
std::string representable(const std::string& value) {
  return program_text(value) ? std::string() : "holds characters code page 936 cannot write";
}

// A folder or name of the user's own system: any UTF-8 name, kept as it is
// (core/native_text.h).
std::string native_name_problem(const std::string& value) {
  return native_to_text(value) ? std::string() : "is no UTF-8 name a file system holds";
}

// Rejects empty, "." and "..", and any name holding either separator, so -o cannot leave the
// folder chosen with -d.
std::string plain_name_problem(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return "must be a file name without a folder (choose the folder with -d)";
  }
  if (is_control_file_name(name)) {
    return "must not end in .dorvane: such names mark the hidden control files of partial "
           "downloads";
  }
  return native_name_problem(name);
}

// These are the characters HTTP allows in a header field name.
bool is_token_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A file the TLS library can read: a readable regular file, not a folder or a FIFO.
std::string readable_file_problem(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. The file is opened only to
  // check its type and is closed at once.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular ? std::string() : path + ": not a regular file";
}

}  // namespace

std::string header_problem(const std::string& header) {
  // The name is everything before the first colon. "X-Key" (no colon) and ": v" (empty name) are
  // both refused.
  const std::size_t colon = header.find(':');
  const std::string name = header.substr(0, colon);
  if (colon == std::string::npos || name.empty() ||
      !std::all_of(name.begin(), name.end(), is_token_char)) {
    return "give a header as \"Name: value\"";
  }
  if (!one_line_problem(header).empty()) return "a header must not hold line breaks";
  std::string folded = name;
  // Header names ignore case, so the name is folded to lower case and "RANGE" is caught as well as
  // "Range".
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (folded == "range") return "the download asks for its ranges itself";
  return {};
}

std::vector<std::string> take_settings(GetOptions& options, const Settings& settings) {
  std::vector<std::string> warnings;
  // The resolver always comes from the settings, which already include any --resolver given on the
  // command line.
  options.resolver = settings.resolver;
  // A -d on the command line wins. The settings' folder is used only when -d was absent and that
  // folder is not empty.
  if (!options.given.directory && !settings.directory.empty()) {
    const std::string folder = folder_with_separator(settings.directory);
    if (const auto text = native_to_text(folder)) {
      options.folder = *text;
    } else {
      warnings.push_back("directory " + settings.directory +
                         ": is no UTF-8 name a file system holds; not used");
    }
  }
  return warnings;
}

std::string folder_with_separator(const std::string& dir) {
  if (dir.empty()) return "./";
  if (dir.ends_with('/') || dir.ends_with('\\')) return dir;
  // A drive path gets "\": "D:\tessory" gives "D:\tessory\", while "out" gives "out/". A value
  // that already ends in a separator is returned unchanged.
  return dir + (is_drive_path(dir) ? "\\" : "/");
}

CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out,
                               std::ostream& err) {
  CLI::App app(kDescription, "dorvane-get");
  std::vector<std::string> links;
  std::string dir, name, url;
  GetOptions options;
  // The built-in resolver is the default, and the help text shows it.
  options.resolver = std::string(build_resolver_host());
  // An option given twice takes its last value, as in most tools (an alias may set it first).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("LINK", links,
                 "the share link to resolve; with several, each a share link or a file's own "
                 "address")
      ->check(representable)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* input_option =
      app.add_option("-i,--input-file", options.input_file,
                     "download the links of FILE, one a line (\"-\": standard input; \"#\" "
                     "starts a comment)")
          ->type_name("FILE");
  app.add_option("-j,--jobs", options.jobs, "download N of several links at once (default 3)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  auto* dir_option =
      app.add_option("-d,--directory", dir,
                     "download into DIR, made when missing; D:\\ is your download folder")
          ->type_name("DIR")
          ->check(native_name_problem);
  auto* resolve_only = app.add_flag("--resolve-only", options.resolve_only,
                                    "print the four facts and stop, without downloading");
  auto* resolver_option =
      app.add_option("--resolver", options.resolver,
                     "ask the resolver at HOST[:PORT] (default " + options.resolver + ")")
          ->type_name("HOST[:PORT]")
          ->check(resolver_host_problem);
  auto* url_option = app.add_option("--url", url, "download this address, without resolving")
                         ->type_name("URL")
                         ->check(representable);
  auto* output =
      app.add_option("-o,--output", name, "save as NAME in the folder (default: the resolved name)")
          ->type_name("NAME")
          ->check(plain_name_problem);
  app.add_flag("-q,--quiet", options.quiet, "print no progress and no messages but failures");
  std::string ca_file, proxy, agent;
  auto* ca_option =
      app.add_option("--ca-certificate", ca_file,
                     "trust the certificate authorities in FILE (PEM) instead of the system's")
          ->type_name("FILE")
          ->check(readable_file_problem);
  auto* proxy_option =
      app.add_option("--proxy", proxy, "use this proxy, [SCHEME://]HOST[:PORT], for every request")
          ->type_name("URL")
          ->check(proxy_problem);
  auto* agent_option =
      app.add_option("-U,--user-agent", agent, "send AGENT as the User-Agent of every request")
          ->type_name("AGENT")
          ->check(one_line_problem);
  app.add_option("-H,--header", options.headers,
                 "send this header with every download request (repeatable; \"Name:\" drops one)")
      ->type_name("'NAME: VALUE'")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)  // one header a -H: the words after it are the link
      ->check(header_problem);
  app.add_flag("-v,--verbose", options.verbose,
               "trace every state change and range request of the transfer on standard error "
               "(as DORVANE_TRACE=1 does)");
  std::string connections, limit_rate;
  auto* connections_option =
      app.add_option("--connections", connections,
                     "use up to N connections per server (1 to 32; default 16), as many as "
                     "raise the speed")
          ->type_name("N")
          ->check([](const std::string& v) { return connections_problem(v); });
  auto* rate_option =
      app.add_option("--limit-rate", limit_rate,
                     "receive at most RATE bytes a second over all connections (k and M suffixes)")
          ->type_name("RATE")
          ->check([](const std::string& v) { return rate_problem(v); });
  app.set_version_flag("--version", "dorvane-get " DORVANE_VERSION);
  // --url needs -o because nothing is resolved to name the file, and it cannot go with
  // --resolve-only, which would have nothing to resolve.
  url_option->needs(output)->excludes(resolve_only);
  app.footer(
      "Several links (or -i FILE) are downloaded -j at a time, each under its own name, with\n"
      "one progress line per running job and a summary line per job at the end (name,\n"
      "outcome, size, time, average speed). The exit status is then 0 only when every job\n"
      "is complete, otherwise the status of the first failed job in the order given.\n\n"
      "Exit status:\n" +
      exit_status_help());

  try {
    app.parse(argc, argv);
    // -i counts as links before its file is read.
    const bool has_links = !links.empty() || *input_option;
    // Exactly one of links and --url is required; both or neither is an error.
    if (has_links == !url.empty()) {
      throw CLI::ValidationError(
          "give either a share LINK (or several, or -i FILE) or --url URL -o NAME");
    }
    // A run has several jobs when it has more than one link or any -i.
    if (links.size() > 1 || *input_option) {
      options.links = links;
      if (*output) {
        throw CLI::ValidationError("-o names one file; with several links each keeps its own name");
      }
      if (options.resolve_only) throw CLI::ValidationError("--resolve-only takes one LINK");
      // Each command-line link must be an http or https address. List-file lines are checked when
      // the file is read.
      for (const std::string& link : links) {
        if (const std::string why = link_problem(link); !why.empty()) {
          throw CLI::ValidationError(link + ": " + why);
        }
      }
    }
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error. Its status 0 for help and version is
    // kept; any error becomes the usage status.
    const int status = app.exit(e, out, err);
    return {std::nullopt, status == 0 ? 0 : static_cast<int>(ExitStatus::kUsage)};
  }
  // Every value passed its check, so each converts.
  if (links.size() == 1 && !*input_option) options.link = *program_text(links.front());
  options.url = *program_text(url);
  options.name = *native_to_text(name);
  // With no -d this gives "./", the current folder.
  options.folder = *native_to_text(folder_with_separator(dir));
  // Only the options actually given are recorded in given, so any left unset let the environment
  // and the settings file decide.
  if (*resolver_option) options.given.resolver = options.resolver;
  if (*dir_option) options.given.directory = dir;
  if (*ca_option) options.given.ca_certificate = ca_file;
  if (*proxy_option) options.given.proxy = proxy;
  if (*agent_option) options.given.user_agent = agent;
  if (*connections_option) options.given.connections = parse_connections(connections);
  if (*rate_option) options.given.limit_rate = parse_rate(limit_rate);
  return {std::move(options), 0};
}

}  // namespace dorvane
