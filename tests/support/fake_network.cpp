/*
 * Serves range requests in memory for engine tests. FakeRangeRequest::send hands each request to
 * FakeNetwork::send, which records a FakeExchange, asks the script for a reply and keeps a Pending
 * entry with its due time and a raw pointer back to the request. drive() ends the due entries in
 * due order by calling the request's end(), timeout_ms() tells the caller how long until the next
 * due time or pace tick, and wait() moves the shared FakeClock forward by that much. Paced replies
 * compute their arrived bytes from that clock, so the network must outlive its requests, and each
 * request unregisters itself when cancelled or destroyed.
 */
#include "tests/support/fake_network.h"

#include <algorithm>
#include <cerrno>

namespace dorvane::testing {

class FakeRangeRequest final : public RangeRequest {
 public:
  explicit FakeRangeRequest(FakeNetwork& network) : network_(network) {}
  // Removes this request's Pending entry so drive() never calls end() on a destroyed object.
  ~FakeRangeRequest() override { cancel(); }

  bool send(const RangeAsk& ask) override {
    // A resend drops any earlier pending request and ended reply first.
    cancel();
    reply_.reset();
    network_.send(*this, ask);
    return true;
  }
  bool ended() const override { return reply_.has_value(); }
  // Reported only while in flight; after end() or cancel() it reads 0.
  std::int64_t connect_us() const override { return reply_ ? 0 : connect_us_; }
  // Paced bodies count from the clock; otherwise received_ is what show_received() or show() last
  // set.
  std::int64_t received() const override { return paced() ? arrived() : received_; }
  std::optional<RangeReply> head() const override {
    // head_ is set only by show() or pace(), so a reply with nothing shown has no head until it
    // ends.
    if (reply_) return std::nullopt;
    return head_;
  }
  std::shared_ptr<const Bytes> take_received(std::int64_t bytes) override {
    // Clamped to bytes that have arrived and were not taken yet: with 10 arrived and 4 taken,
    // asking 100 gives 6.
    const auto n = std::clamp<std::int64_t>(bytes, 0, arrived() - taken_);
    auto part = std::make_shared<const Bytes>(shown_.begin() + taken_, shown_.begin() + taken_ + n);
    taken_ += n;
    return part;
  }
  RangeReply take_reply() override {
    // Precondition: ended() is true; reply_ is dereferenced unchecked.
    RangeReply r = std::move(*reply_);
    reply_.reset();
    return r;
  }
  void cancel() override {
    network_.cancel(*this);
    reply_.reset();
    head_.reset();
    pace_to_ms_ = -1;
    connect_us_ = 0;
  }
  void set_connect_us(std::int64_t us) { connect_us_ = us; }

  // The head and the first body bytes of a reply still arriving.
  void show(RangeReply head, const std::string& body_so_far) {
    head_ = std::move(head);
    shown_.assign(body_so_far.begin(), body_so_far.end());
    taken_ = 0;
    // This overwrites the count show_received() set just before in FakeNetwork::send.
    received_ = static_cast<std::int64_t>(shown_.size());
  }
  // The head at once and `body` evenly from `from_ms` to `to_ms`; with a burst,
  // its first `burst_bytes` by `burst_ms` after `from_ms` and the rest after.
  void pace(RangeReply head, const std::string& body, std::int64_t from_ms, std::int64_t to_ms,
            std::int64_t burst_bytes, std::int64_t burst_ms) {
    show(std::move(head), body);
    pace_from_ms_ = from_ms;
    pace_to_ms_ = to_ms;
    // The burst is clipped to the body and to the pacing span, keeping the formulas in arrived()
    // within the body size.
    burst_bytes_ = std::min<std::int64_t>(burst_bytes, static_cast<std::int64_t>(body.size()));
    burst_ms_ = std::clamp<std::int64_t>(burst_ms, 0, to_ms - from_ms);
  }
  // Ends the request with `reply`, whose body loses what was taken before (a
  // failure has none).
  void end(RangeReply reply) {
    // Bytes already taken are cut from the final body so the caller does not get them twice: a
    // 100-byte body with 30 taken ends with the last 70.
    if (taken_ > 0 && !reply.failed) {
      const Bytes& body = *reply.body;
      reply.body = std::make_shared<const Bytes>(body.begin() + taken_, body.end());
    }
    head_.reset();
    shown_.clear();
    taken_ = 0;
    // Ending stops pacing, so received() falls back to received_, which drive() set to the whole
    // body just before this call.
    pace_to_ms_ = -1;
    reply_ = std::move(reply);
  }
  void show_received(std::int64_t bytes) { received_ = bytes; }

