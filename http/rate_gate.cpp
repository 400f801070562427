/*
 * Keeps a byte token bucket in a double: tokens_at() refills it lazily from last_ms_ at rate_,
 * capped at burst(), without storing the result. take() subtracts received bytes and may leave the
 * level negative, while open() and reopen_ms() only read the refilled level. A rate of 0 or less
 * turns the gate off.
 */
#include "http/rate_gate.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

void RateGate::set_rate(std::int64_t bytes_per_s, std::int64_t now_ms) {
  if (bytes_per_s == rate_) return;
  rate_ = std::max<std::int64_t>(bytes_per_s, 0);
  tokens_ = rate_ > 0 ? burst() : 0;
  last_ms_ = now_ms;
}

double RateGate::burst() const {
  return std::max(static_cast<double>(kMinBurstBytes),
                  static_cast<double>(rate_) * static_cast<double>(kBurstMs) / 1000.0);
}

double RateGate::tokens_at(std::int64_t now_ms) const {
  const double gained = static_cast<double>(rate_) *
                        static_cast<double>(std::max<std::int64_t>(now_ms - last_ms_, 0)) / 1000.0;
  return std::min(burst(), tokens_ + gained);
}

void RateGate::take(std::int64_t bytes, std::int64_t now_ms) {
  if (rate_ <= 0) return;
  tokens_ = tokens_at(now_ms) - static_cast<double>(bytes);
  last_ms_ = std::max(last_ms_, now_ms);
}

bool RateGate::open(std::int64_t now_ms) const {
  return rate_ <= 0 || tokens_at(now_ms) > 0;
}

std::int64_t RateGate::reopen_ms(std::int64_t now_ms) const {
  const double tokens = tokens_at(now_ms);
  if (rate_ <= 0 || tokens > 0) return now_ms;
  // The first millisecond in which the bucket is above zero again.
  return now_ms +
         static_cast<std::int64_t>(std::floor(-tokens * 1000.0 / static_cast<double>(rate_))) + 1;
}

}  // namespace dorvane
