// The exit status of dorvane-get: 0 only for a complete file (checked against
// the resolver's MD5 when it gave one), otherwise one status per family of
// outcomes, so that a script can tell what to do about a failure.
#pragma once

#include <string>

#include "download/transfer_outcome.h"

namespace dorvane {

enum class ExitStatus {
  kComplete = 0,
  kOther = 1,          // the program could not work at all
  kUsage = 2,          // the command line is wrong
  kResolveFailed = 3,  // no download address from the resolver
  kNetwork = 4,        // the request failed below HTTP: connection, TLS, address, time
  kServer = 5,         // the server refused or answered wrongly
  kLocalFile = 6,      // the local file cannot be opened, written or resumed
  kVerification = 7,   // the file is whole, but its MD5 is not the resolver's
};

// The family of a transfer's outcome.
ExitStatus exit_status_of(Outcome outcome);

// A transfer stopped by a signal (Ctrl-C: SIGINT) exits as a shell reports it.
inline int interrupted_status(int signal_number) {
  return 128 + signal_number;
}

// The statuses, one per line, as --help lists them.
std::string exit_status_help();

}  // namespace dorvane