 private:
  bool paced() const { return pace_to_ms_ >= 0; }
  // The body bytes there to be taken by now.
  std::int64_t arrived() const {
    const auto size = static_cast<std::int64_t>(shown_.size());
    if (!paced()) return size;
    // At least 1, so a reply due at once (delay 0) never divides by zero.
    const std::int64_t span = std::max<std::int64_t>(1, pace_to_ms_ - pace_from_ms_);
    const std::int64_t ms =
        std::clamp<std::int64_t>(network_.clock_.now_ms() - pace_from_ms_, 0, span);
    // Evenly: 1000 bytes from 0 to 500 ms show 200 bytes at 100 ms.
    if (burst_bytes_ == 0) return size * ms / span;
    // With a 300-byte burst by 50 ms of a 1000-byte body over 500 ms: 150 bytes at 25 ms, then at
    // 250 ms 300 + 700 * 200 / 450 = 611. A zero burst_ms_ never reaches this division, since ms
    // is never below 0.
    if (ms < burst_ms_) return burst_bytes_ * ms / burst_ms_;
    return burst_bytes_ +
           (size - burst_bytes_) * (ms - burst_ms_) / std::max<std::int64_t>(1, span - burst_ms_);
  }

  FakeNetwork& network_;
  // Set only by end(); its presence is what ended() reports.
  std::optional<RangeReply> reply_;
  std::optional<RangeReply> head_;
  Bytes shown_;
  std::int64_t taken_ = 0;
  std::int64_t received_ = 0;
  std::int64_t pace_from_ms_ = 0;
  std::int64_t pace_to_ms_ = -1;  // -1: not paced
  std::int64_t burst_bytes_ = 0;
  std::int64_t burst_ms_ = 0;
  std::int64_t connect_us_ = 0;
};

FakeReply serve_range(const std::string& payload, const RangeAsk& ask) {
  FakeReply r;
  const auto size = static_cast<std::int64_t>(payload.size());
  // An offset at or past the end, or any offset on an empty payload, gets a 416 naming only the
  // size.
  if (ask.first >= size) {
    r.status = 416;
    r.reason = "Requested Range Not Satisfiable";
    r.content_range = "bytes */" + std::to_string(size);
    return r;
  }
  // The last index is clipped: first 90 and 20 bytes of a 100-byte payload give "bytes 90-99/100"
  // and a 10-byte body.
  const std::int64_t last = std::min(ask.first + ask.bytes, size) - 1;
  r.content_range = "bytes " + std::to_string(ask.first) + "-" + std::to_string(last) + "/" +
                    std::to_string(size);
  r.body = payload.substr(static_cast<std::size_t>(ask.first),
                          static_cast<std::size_t>(last - ask.first + 1));
  return r;
}

namespace {

// Copies the head fields with an empty body; drive() fills in the real body at the end, show() the
// early bytes.
RangeReply reply_head(const FakeReply& f) {
  RangeReply reply;
  reply.http_version = f.http_version;
  reply.status = f.status;
  reply.reason = f.reason;
  reply.content_range = f.content_range;
  reply.etag = f.etag;
  reply.retry_after = f.retry_after;
  reply.rtt_ms = f.rtt_ms;
  reply.body = std::make_shared<const Bytes>();
  return reply;
}

}  // namespace

FakeReply dropped() {
  FakeReply r;
  r.kind = FakeReply::Kind::kFail;
  r.curl_code = 56;  // CURLE_RECV_ERROR
  r.os_error = ECONNRESET;
  return r;
}

int FakeNetwork::in_flight() const {
  return static_cast<int>(pending_.size());
}

std::unique_ptr<RangeRequest> FakeNetwork::make_range_request() {
  return std::make_unique<FakeRangeRequest>(*this);
}

void FakeNetwork::send(FakeRangeRequest& request, const RangeAsk& ask) {
  // Not ended, not cancelled; in_flight is filled in below, after this request joins pending_.
  exchanges_.push_back({ask, clock_.now_ms(), -1, false, -1});
  // nth_request counts from 1 and includes this request.
  FakeReply reply = script_(ask, static_cast<int>(exchanges_.size()));
  // A stall gets no due time, so drive() never ends it and only cancel() removes it; a negative
  // delay counts as 0.
  const std::int64_t due = reply.kind == FakeReply::Kind::kStall
                               ? -1
                               : clock_.now_ms() + std::max<std::int64_t>(reply.delay_ms, 0);
  request.show_received(reply.kind == FakeReply::Kind::kStall ? reply.received_before_end : 0);
  request.set_connect_us(reply.connect_us);
  if (reply.kind == FakeReply::Kind::kReply && reply.paced) {
    request.pace(reply_head(reply), reply.body, clock_.now_ms(), due, reply.burst_bytes,
                 reply.burst_ms);
  } else if (reply.kind != FakeReply::Kind::kStall && reply.shown_before_end > 0) {
    request.show(reply_head(reply),
                 reply.body.substr(0, static_cast<std::size_t>(reply.shown_before_end)));
  }
  // Paced replies wake the caller every kPaceTickMs through timeout_ms(), as a socket receiving
  // data would.
  const std::int64_t tick =
      reply.kind == FakeReply::Kind::kReply && reply.paced ? clock_.now_ms() + kPaceTickMs : -1;
  pending_.push_back({exchanges_.size() - 1, std::move(reply), due, &request, tick});
  // Counted after the push, so the request counts itself.
  exchanges_.back().in_flight = in_flight();
  most_in_flight_ = std::max(most_in_flight_, in_flight());
}

void FakeNetwork::cancel(FakeRangeRequest& request) {
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.request == &request; });
  if (found == pending_.end()) return;
  // ended_ms stays -1 for a cancelled request.
  exchanges_[found->exchange].cancelled = true;
  exchanges_[found->exchange].cancelled_ms = clock_.now_ms();
  pending_.erase(found);
}

