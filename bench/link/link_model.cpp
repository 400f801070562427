/*
 * Models one link direction by keeping only the time the bottleneck finishes everything admitted.
 * admit extends that time by the packet's sending time and adds the propagation delay;
 * backlog_bytes turns the remaining busy time back into bytes for the tail-drop check.
 */
#include "bench/link/link_model.h"

#include <algorithm>

namespace dorvane::bench {

LinkDirection::LinkDirection(const LinkShape& shape)
    : ns_per_byte_(8e9 / shape.bits_per_second),
      delay_ns_(shape.delay_ns),
      queue_bytes_(static_cast<double>(shape.queue_bytes)) {}

std::optional<std::int64_t> LinkDirection::admit(std::int64_t now_ns, int bytes) {
  if (backlog_bytes(now_ns) + bytes > queue_bytes_) return std::nullopt;
  // An idle link, busy until a past time, starts at now. At 100 Mbit/s, ns_per_byte_ is 80, so
  // 1500 bytes add 120000 ns.
  busy_until_ns_ = std::max(busy_until_ns_, static_cast<double>(now_ns)) + bytes * ns_per_byte_;
  return static_cast<std::int64_t>(busy_until_ns_) + delay_ns_;
}

double LinkDirection::backlog_bytes(std::int64_t now_ns) const {
  return std::max(0.0, busy_until_ns_ - static_cast<double>(now_ns)) / ns_per_byte_;
}

std::int64_t bandwidth_delay_bytes(double bits_per_second, std::int64_t round_trip_ns) {
  return static_cast<std::int64_t>(bits_per_second / 8 * static_cast<double>(round_trip_ns) / 1e9);
}

}  // namespace dorvane::bench
