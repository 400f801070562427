// A token bucket over the bytes every transfer of a loop receives: a rate
// limit that holds the replies back (their reading paused) while the bucket is
// empty, so the bytes received in any span stay within the rate plus one small
// burst. Pure arithmetic over byte counts and milliseconds.
#pragma once

#include <cstdint>

namespace dorvane {

class RateGate {
 public:
  // The bucket never holds more than this many milliseconds of the rate, at
  // least kMinBurstBytes: a pause costs the connection no more than that.
  static constexpr std::int64_t kBurstMs = 50;
  static constexpr std::int64_t kMinBurstBytes = 16 * 1024;

  // `bytes_per_s` 0: no limit, the gate is always open.
  void set_rate(std::int64_t bytes_per_s, std::int64_t now_ms);
  std::int64_t rate() const { return rate_; }

  // `bytes` were received by `now_ms`; they may drive the bucket below zero.
  void take(std::int64_t bytes, std::int64_t now_ms);
  // Whether replies may be read now.
  bool open(std::int64_t now_ms) const;
  // When the gate opens again; `now_ms` when it is open.
  std::int64_t reopen_ms(std::int64_t now_ms) const;

 private:
  double tokens_at(std::int64_t now_ms) const;
  double burst() const;

  std::int64_t rate_ = 0;
  double tokens_ = 0;
  std::int64_t last_ms_ = 0;
};

}  // namespace dorvane