long FakeNetwork::timeout_ms() const {
  std::int64_t due = -1;
  for (const Pending& p : pending_) {
    // The earliest due time or tick; only stalls, or nothing, pending gives -1, meaning no
    // timeout.
    if (p.due_ms >= 0 && (due < 0 || p.due_ms < due)) due = p.due_ms;
    if (p.tick_ms >= 0 && (due < 0 || p.tick_ms < due)) due = p.tick_ms;
  }
  if (due < 0) return -1;
  return static_cast<long>(std::max<std::int64_t>(due - clock_.now_ms(), 0));
}

void FakeNetwork::drive(std::span<const ReadySocket>) {
  const std::int64_t now = clock_.now_ms();
  for (Pending& p : pending_) {
    // Ticks that have passed are set a full period after now, not after the old tick.
    if (p.tick_ms >= 0 && p.tick_ms <= now) p.tick_ms = now + kPaceTickMs;
  }
  // In the order they fall due; a request may be sent again from its ending.
  for (;;) {
    // The scan restarts after each ending and the entry is moved out and erased before end() runs,
    // so a change to pending_ during the ending leaves no stale iterator; with equal due times the
    // one sent first wins.
    auto next = pending_.end();
    for (auto p = pending_.begin(); p != pending_.end(); ++p) {
      if (p->due_ms >= 0 && p->due_ms <= now &&
          (next == pending_.end() || p->due_ms < next->due_ms)) {
        next = p;
      }
    }
    if (next == pending_.end()) return;
    Pending p = std::move(*next);
    pending_.erase(next);
    exchanges_[p.exchange].ended_ms = now;
    const std::int64_t first = exchanges_[p.exchange].ask.first;
    // Counted when any request still pending, stalled or sent later, asked for a lower offset.
    if (std::any_of(pending_.begin(), pending_.end(),
                    [&](const Pending& o) { return exchanges_[o.exchange].ask.first < first; })) {
      ++out_of_order_;
    }
    RangeReply reply;
    if (p.reply.kind == FakeReply::Kind::kFail) {
      reply.http_version = p.reply.http_version;
      reply.failed = true;
      reply.transport_error = p.reply.curl_code;
      reply.os_error = p.reply.os_error;
      reply.body = std::make_shared<const Bytes>();
    } else {
      reply = reply_head(p.reply);
      reply.body = std::make_shared<const Bytes>(p.reply.body.begin(), p.reply.body.end());
    }
    // received() shows the whole body size even when end() then cuts off bytes already taken.
    p.request->show_received(static_cast<std::int64_t>(reply.body->size()));
    p.request->end(std::move(reply));
  }
}

std::vector<ReadySocket> FakeNetwork::wait(int wait_ms, std::span<pollfd> extra) {
  // The extra descriptors never report events.
  for (pollfd& p : extra) p.revents = 0;
  // The clock jumps by the whole wait, so a wait taken from timeout_ms() lands on the next due
  // time; 0 or -1 leaves the clock as it is.
  if (wait_ms > 0) clock_.advance(wait_ms);
  return {};
}

}  // namespace dorvane::testing
