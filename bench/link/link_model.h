// One direction of an emulated network link: a bottleneck of a fixed rate fed by
// a tail-drop queue, followed by a fixed propagation delay.
//
//   LinkDirection down({.bits_per_second = 100e6, .delay_ns = 10'000'000, .queue_bytes = 250'000});
//   if (auto leave_ns = down.admit(now_ns, packet_bytes)) { /* deliver at *leave_ns */ }
//   else { /* dropped: the queue holds queue_bytes already */ }
//
// The queue is not stored: packets leave the bottleneck in arrival order, so the
// time the bottleneck is busy until tells how many bytes wait in it.
#pragma once

#include <cstdint>
#include <optional>

namespace dorvane::bench {

struct LinkShape {
  double bits_per_second = 0;
  std::int64_t delay_ns = 0;     // one way, after the bottleneck
  std::int64_t queue_bytes = 0;  // the most bytes waiting, the one being sent included
};

class LinkDirection {
 public:
  explicit LinkDirection(const LinkShape& shape);

  // A packet of `bytes` arrives at `now_ns`: the time its last bit reaches the far
  // end, or nullopt when the queue has no room for it (tail drop).
  std::optional<std::int64_t> admit(std::int64_t now_ns, int bytes);
  // Bytes waiting at `now_ns`.
  double backlog_bytes(std::int64_t now_ns) const;

 private:
  double ns_per_byte_;
  std::int64_t delay_ns_;
  double queue_bytes_;
  double busy_until_ns_ = 0;  // when the bottleneck has sent everything admitted
};

// The bandwidth-delay product of a round trip, in bytes.
std::int64_t bandwidth_delay_bytes(double bits_per_second, std::int64_t round_trip_ns);

}  // namespace dorvane::bench
