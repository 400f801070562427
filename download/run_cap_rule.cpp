#include "download/run_cap_rule.h"

#include <algorithm>

namespace dorvane {

bool RunCapRule::replied(std::int64_t bytes, std::int64_t body_ms) {
  if (bytes < kMinBytes) return false;
  const std::int64_t ms = std::max<std::int64_t>(1, body_ms);
  const double pace = static_cast<double>(bytes) / static_cast<double>(ms);
  if (pace > best_pace_) {
    // Replies near an older, slower best say nothing of this pace.
    best_pace_ = pace;
    fast_bytes_ = bytes;
    return false;
  }
  if (pace >= best_pace_ * kFastShare) {
    fast_bytes_ = std::max(fast_bytes_, bytes);
    return false;
  }
  // Slow but no longer than a fast one: a connection still opening, or the
  // link shared by more of them, not the reply's length.
  if (pace > best_pace_ * kSlowShare || ms < kSlowMs || bytes <= fast_bytes_) return false;
  return lower_to(fast_bytes_);
}

bool RunCapRule::arriving(std::int64_t burst_bytes, std::int64_t burst_ms, std::int64_t bytes,
                          std::int64_t ms) {
  const std::int64_t rest_ms = ms - burst_ms;
  if (burst_bytes < kMinBytes || rest_ms < kSlowMs) return false;
  const double burst_pace =
      static_cast<double>(burst_bytes) / static_cast<double>(std::max<std::int64_t>(1, burst_ms));
  const double rest_pace = static_cast<double>(bytes - burst_bytes) / static_cast<double>(rest_ms);
  if (rest_pace > burst_pace * kSlowShare) return false;
  return lower_to(burst_bytes);
}

bool RunCapRule::lower_to(std::int64_t bytes) {
  if (cap_ != 0 && cap_ <= bytes) return false;
  cap_ = bytes;
  return true;
}

}  // namespace dorvane
