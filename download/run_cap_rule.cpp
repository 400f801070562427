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
  if (cap_ != 0 && cap_ <= fast_bytes_) return false;
  cap_ = fast_bytes_;
  return true;
}

}  // namespace dorvane
