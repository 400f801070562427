// A clock that moves only when told to: retry pauses, time limits and stall
// limits pass in no time at all.
#pragma once

#include <cstdint>

#include "core/clock.h"

namespace dorvane::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 1'000'000) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_; }
  void advance(std::int64_t ms) { now_ += ms; }

 private:
  std::int64_t now_;
};

}  // namespace dorvane::testing
