/*
 * Two separate pieces of arithmetic. RangeWindow starts at one chunk, jumps to the opening size
 * when open_up is called, then doubles after each measured round that beats the best rate by
 * enough, until it reaches its maximum or settles. shape() divides the chunks among requests.
 * SpeedMeter keeps timestamped positions reaching just past one second.
 */
#include "download/transfer_window.h"

#include <algorithm>

#include "download/transfer_range.h"

namespace dorvane {
namespace {

// A round lasts at least this long and carries at least two windows of bytes,
// so that one burst does not pass for a faster link: where the window holds the
// pace back, two windows take two round trips.
constexpr std::int64_t kMinRoundMs = 10;
// A round counts as a gain only when it is more than 10% faster than the best round so far.
constexpr double kGain = 1.1;
constexpr int kRoundsToSettle = 3;
constexpr std::int64_t kSpeedSpanMs = 1000;

}  // namespace

// A maximum of 0 becomes 1 and 100 becomes 64.
RangeWindow::RangeWindow(int max_chunks) : max_(std::clamp(max_chunks, 1, kMaxChunks)) {}

void RangeWindow::open_up(std::int64_t now_ms) {
  chunks_ = std::min(max_, kOpeningChunks);
  round_start_ms_ = now_ms;
  round_bytes_ = 0;
}

RangeWindow::Shape RangeWindow::shape(int http_version) const {
  if (http_version >= 20) {
    const int run = std::min(chunks_, kStreamRun);
    // HTTP/2 with 16 chunks: run 4, so 4 requests of 4 chunks each; with 2 chunks, 1 request of 2.
    return {chunks_ / run, run};
  }
  const int requests = std::min(chunks_, kMaxConnections);
  // HTTP/1.1 with 20 chunks: 8 requests, each of ceil(20/8) = 3 chunks.
  return {requests, (chunks_ + requests - 1) / requests};
}

void RangeWindow::limit_requests(int requests) {
  // A limit of 3 requests gives a maximum of 12 chunks; the limit is kept between 1 and 16
  // requests.
  max_ = std::clamp(requests, 1, kMaxChunks / kStreamRun) * kStreamRun;
  chunks_ = std::min(chunks_, max_);
  settled_ = true;
}

void RangeWindow::appended(std::int64_t bytes, std::int64_t now_ms, std::int64_t chunk_bytes) {
  if (settled_ || chunks_ == max_) return;
  round_bytes_ += bytes;
  const std::int64_t elapsed = now_ms - round_start_ms_;
  // With 16 chunks of 20480 bytes, a round needs at least 655360 bytes and 10 ms before it is
  // judged.
  if (elapsed < kMinRoundMs || round_bytes_ < 2 * chunks_ * chunk_bytes) return;
  const double rate = static_cast<double>(round_bytes_) / static_cast<double>(elapsed);
  if (rate > best_rate_ * kGain) {
    best_rate_ = rate;
    rounds_without_gain_ = 0;
    chunks_ = std::min(max_, chunks_ * 2);
  } else if (++rounds_without_gain_ >= kRoundsToSettle) {
    settled_ = true;
  }
  round_start_ms_ = now_ms;
  round_bytes_ = 0;
}

void SpeedMeter::appended(std::int64_t position, std::int64_t now_ms) {
  samples_.emplace_back(now_ms, position);
  while (samples_.size() > 2 && now_ms - samples_[1].first >= kSpeedSpanMs) samples_.pop_front();
}

std::int32_t SpeedMeter::kb_per_s() const {
  if (samples_.size() < 2) return 0;
  const auto& [first_ms, first_position] = samples_.front();
  const auto& [last_ms, last_position] = samples_.back();
  const std::int64_t span = last_ms - first_ms;
  if (span <= 0) return 0;
  return speed_kb_per_s(last_position - first_position, static_cast<std::int32_t>(span));
}

}  // namespace dorvane
