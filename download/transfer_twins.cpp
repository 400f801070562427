// Twins: at the tail of a transfer, the bytes of a lagging request asked again
// on a free connection; the first reply to end whole and valid is taken.
#include <algorithm>
#include <string>

#include "download/transfer_engine.h"
#include "download/transfer_loop.h"
#include "download/twin_rule.h"

namespace dorvane {
namespace {

// What makes a twin's ended reply unusable for [first, end); empty when it
// holds exactly those bytes (clipped by the remote length).
std::string twin_fault(const RangeReply& reply, std::int64_t first, std::int64_t end) {
  if (reply.failed) return "failed";
  if (reply.status != 206) return "status " + std::to_string(reply.status);
  const std::optional<ContentRange> range = parse_content_range(reply.content_range);
  if (!range || !range->has_range) return "no range";
  const std::int64_t last = (range->has_length ? std::min(end, range->length) : end) - 1;
  if (range->first != first || range->last != last) return "another range";
  if (static_cast<std::int64_t>(reply.body->size()) != last - first + 1) return "short body";
  return {};
}

}  // namespace

bool RangeTransfer::twin_due() const {
  // A window of one chunk is the caller's word that one request is out at a time.
  if (setup_.max_window <= 1) return false;
  if (counters_.total <= 0 || plan_next_ < counters_.total) return false;
  int in_flight = 0;
  for (const Request& r : requests_) {
    if (r.state == RequestState::kPlanned || r.state == RequestState::kWaitingToRetry) return false;
    in_flight += (r.state == RequestState::kSent ? 1 : 0) + (r.twin ? 1 : 0);
  }
  if (http_version_ >= 20) return static_cast<std::size_t>(in_flight) < stream_slots();
  return connection_free();
}

void RangeTransfer::send_twins() {
  const std::int64_t at = now();
  twin_look_ms_ = at;
  for (Request& r : requests_) {
    if (!twin_due()) return;
    if (r.state != RequestState::kSent || r.twinned) continue;
    // The server clips a range past the end: so does the reckoning.
    const std::int64_t end = std::min(r.first + r.bytes, counters_.total);
    LagFacts f;
    f.remaining_bytes = end - r.first + r.streamed - r.received;
    f.received = r.received;
    f.elapsed_ms = at - r.sent_ms;
    f.silent_ms = at - r.heard_ms;
    f.twin_bytes = end - r.first;
    f.fresh_rate = fresh_rate_;
    f.rtt_ms = link_.rtt_ms();
    if (worth_a_twin(f)) send_twin(r, r.first);
  }
}

void RangeTransfer::send_twin(Request& r, std::int64_t first) {
  // Asked once per send of the request, whether or not it goes out.
  r.twinned = true;
  Twin t;
  t.object = free_object();
  t.id = ++requests_made_;
  t.first = first;
  t.bytes = r.first + r.bytes - first;
  t.sent_ms = now();
  t.group = http_version_ >= 20 ? stream_group() : free_group();
  RequestOptions options = setup_.options;
  options.connection_group = t.group;
  trace_.sent(t.id, t.first, t.bytes, t.group);
  if (first == r.first) {
    trace_.note("r" + std::to_string(r.id) + " lags: r" + std::to_string(t.id) +
                " asks for the same bytes");
  } else {
    trace_.note("r" + std::to_string(t.id) + " tries a second connection on the last bytes of r" +
                std::to_string(r.id));
  }
  if (!t.object || !t.object->send({setup_.url, setup_.referer, t.first, t.bytes, options})) {
    trace_.note("r" + std::to_string(t.id) + " could not be sent");
    if (t.object) free_objects_.push_back(std::move(t.object));
    return;
  }
  link_.sent();
  r.twin = std::move(t);
}

std::int64_t RangeTransfer::settle_twin(Request& r, std::int64_t at) {
  Twin& t = *r.twin;
  if (t.held) {
    if (r.first >= t.first) take_twin(r, at);
    return 0;
  }
  if (!t.object->ended()) {
    const std::int64_t received = t.object->received();
    const std::int64_t grew = std::max<std::int64_t>(0, received - t.received);
    // The request's bytes are arriving on the twin's connection: not stalled.
    if (received != t.received && t.first <= r.first) r.heard_ms = at;
    t.received = received;
    return grew;
  }
  RangeReply reply = t.object->take_reply();
  const auto size = static_cast<std::int64_t>(reply.body->size());
  const std::int64_t grew = std::max<std::int64_t>(0, size - t.received);
  t.received = size;
  const std::int64_t elapsed = at - t.sent_ms;
  heard_end(t.id, reply, size, elapsed);
  const std::string fault =
      twin_fault(reply, t.first, std::min(t.first + t.bytes, counters_.total));
  if (!fault.empty()) {
    trace_.note("r" + std::to_string(t.id) + " dropped (" + fault + "): r" + std::to_string(r.id) +
                " goes on");
    drop_twin(r);
    return grew;
  }
  note_fresh_rate(size, elapsed);
  t.held = std::move(reply);
  // Its connection is free; the reply waits, whole, for the request to reach it.
  link_.ended();
  if (r.first >= t.first) {
    take_twin(r, at);
  } else {
    trace_.note("r" + std::to_string(t.id) + " holds its bytes until r" + std::to_string(r.id) +
                " reaches byte " + std::to_string(t.first));
  }
  return grew;
}

void RangeTransfer::take_twin(Request& r, std::int64_t at) {
  Twin won = std::move(*r.twin);
  r.twin.reset();
  RangeReply reply = std::move(*won.held);
  // What the request took in meanwhile is in the file already: the rest of the
  // twin's body is judged as the rest of a reply taken in as it arrived.
  const std::int64_t skip = r.first - won.first;
  trace_.note("r" + std::to_string(won.id) + " came first: r" + std::to_string(r.id) +
              " cancelled (" + std::to_string(skip) + " bytes taken in from it)");
  r.object->cancel();
  free_objects_.push_back(std::move(r.object));
  reply.body = std::make_shared<const Bytes>(reply.body->begin() + skip, reply.body->end());
  r.object = std::move(won.object);
  r.id = won.id;
  r.sent_ms = won.sent_ms;
  r.heard_ms = at;
  r.group = won.group;
  r.received = won.received;
  r.streamed = skip;
  r.reply = std::move(reply);
  // The request's own connection ends here: the move out of Sent counts it.
  move(r, RequestState::kReceived);
}

void RangeTransfer::drop_twin(Request& r) {
  if (!r.twin) return;
  r.twin->object->cancel();
  if (!r.twin->held) link_.ended();
  free_objects_.push_back(std::move(r.twin->object));
  r.twin.reset();
}

}  // namespace dorvane
