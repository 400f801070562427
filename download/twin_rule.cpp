/*
 * Weighs a lagging request's own pace, from own_rate, against a fresh request's time to decide
 * whether a twin pays.
 */
#include "download/twin_rule.h"

#include <algorithm>

namespace dorvane {

double own_rate(const LagFacts& f) {
  if (f.elapsed_ms <= 0) return 0;
  if (f.silent_ms >= std::max(kSilentMs, 4 * f.rtt_ms)) return 0;
  return static_cast<double>(f.received) / static_cast<double>(f.elapsed_ms);
}

bool worth_a_twin(const LagFacts& f) {
  if (f.fresh_rate <= 0 || f.remaining_bytes <= 0 || f.twin_bytes <= 0) return false;
  if (f.elapsed_ms < std::max(kLeastRunMs, 4 * f.rtt_ms)) return false;
  // For example, rtt 100, twin_bytes 50000 and fresh_rate 100 give 600 ms; at an own rate of 10,
  // 20000 remaining bytes exceed 2*600*10 = 12000, so a twin is worth it.
  const double twin_ms =
      static_cast<double>(f.rtt_ms) + static_cast<double>(f.twin_bytes) / f.fresh_rate;
  const double rate = own_rate(f);
  // Compared as products, so that a rate of 0 needs no infinity.
  return static_cast<double>(f.remaining_bytes) > 2 * twin_ms * rate;
}

}  // namespace dorvane
