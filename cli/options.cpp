#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "commands/resolver_address.h"

namespace dorvane {
namespace {

constexpr char kDescription[] =
    "Resolves a share link of a cloud disk through a resolver, prints the file's name, size,\n"
    "MD5 and download address, and downloads the file into the current folder in 20 KB\n"
    "ranges, resuming a partial download left by an earlier run and checking the MD5.";

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_drive_path(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && is_letter(path[0]);
}

bool is_name_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string port_problem(std::string_view port) {
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
      value > 65535) {
    return "the port must be a number from 1 to 65535";
  }
  return {};
}

// A value the program cannot hold in code page 936 would name another file or link.
std::string representable(const std::string& value) {
  return program_text(value) ? std::string() : "holds characters code page 936 cannot write";
}

std::string plain_name_problem(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return "must be a file name without a folder (choose the folder with -d)";
  }
  return representable(name);
}

}  // namespace

std::string resolver_host_problem(const std::string& host) {
  std::string_view rest = host;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1 ||
        rest.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
            std::string_view::npos) {
      return "an IPv6 address goes in brackets: [::1]:8080";
    }
    rest.remove_prefix(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (name.empty() || name.size() > 253 || !std::all_of(name.begin(), name.end(), is_name_char)) {
      return "give the resolver as HOST or HOST:PORT (letters, digits, '-' and '.')";
    }
    rest.remove_prefix(name.size());
  }
  if (rest.empty()) return {};
  if (!rest.starts_with(':')) return "give the resolver as HOST or HOST:PORT";
  return port_problem(rest.substr(1));
}

std::string folder_with_separator(const std::string& dir) {
  if (dir.empty()) return "./";
  if (dir.ends_with('/') || dir.ends_with('\\')) return dir;
  return dir + (is_drive_path(dir) ? "\\" : "/");
}

CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out,
                               std::ostream& err) {
  CLI::App app(kDescription, "dorvane-get");
  std::string link, dir, name, url;
  GetOptions options;
  options.resolver = std::string(build_resolver_host());
  // An option given twice takes its last value, as in most tools (an alias may set it first).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("LINK", link, "the share link to resolve")
      ->check(representable)
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.add_option("-d,--directory", dir,
                 "download into DIR, made when missing; D:\\ is your download folder")
      ->type_name("DIR")
      ->check(representable);
  auto* resolve_only = app.add_flag("--resolve-only", options.resolve_only,
                                    "print the four facts and stop, without downloading");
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
  app.add_flag("-v,--verbose", options.verbose,
               "trace every state change and range request of the transfer on standard error "
               "(as DORVANE_TRACE=1 does)");
  app.set_version_flag("--version", "dorvane-get " DORVANE_VERSION);
  url_option->needs(output)->excludes(resolve_only);
  app.footer("Exit status:\n" + exit_status_help());

  try {
    app.parse(argc, argv);
    if (link.empty() == url.empty()) {
      throw CLI::ValidationError("give either a share LINK or --url URL -o NAME");
    }
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return {std::nullopt, status == 0 ? 0 : static_cast<int>(ExitStatus::kUsage)};
  }
  // Every value passed its check, so each converts.
  options.link = *program_text(link);
  options.url = *program_text(url);
  options.name = *program_text(name);
  options.folder = *program_text(folder_with_separator(dir));
  return {std::move(options), 0};
}

}  // namespace dorvane
