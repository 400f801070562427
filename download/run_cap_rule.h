// The longest run worth asking a server for in one request. A server that
// throttles each request but lets its first bytes through at once (nginx's
// limit_rate lets a second's worth go at the link's pace) sends a short run
// far faster than a long one. Once a reply longer than one that came fast
// comes at a small share of that pace, runs stay as short as the fast one; so
// too once a reply still arriving, alone on its server, slows to a small share
// of the pace of its start.
//
//   RunCapRule rule;
//   rule.replied(bytes, body_ms);  // a whole reply's body and how long it took
//   rule.arriving(burst, burst_ms, bytes, ms);  // one still arriving
//   rule.cap();                    // the longest run to ask for; 0: any length
#pragma once

#include <cstdint>

namespace dorvane {

class RunCapRule {
 public:
  // Shorter replies are mostly their connection's window opening, not the server's pace.
  static constexpr std::int64_t kMinBytes = 64 * 1024;
  // A reply this much slower than the fastest, lasting at least kSlowMs, has been
  // held back; one at least a kFastShare of the fastest pace came unhindered.
  static constexpr double kSlowShare = 0.25;
  static constexpr double kFastShare = 0.5;
  static constexpr std::int64_t kSlowMs = 500;

  // A whole reply of `bytes` arrived `body_ms` after its first byte. True when
  // that lowered the cap.
  bool replied(std::int64_t bytes, std::int64_t body_ms);
  // A reply still arriving, the only one out to its server: `burst_bytes`, its
  // fastest start, came within `burst_ms` of its send, and `bytes` in all within
  // `ms`. Timed from the send, the start's pace is never above the link's, so a
  // slow rest is the server holding the reply back, not bytes bunched in a
  // queue. True when that lowered the cap.
  bool arriving(std::int64_t burst_bytes, std::int64_t burst_ms, std::int64_t bytes,
                std::int64_t ms);
  std::int64_t cap() const { return cap_; }

 private:
  bool lower_to(std::int64_t bytes);

  double best_pace_ = 0;         // bytes per ms of the fastest reply
  std::int64_t fast_bytes_ = 0;  // the longest reply near that pace since it was set
  std::int64_t cap_ = 0;
};

}  // namespace dorvane
