#include "download/connection_rule.h"

#include <algorithm>
#include <cmath>

namespace dorvane {
namespace {

constexpr std::int64_t kHeldChunks = 64;
constexpr std::int64_t kMaxHeldBytes = 32LL * 1024 * 1024;

double pace(std::int64_t bytes, std::int64_t ms) {
  return static_cast<double>(bytes) / static_cast<double>(ms);
}

}  // namespace

ConnectionRule::ConnectionRule(int cap) : cap_(std::clamp(cap, 1, kMaxCap)) {
  settled_ = cap_ == 1;
}

void ConnectionRule::begin_round(std::int64_t total_bytes, std::int64_t now_ms, bool warm_up) {
  round_start_ms_ = now_ms;
  round_start_bytes_ = total_bytes;
  warming_up_ = warm_up;
}

std::optional<ConnectionRule::Change> ConnectionRule::received(std::int64_t total_bytes,
                                                               std::int64_t now_ms,
                                                               std::int64_t rtt_ms) {
  if (settled_) {
    if (recheck_at_ms_ < 0 || now_ms < recheck_at_ms_) return std::nullopt;
    settled_ = false;
    recheck_at_ms_ = -1;
    recheck_after_ms_ *= 2;
    return step_up(total_bytes, now_ms, 2, Reason::kRecheck);
  }
  if (round_start_ms_ < 0) {  // the first byte: connecting is not part of any round
    begin_round(total_bytes, now_ms, true);
    return std::nullopt;
  }
  const std::int64_t elapsed = now_ms - round_start_ms_;
  const std::int64_t held_warm_up_ms = std::max(kMinHeldWarmUpMs, kHeldWarmUpTrips * rtt_ms);
  const std::int64_t length = warming_up_ && held_ ? held_warm_up_ms : round_ms(rtt_ms);
  const bool first = best_rate_ == 0 && count_ == best_count_;  // nothing measured yet
  if (first && warming_up_ && half_ms_ < 0 && 2 * elapsed >= length) {
    half_ms_ = now_ms;
    half_bytes_ = total_bytes;
  }
  if (elapsed < length) return std::nullopt;
  const double rate = pace(total_bytes - round_start_bytes_, elapsed);
  const bool held = rtt_ms > 0 && rate / count_ * static_cast<double>(rtt_ms) < kInitialWindowBytes;
  // The first round warms up a window still opening. A connection held below
  // its initial window has none to open: when its round's second half kept the
  // pace of its first, that round is its pace already. A server that lets each
  // request's first bytes through at once shows a first half far faster.
  const bool steady =
      half_ms_ > round_start_ms_ && now_ms > half_ms_ &&
      pace(total_bytes - half_bytes_, now_ms - half_ms_) >=
          kSteady * pace(half_bytes_ - round_start_bytes_, half_ms_ - round_start_ms_);
  const bool measured = !warming_up_ || (first && held && steady);
  begin_round(total_bytes, now_ms, false);
  if (!measured) return std::nullopt;
  held_ = held;

  const int from = count_;
  worked_ = std::max(worked_, count_);
  const bool gained = rate >= best_rate_ * kGain;
  // At the count of the best round so far nothing was added: a gain there is
  // the connections' own windows still opening, and the count waits for them.
  const bool added = count_ != best_count_;
  // Well below its best, the count is recovering from a loss, not at its pace:
  // a connection added now would seem to pay for what the others lost. Neither
  // holds for connections held back by their server.
  const bool wait =
      !added && !held_ && (gained || rate < best_rate_ * kSteady) && waits_ < kMaxWaits;
  if (gained && !added) best_rate_ = rate;
  if (wait) {
    ++waits_;
    return std::nullopt;
  }
  waits_ = 0;
  if (!gained && added) {  // the connections added did not pay
    // After a step that paid in proportion (a server that throttles each
    // connection), one such round is more likely the runs' phase, every
    // connection between two runs at once, than the count: it is measured once
    // more before the count settles.
    if (linear_ && !rechecked_) {
      rechecked_ = true;
      return std::nullopt;
    }
    settled_ = true;
    count_ = best_count_;
    if (held_ && !rate_limited_) recheck_at_ms_ = now_ms + recheck_after_ms_;
    if (count_ == from) return std::nullopt;
    return Change{from, count_, Reason::kNoGain};
  }
  // A gain from added connections, or the best count's pace reached: try more.
  const bool linear = added && gained && rate >= best_rate_ * kLinear * count_ / best_count_;
  if (gained) {
    best_rate_ = rate;
    best_count_ = count_;
  }
  if (count_ >= cap_) {
    settled_ = true;
    return std::nullopt;
  }
  return step_up(total_bytes, now_ms, linear ? 4 : 2, Reason::kGrowing);
}

ConnectionRule::Change ConnectionRule::step_up(std::int64_t total_bytes, std::int64_t now_ms,
                                               int factor, Reason reason) {
  const int from = count_;
  count_ = std::min(cap_, count_ * factor);
  linear_ = factor > 2;
  rechecked_ = false;
  waits_ = 0;
  begin_round(total_bytes, now_ms, true);
  return Change{from, count_, reason};
}

bool ConnectionRule::queue_full(std::int64_t idle_us, std::int64_t loaded_us) {
  if (idle_us <= 0 || loaded_us <= 0) return false;
  return static_cast<double>(loaded_us) >= kQueuedShare * static_cast<double>(idle_us) &&
         loaded_us - idle_us >= kQueuedLeastUs;
}

std::optional<ConnectionRule::Change> ConnectionRule::second_connected(std::int64_t idle_us,
                                                                       std::int64_t loaded_us) {
  // Only the step from one: connections added several at once slow each
  // other's handshakes, and beside more than one a full queue says less.
  if (settled_ || count_ != 2 || best_count_ != 1 || !queue_full(idle_us, loaded_us))
    return std::nullopt;
  settled_ = true;
  count_ = 1;
  return Change{2, 1, Reason::kQueueFull};
}

std::optional<ConnectionRule::Change> ConnectionRule::refused(
    int working, std::int64_t sent_ms, std::int64_t now_ms,
    std::optional<std::int64_t> retry_at_ms) {
  // Refused with nothing else working, the server wants time before any
  // request; beside working connections only before another connection.
  if (working == 0) hold_until_ms_ = std::max(hold_until_ms_, retry_at_ms.value_or(now_ms));
  settled_ = true;
  recheck_at_ms_ = -1;
  // Asked while the count was higher: that count has already been let go.
  if (sent_ms < lowered_ms_) return std::nullopt;
  const int from = count_;
  // The count refused did not work, whatever it did before.
  worked_ = std::min(worked_, count_ - 1);
  // A refusal with nothing working still leaves one connection to ask again on.
  count_ = std::clamp(std::max(working, worked_), 1, count_);
  best_count_ = count_;
  lowered_ms_ = now_ms;
  if (count_ == from) return std::nullopt;
  return Change{from, count_, Reason::kRefused};
}

std::optional<ConnectionRule::Change> ConnectionRule::carrying(int working) {
  if (lowered_ms_ < 0 || working <= count_) return std::nullopt;
  const int from = count_;
  count_ = std::min(working, cap_);
  worked_ = std::max(worked_, count_);
  best_count_ = count_;
  return Change{from, count_, Reason::kAccepted};
}

std::string_view reason_name(ConnectionRule::Reason reason) {
  switch (reason) {
    case ConnectionRule::Reason::kGrowing:
      return "throughput grew";
    case ConnectionRule::Reason::kNoGain:
      return "no gain";
    case ConnectionRule::Reason::kRefused:
      return "server refused";
    case ConnectionRule::Reason::kQueueFull:
      return "the link's queue is full";
    case ConnectionRule::Reason::kRecheck:
      return "tried again";
    case ConnectionRule::Reason::kAccepted:
      return "the server took them";
  }
  return "?";
}

int run_chunks(double bytes_per_ms, std::int64_t rtt_ms, std::int64_t chunk_bytes, int max_chunks) {
  if (chunk_bytes <= 0 || max_chunks < 1) return 1;
  const double want = 2.0 * std::max(bytes_per_ms, 0.0) * static_cast<double>(rtt_ms);
  const double chunks = std::ceil(want / static_cast<double>(chunk_bytes));
  return static_cast<int>(std::clamp(chunks, 1.0, static_cast<double>(max_chunks)));
}

std::int64_t held_bytes_bound(double bytes_per_ms, std::int64_t rtt_ms, std::int64_t chunk_bytes) {
  const double bdp =
      std::max(bytes_per_ms, 0.0) * static_cast<double>(std::max<std::int64_t>(rtt_ms, 0));
  const auto twice_bdp =
      static_cast<std::int64_t>(std::min(2.0 * bdp, static_cast<double>(kMaxHeldBytes)));
  return std::min(kMaxHeldBytes, std::max(kHeldChunks * chunk_bytes, twice_bdp));
}

}  // namespace dorvane
