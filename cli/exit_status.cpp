/*
 * Sorts each transfer outcome into the family of exit status a script sees, and gives the help
 * text that lists every status. The numbers come from the ExitStatus enum. The 130 and 143 in the
 * text are interrupted_status for SIGINT (2) and SIGTERM (15), which is 128 plus the signal.
 */
#include "cli/exit_status.h"

namespace dorvane {

ExitStatus exit_status_of(Outcome outcome) {
  // The switch has no default; outcomes with no family of their own, such as a stop from the
  // callback or a user abort, break out and end as kOther.
  switch (outcome) {
    case Outcome::kComplete:
      return ExitStatus::kComplete;
    case Outcome::kTransport:
    case Outcome::kRequestRefused:
    case Outcome::kTimedOut:
      return ExitStatus::kNetwork;
    case Outcome::kServerStatus:
    case Outcome::kNoRangeSupport:
    case Outcome::kUnknownLength:
    case Outcome::kWrongRange:
      return ExitStatus::kServer;
    case Outcome::kCannotOpenFile:
    case Outcome::kWriteFailed:
    case Outcome::kLocalFileLarger:
    case Outcome::kNotRegularFile:
    case Outcome::kNameTooLong:
    case Outcome::kReservedName:
      return ExitStatus::kLocalFile;
    case Outcome::kVerifyFailed:
      return ExitStatus::kVerification;
    case Outcome::kStoppedFromCallback:
    case Outcome::kNotInitialised:
    case Outcome::kAlreadyRunning:
    case Outcome::kUserAborted:
      break;
  }
  return ExitStatus::kOther;
}

std::string exit_status_help() {
  return "  0    the file is complete (and matches the resolver's MD5 when it gave one)\n"
         "  1    the program could not work at all\n"
         "  2    wrong command line\n"
         "  3    resolve failed: the resolver gave no download address (the last line\n"
         "       says why)\n"
         "  4    network: no connection, a dropped or stalled transfer, TLS, a bad address\n"
         "  5    server: an error status, no range support, wrong ranges or length\n"
         "  6    local file: cannot be opened or written, not a regular file, larger than\n"
         "       the remote file\n"
         "  7    verification: the whole file does not match the resolver's MD5\n"
         "  130  interrupted by Ctrl-C (143: by SIGTERM); the partial file is kept, and the\n"
         "       next run resumes it\n";
}

}  // namespace dorvane
