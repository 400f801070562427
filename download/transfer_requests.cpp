// The life of each range request of a transfer: sent, heard from, received,
// given up after its limit or a stall, asked again after a pause, cancelled.
#include <algorithm>

#include "download/transfer_engine.h"
#include "download/transfer_loop.h"
#include "http/transport_failure.h"

namespace dorvane {
namespace {

// libcurl's code for a transfer that went too long without data.
constexpr int kStalledCode = 28;  // CURLE_OPERATION_TIMEDOUT

bool worth_asking_again(const TransferOutcome& failure) {
  if (failure.kind == Outcome::kTimedOut) return true;
  return failure.kind == Outcome::kTransport &&
         worth_retrying(classify_transport_failure(failure.curl_code, failure.os_error));
}

}  // namespace

void RangeTransfer::move(Request& r, RequestState to) {
  trace_.request_state(r.id, state_name(r.state), state_name(to));
  // The server's count of requests out follows every request of every transfer.
  if (to == RequestState::kSent && r.state != RequestState::kSent) link_.sent();
  if (to != RequestState::kSent && r.state == RequestState::kSent) link_.ended();
  r.state = to;
  // One reply for the bytes is enough: retried, refused, timed out or received,
  // the request drops its twin.
  if (to != RequestState::kSent && r.twin) {
    trace_.note("r" + std::to_string(r.twin->id) + " (same bytes as r" + std::to_string(r.id) +
                ") cancelled");
    drop_twin(r);
  }
}

std::unique_ptr<RangeRequest> RangeTransfer::free_object() {
  if (free_objects_.empty()) return loop_.network().make_range_request();
  std::unique_ptr<RangeRequest> object = std::move(free_objects_.back());
  free_objects_.pop_back();
  return object;
}

bool RangeTransfer::send(Request& r) {
  if (!r.object) r.object = free_object();
  r.id = ++requests_made_;
  r.twinned = false;
  r.alone = std::none_of(requests_.begin(), requests_.end(),
                         [](const Request& o) { return o.state == RequestState::kSent; });
  r.reply.reset();
  r.sent_ms = r.heard_ms = now();
  r.received = 0;
  r.streamed = 0;
  r.connect_us = 0;
  r.burst_bytes = r.burst_ms = 0;
  RequestOptions options = setup_.options;
  options.connection_group = group_of(r);
  std::erase(open_groups_, options.connection_group);
  // The front request is taken in as it arrives (stream_front).
  options.streamed = &r == &requests_.front();
  options.receive_window = trial_window(options.connection_group);
  trace_.sent(r.id, r.first, r.bytes, options.connection_group, options.receive_window);
  if (!r.object || !r.object->send({setup_.url, setup_.referer, r.first, r.bytes, options})) {
    return false;
  }
  move(r, RequestState::kSent);
  return true;
}

bool RangeTransfer::send_due(std::int64_t at) {
  for (Request& r : requests_) {
    const bool due = r.state == RequestState::kPlanned ||
                     (r.state == RequestState::kWaitingToRetry && r.retry_at_ms <= at);
    // Over HTTP/1.1 a request takes a connection: it waits for the server's room.
    if (due && http_version_ < 20 && !connection_free()) continue;
    // Asked again, it goes to a connection free now: the one it was refused or
    // cut on is closed, and another may be waiting open.
    if (due && http_version_ < 20 && r.id != 0) r.group = free_group(&r);
    if (due && !send(r)) return false;
  }
  return true;
}

void RangeTransfer::collect() {
  for (Request& r : requests_) {
    if (r.state != RequestState::kSent) continue;
    int tried = -1;
    if (note_connect(r.id, *r.object, group_of(r), r.connect_us)) {
      tried = group_of(r);
    } else if (r.twin && !r.twin->held &&
               note_connect(r.twin->id, *r.twin->object, r.twin->group, r.twin->connect_us)) {
      tried = r.twin->group;
    }
    if (tried < 0) continue;
    take_back_group(tried);
    break;
  }
  const std::int64_t at = now();
  std::int64_t arrived = 0;
  for (Request& r : requests_) {
    if (r.state != RequestState::kSent) continue;
    if (r.object->ended()) {
      r.reply = r.object->take_reply();
      const std::int64_t elapsed = at - r.sent_ms;
      const auto size = r.streamed + static_cast<std::int64_t>(r.reply->body->size());
      arrived += std::max<std::int64_t>(0, size - r.received);
      r.received = size;
      heard_end(r.id, *r.reply, size, elapsed);
      if (http_version_ < 20 && !r.reply->failed && r.reply->status / 100 == 2)
        open_groups_.push_back(group_of(r));
      if (!r.reply->failed && r.reply->status == 206) {
        note_fresh_rate(size, elapsed);
        note_pace(size, elapsed - r.reply->rtt_ms);
      }
      if (is_refusal(r)) {
        refused(r, at);
      } else {
        move(r, RequestState::kReceived);
      }
      continue;
    }
    const std::int64_t received = r.object->received();
    if (received != r.received) {
      arrived += std::max<std::int64_t>(0, received - r.received);
      r.received = received;
      r.heard_ms = at;
    }
    watch_pace(r, at);
    if (r.twin) arrived += settle_twin(r, at);
  }
  if (arrived > 0) note_change(link_.received(arrived, at));
  if (http_version_ < 20 && link_.ever_refused()) {
    const auto carrying = std::count_if(requests_.begin(), requests_.end(), [](const Request& r) {
      return r.state == RequestState::kSent && r.received > 0;
    });
    note_change(link_.carrying(static_cast<int>(carrying)));
  }
}

bool RangeTransfer::note_connect(int id, const RangeRequest& object, int group,
                                 std::int64_t& connect_us) {
  if (connect_us > 0) return false;
  connect_us = object.connect_us();
  if (connect_us == 0) return false;
  trace_.note("r" + std::to_string(id) + " connected in " + std::to_string(connect_us / 1000) +
              "." + std::to_string(connect_us / 100 % 10) + " ms (group " + std::to_string(group) +
              ")");
  const auto change = link_.connected(connect_us, group != setup_.options.connection_group);
  note_change(change);
  return change.has_value();
}

void RangeTransfer::take_back_group(int group) {
  // From the back, so that one taken back there can be forgotten.
  for (std::size_t i = requests_.size(); i-- > 0;) {
    Request& r = requests_[i];
    if (r.twin && r.twin->group == group) {
      trace_.note("r" + std::to_string(r.twin->id) + " taken back");
      drop_twin(r);
    }
    if (r.state == RequestState::kSent && group_of(r) == group) take_back(i);
  }
}

void RangeTransfer::take_back(std::size_t i) {
  Request& r = requests_[i];
  r.object->cancel();
  move(r, RequestState::kPlanned);
  trace_.note("r" + std::to_string(r.id) + " taken back");
  r.group = -1;
  if (i + 1 < requests_.size()) return;
  // Nothing after it: its bytes go to the next run, sized for the one connection.
  plan_next_ = r.first;
  free_objects_.push_back(std::move(r.object));
  requests_.pop_back();
}

void RangeTransfer::heard_end(int id, const RangeReply& reply, std::int64_t size,
                              std::int64_t elapsed) {
  if (reply.failed) {
    trace_.failed(id, reply.transport_error, reply.os_error, elapsed);
    return;
  }
  trace_.reply(id, reply.status, reply.reason, size, elapsed, reply.http_version, reply.rtt_ms);
  link_.round_trip(reply.rtt_ms);
}

void RangeTransfer::note_fresh_rate(std::int64_t size, std::int64_t elapsed) {
  fresh_rate_ = static_cast<double>(size) / static_cast<double>(std::max<std::int64_t>(1, elapsed));
}

void RangeTransfer::note_pace(std::int64_t size, std::int64_t body_ms) {
  // Over HTTP/2 the window, not a run's length, sizes each request.
  if (http_version_ >= 20 || !link_.replied(size, body_ms)) return;
  trace_.note("runs: at most " + std::to_string(link_.run_cap()) +
              " bytes (a longer reply came far slower)");
}

bool RangeTransfer::pace_watched() const {
  // With other requests out, a run's share of the link falls for their sake.
  return http_version_ < 20 && link_.busy() == 1;
}

void RangeTransfer::watch_pace(Request& r, std::int64_t at) {
  if (!pace_watched()) return;
  r.watched_ms = at;
  const std::int64_t ms = at - r.sent_ms;
  // Paces compared as bytes per ms, a millisecond at least.
  const bool faster = r.burst_bytes == 0 || r.received * std::max<std::int64_t>(1, r.burst_ms) >
                                                r.burst_bytes * std::max<std::int64_t>(1, ms);
  if (r.received >= RunCapRule::kMinBytes && faster) {
    r.burst_bytes = r.received;
    r.burst_ms = ms;
  }
  if (!link_.arriving(r.burst_bytes, r.burst_ms, r.received, ms)) return;
  trace_.note("runs: at most " + std::to_string(link_.run_cap()) + " bytes (r" +
              std::to_string(r.id) + " slowed after its first bytes)");
}

std::optional<std::int64_t> RangeTransfer::pace_look_ms() const {
  if (!pace_watched() || link_.run_cap() != 0) return std::nullopt;
  const Request& front = requests_.front();
  if (front.state != RequestState::kSent || front.burst_bytes == 0) return std::nullopt;
  const std::int64_t look = front.sent_ms + front.burst_ms + RunCapRule::kSlowMs;
  return look > front.watched_ms ? std::optional(look) : std::nullopt;
}

RangeTransfer::State RangeTransfer::await_front(State self, State on_reply) {
  if (host_.stop_requested()) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  if (requests_.empty()) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  collect();
  // A record held back by its pace is written while the transfer waits.
  if (keeper_.pending()) keep_record(true);
  const std::int64_t at = now();
  if (!send_due(at)) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  Request& front = requests_.front();
  if (front.state == RequestState::kReceived) return on_reply;
  if (front.state != RequestState::kSent) return self;
  // A reply taken in as it arrives is timed from its last part taken.
  if (at - std::max(front.sent_ms, front.streamed_ms) > setup_.time_limit_ms) {
    front.object->cancel();
    return retry_or_end(TransferOutcome::of(Outcome::kTimedOut), self);
  }
  if (at - front.heard_ms >= kStallLimitMs) {
    front.object->cancel();
    return retry_or_end({Outcome::kTransport, {}, kStalledCode, 0}, self);
  }
  return self;
}

RangeTransfer::State RangeTransfer::retry_or_end(TransferOutcome failure, State self) {
  Request& front = requests_.front();
  if (!worth_asking_again(failure) || front.retries >= setup_.retry.retries) {
    return finish_with(std::move(failure));
  }
  const std::int64_t pause = std::int64_t{setup_.retry.first_pause_ms} << front.retries;
  ++front.retries;
  front.retry_at_ms = now() + pause;
  move(front, RequestState::kWaitingToRetry);
  // A dropped connection fails every request on it: those go again with this one
  // rather than each waiting its own turn at the front.
  for (Request& r : requests_) {
    if (r.state != RequestState::kReceived || !r.reply->failed) continue;
    r.retry_at_ms = front.retry_at_ms;
    move(r, RequestState::kWaitingToRetry);
  }
  return self;
}

void RangeTransfer::cancel_all() {
  for (Request& r : requests_) {
    drop_twin(r);
    if (r.state != RequestState::kSent) continue;
    r.object->cancel();
    link_.ended();
  }
  requests_.clear();
}

}  // namespace dorvane
