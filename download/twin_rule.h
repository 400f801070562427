// When a range request at the tail of a transfer lags enough that asking for
// its bytes again on an idle connection (a twin) is worth it: pure arithmetic
// over byte counts and milliseconds.
#pragma once

#include <cstdint>

namespace dorvane {

// What is known of one request in flight.
struct LagFacts {
  std::int64_t remaining_bytes = 0;  // of its range, not yet received
  std::int64_t received = 0;         // body bytes since its send
  std::int64_t elapsed_ms = 0;       // since its send
  std::int64_t silent_ms = 0;        // since its body last grew (or its send)
  std::int64_t twin_bytes = 0;       // what a twin would ask for
  double fresh_rate = 0;             // bytes per ms of a fresh request; 0: unknown
  std::int64_t rtt_ms = 0;           // the server's round trip; 0: unknown
};

// A request is given this long before its pace is judged, and counts as
// sending nothing after this long without a byte; both at least four round trips.
inline constexpr std::int64_t kLeastRunMs = 1000;
inline constexpr std::int64_t kSilentMs = 2000;

// The request's own pace since its send, in bytes per ms; 0 once silent.
double own_rate(const LagFacts& f);

// Whether a twin would likely end well before the request itself: the request
// has run long enough to be judged, and at its own pace it needs more than
// twice what a fresh request would (a round trip and the twin's bytes at the
// fresh rate). Without a fresh rate nothing is known to be faster: no twin.
bool worth_a_twin(const LagFacts& f);

}  // namespace dorvane
