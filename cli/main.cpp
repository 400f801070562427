// dorvane-get: the resolve and download commands on a terminal, for machines
// without a display.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/exit_status.h"
#include "cli/get_job.h"
#include "cli/options.h"
#include "cli/several_jobs.h"
#include "cli/terminal_size.h"
#include "commands/app_state.h"
#include "core/builtin_libraries.h"
#include "core/heap_tuning.h"
#include "core/library_table.h"
#include "core/settings.h"
#include "download/server_link.h"
#include "download/transfer_trace.h"
#include "http/blocking_fetch.h"
#include "http/curl_transport.h"
#include "http/server_xml_http.h"

int main(int argc, char** argv) {
  using namespace dorvane;
  const CommandLine command_line = parse_command_line(argc, argv, std::cout, std::cerr);
  if (!command_line.options) return command_line.status;
  // A peer that closes its end must not end the process: the transfers see it as an error.
  std::signal(SIGPIPE, SIG_IGN);
  tune_heap();
  ole_initialize(nullptr);
  register_wininet_transport();
  register_server_xml_http();
  construct_state();
  GetOptions options = *command_line.options;
  if (options.verbose) set_transfer_trace(true);
  // Quiet, the facts are printed only when they are what was asked for.
  TerminalOps terminal({options.quiet && !options.resolve_only ? nullptr : stdout, stderr,
                        isatty(STDERR_FILENO) == 1, options.quiet});
  if (isatty(STDERR_FILENO) == 1) terminal.follow_terminal_width(STDERR_FILENO);
  // The command line over the environment over the settings file.
  std::vector<std::string> warnings;
  const Settings settings = load_settings(options.given, &warnings);
  apply_transport_settings(settings, options.headers);
  set_transfer_limits({settings.connections, settings.limit_rate});
  for (std::string& warning : take_settings(options, settings))
    warnings.push_back(std::move(warning));
  for (const std::string& warning : warnings) terminal.say("dorvane-get: warning: " + warning);
  int status = 0;
  if (options.several()) {
    std::vector<std::string> problems;
    const std::vector<JobSource> sources = job_sources(options, problems);
    for (const std::string& problem : problems) std::cerr << "dorvane-get: " << problem << '\n';
    status = problems.empty() ? run_jobs(options, sources,
                                         {stderr, isatty(STDERR_FILENO) == 1,
                                          isatty(STDERR_FILENO) == 1 ? std::function<int()>([] {
                                            return terminal_columns(STDERR_FILENO);
                                          })
                                                                     : std::function<int()>()})
                              : static_cast<int>(ExitStatus::kUsage);
  } else {
    status = run_get(options, terminal);
  }
  release_state();
  release_bound_libraries();
  ole_uninitialize();
  return status;
}
