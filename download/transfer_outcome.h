// How a transfer ended, as a value: it keeps its cause (the server's reason
// phrase, libcurl's code and the system's error number) and becomes the text
// the user sees only where it is shown.
#pragma once

#include "core/text.h"

namespace dorvane {

enum class Outcome {
  // stop() from a progress callback: the transfer ends right after that report,
  // and says nothing of its own (the empty text).
  kStoppedFromCallback,
  kNotInitialised,
  kAlreadyRunning,
  kCannotOpenFile,
  kTimedOut,
  kUserAborted,
  kServerStatus,  // an error status: the server's own reason phrase
  kNoRangeSupport,
  kUnknownLength,
  kComplete,
  kWrongRange,
  kWriteFailed,
  kLocalFileLarger,
  kTransport,       // the request failed below HTTP
  kRequestRefused,  // the request object would not take the request (a bad address)
  kVerifyFailed,    // complete, but not the bytes the resolver's MD5 names
  kNotRegularFile,  // a link, folder or device carries the target's name
  kNameTooLong,     // the target's name is beyond the file system's limit
  kReservedName,    // the name ends in ".dorvane", the mark of the program's control files
};

struct TransferOutcome {
  Outcome kind = Outcome::kNotInitialised;
  Text reason;        // kServerStatus
  int curl_code = 0;  // kTransport
  int os_error = 0;   // kTransport

  static TransferOutcome of(Outcome kind) { return {kind, {}, 0, 0}; }
};

Text outcome_text(const TransferOutcome& outcome);

}  // namespace dorvane
