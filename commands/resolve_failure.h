// Why a resolve gave no download address, kept as a value with what the
// transport and the resolver said, and its text for the user.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "http/transport_failure.h"

namespace dorvane {

enum class ResolveFailure {
  kNone,          // the reply gave a download address
  kRefused,       // nobody listens at the resolver's address
  kNameNotFound,  // the resolver's host name does not resolve
  kUnreachable,   // no route to the resolver
  kDropped,       // the connection broke before the reply was whole
  kBadReply,      // a reply that is not HTTP, or a redirect to where we do not go
  kTooLarge,      // a reply (or its head) beyond the size we take
  kTooSlow,       // no whole reply within the resolve's time bound
  kErrorStatus,   // an error status (4xx, 5xx) and no download address
  kNoAddress,     // a reply without a download address among its fields
  kOther,         // any other failure of the request
};

struct ResolveOutcome {
  ResolveFailure failure = ResolveFailure::kNone;
  int curl_code = 0;  // libcurl's result code of the exchange (a CURLcode), 0: none
  int os_error = 0;   // the system's error number libcurl saw, 0: none
  int status = 0;     // the reply's HTTP status, 0 without a reply
  Text reason = {};   // its reason phrase as sent
};

// The resolve failure a transport failure of the resolver's request means.
ResolveFailure resolve_failure_of(TransportFailure failure);

// The line the user reads, always starting "解析失败："; the empty text for kNone.
// `bound_seconds` is the time bound the resolve ran under.
Text resolve_failure_text(const ResolveOutcome& outcome, std::int32_t bound_seconds);

}  // namespace dorvane
