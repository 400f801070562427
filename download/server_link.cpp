/*
 * Holds the process-wide transfer limits and the state of each server. ServerLinks maps each
 * scheme-host-port key to one ServerLink, created on first use with its own block of connection
 * group numbers. A link feeds bytes, round trips, handshakes and refusals to its ConnectionRule,
 * reply timings to its RunCapRule, and keeps (time, total) samples for its rate.
 */
#include "download/server_link.h"

#include <algorithm>

namespace dorvane {
namespace {

constexpr std::int64_t kRateSpanMs = 1000;
constexpr std::int64_t kMinRateSpanMs = 200;

TransferLimits& limits_setting() {
  static TransferLimits limits;
  return limits;
}

}  // namespace

void set_transfer_limits(TransferLimits limits) {
  // Connections below 1 become 1 and above kMaxCap become kMaxCap; a negative rate becomes 0, no
  // limit.
  limits.connections = std::clamp(limits.connections, 1, ConnectionRule::kMaxCap);
  limits.rate = std::max<std::int64_t>(limits.rate, 0);
  limits_setting() = limits;
}

TransferLimits transfer_limits() {
  return limits_setting();
}

ServerLink::ServerLink(int cap, int first_group) : rule_(cap), first_group_(first_group) {}

std::optional<ConnectionRule::Change> ServerLink::received(std::int64_t bytes,
                                                           std::int64_t now_ms) {
  total_ += bytes;
  samples_.emplace_back(now_ms, total_);
  while (samples_.size() > 2 && now_ms - samples_[1].first >= kRateSpanMs) samples_.pop_front();
  return rule_.received(total_, now_ms, path_rtt_ms());
}

std::int64_t ServerLink::path_rtt_ms() const {
  // Rounds microseconds up: 1500 us gives 2 ms.
  const std::int64_t handshake_ms = (idle_connect_us_ + 999) / 1000;
  const bool quicker = handshake_ms > 0 && (rtt_ms_ == 0 || handshake_ms < rtt_ms_);
  return quicker ? handshake_ms : rtt_ms_;
}

void ServerLink::round_trip(std::int64_t rtt_ms) {
  if (rtt_ms > 0 && (rtt_ms_ == 0 || rtt_ms < rtt_ms_)) rtt_ms_ = rtt_ms;
}

std::optional<ConnectionRule::Change> ServerLink::connected(std::int64_t us, bool added) {
  const std::int64_t idle_us = idle_connect_us_;
  if (us > 0 && (idle_connect_us_ == 0 || us < idle_connect_us_)) idle_connect_us_ = us;
  // Every handshake may lower the quickest time, but only an added connection is reported, judged
  // against the quickest seen before it.
  if (!added) return std::nullopt;
  return rule_.second_connected(idle_us, us);
}

std::optional<ConnectionRule::Change> ServerLink::refused(int working, std::int64_t sent_ms,
                                                          std::int64_t now_ms,
                                                          std::optional<std::int64_t> retry_at_ms) {
  ever_refused_ = true;
  return rule_.refused(working, sent_ms, now_ms, retry_at_ms);
}

double ServerLink::rate() const {
  if (samples_.size() < 2) return 0;
  const auto& [first_ms, first_total] = samples_.front();
  const auto& [last_ms, last_total] = samples_.back();
  // A few replies in the first moments tell nothing of the pace.
  if (last_ms - first_ms < kMinRateSpanMs) return 0;
  return static_cast<double>(last_total - first_total) / static_cast<double>(last_ms - first_ms);
}

Text server_key(const Text& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == Text::npos) return url;
  Text key = url.substr(0, url.find_first_of("/?#", scheme_end + 3));
  for (std::size_t i = 0; i < scheme_end; ++i) {
    // Only the scheme's letters are folded; the host keeps its case.
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] + 32);
  }
  // The default port is the same server as no port.
  if (key.find(':', scheme_end + 3) == Text::npos) {
    key += key.starts_with("https") ? ":443" : ":80";
  }
  return key;
}

ServerLink& ServerLinks::of(const Text& url) {
  auto& link = links_[server_key(url)];
  // operator[] inserts a null entry for an unseen key, which is filled here.
  if (!link) {
    link = std::make_unique<ServerLink>(cap_, next_group_);
    link->set_rate_limited(rate_limited_);
    // Spacing by kMaxCap + 1 keeps group(k) of different links apart for k up to kMaxCap.
    next_group_ += ConnectionRule::kMaxCap + 1;
  }
  return *link;
}

void ServerLinks::set_cap(int cap) {
  cap = std::clamp(cap, 1, ConnectionRule::kMaxCap);
  if (cap == cap_) return;
  cap_ = cap;
  // Requests out keep their count; the rule starts again under the new cap.
  for (auto& [key, link] : links_) {
    link->restart(cap_);
    // restart() builds a fresh ConnectionRule, so the rate-limited flag must be set again.
    link->set_rate_limited(rate_limited_);
  }
}

void ServerLinks::set_rate_limited(bool limited) {
  rate_limited_ = limited;
  for (auto& [key, link] : links_) link->set_rate_limited(limited);
}

}  // namespace dorvane
