#include "download/transfer_engine.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/files.h"
#include "download/target_probe.h"
#include "download/transfer_loop.h"

namespace dorvane {

std::string_view state_name(TransferState state) {
  static constexpr std::string_view kNames[] = {
      "Choosing",   "CheckingExisting", "Opening", "Hashing", "Probing",
      "Requesting", "Waiting",          "Judging", "Ending",  "Done",
  };
  return kNames[static_cast<int>(state)];
}

std::string_view state_name(RequestState state) {
  static constexpr std::string_view kNames[] = {
      "Planned", "WaitingToRetry", "Sent", "Received", "Judged",
  };
  return kNames[static_cast<int>(state)];
}

RangeTransfer::~RangeTransfer() {
  cancel_all();
  if (file_ != 0) close_file(file_);
}

std::int64_t RangeTransfer::now() const {
  return loop_.clock().now_ms();
}

bool RangeTransfer::advance(std::int64_t pass_end_ms) {
  for (;;) {
    const State next = handle(state_);
    // A handler that names its own state again waits for the network, a pause
    // or its next pass.
    if (next == state_) return false;
    trace_.state(state_name(state_), state_name(next));
    state_ = next;
    if (state_ == State::kDone) return true;
    // Replies that are all there already could keep one pass going for the whole
    // file; the caller's event loop gets its turn between two chunks' worth.
    if (state_ == State::kRequesting && now() >= pass_end_ms) return false;
  }
}

RangeTransfer::State RangeTransfer::handle(State state) {
  switch (state) {
    case State::kChoosing:
      return choose();
    case State::kCheckingExisting:
      return check_existing();
    case State::kOpening:
      return open();
    case State::kHashing:
      return hash();
    case State::kProbing:
      return probe();
    case State::kRequesting:
      return request();
    case State::kWaiting:
      return wait();
    case State::kJudging:
      return judge();
    case State::kEnding:
      return end();
    case State::kDone:
      break;
  }
  return State::kDone;
}

std::int64_t RangeTransfer::due_ms() const {
  const std::int64_t at = now();
  if ((state_ != State::kWaiting && state_ != State::kProbing) || requests_.empty() ||
      host_.stop_requested()) {
    return at;
  }
  std::int64_t due = at + kLongestWaitMs;
  // Over HTTP/1.1 a request waits for a connection as well as for its time; a
  // connection freed is the network's news, which brings a pass anyway.
  const bool can_send = http_version_ >= 20 || connection_free();
  const ConnectionRule& rule = link_.rule();
  if (!rule.may_open(at)) due = std::min(due, rule.hold_until_ms());
  // A lagging request is not the network's news: the requests are looked at
  // for twins every so often while one could go out.
  const bool twin_candidate = std::any_of(requests_.begin(), requests_.end(), [](const Request& r) {
    return r.state == RequestState::kSent && !r.twinned;
  });
  if (twin_candidate && fresh_rate_ > 0 && twin_due())
    due = std::min(due, twin_look_ms_ + kTwinLookMs);
  for (const Request& r : requests_) {
    if (r.state == RequestState::kWaitingToRetry && can_send) due = std::min(due, r.retry_at_ms);
    if (&r != &requests_.front()) continue;
    if (r.state == RequestState::kReceived || (r.state == RequestState::kPlanned && can_send)) {
      return at;
    }
  }
  // A reply that falls silent brings no news: it is looked at when that would
  // show it held back.
  if (const std::optional<std::int64_t> look = pace_look_ms()) due = std::min(due, *look);
  const Request& front = requests_.front();
  if (front.state == RequestState::kSent) {
    due = std::min({due, std::max(front.sent_ms, front.streamed_ms) + setup_.time_limit_ms,
                    front.heard_ms + kStallLimitMs});
  }
  return due;
}

RangeTransfer::State RangeTransfer::finish_with(TransferOutcome outcome) {
  outcome_ = std::move(outcome);
  return State::kEnding;
}

// Fills the room there is: new ranges follow the last one asked for.
RangeTransfer::State RangeTransfer::request() {
  if (host_.stop_requested()) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  if (!send_due(now())) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  if (!plan()) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  return State::kWaiting;
}

RangeTransfer::State RangeTransfer::probe() {
  const State next = await_front(State::kProbing, State::kJudging);
  if (next == State::kJudging) return judge_front(true);
  return next == State::kProbing ? judge_probe_head() : next;
}

// The first reply's head says what its end would: that the server serves
// ranges, and the file's length. The next requests go out now rather than
// after its body (over HTTP/2 a round trip sooner), and its body is taken in
// as it arrives. Any other head waits for its whole reply to be judged.
RangeTransfer::State RangeTransfer::judge_probe_head() {
  Request& front = requests_.front();
  if (front.state != RequestState::kSent) return State::kProbing;
  const std::optional<RangeReply> head = front.object->head();
  if (!head || head->status != 206) return State::kProbing;
  const std::optional<ContentRange> range = parse_content_range(head->content_range);
  if (!range || !range->has_range || !range->has_length || range->first != front.first ||
      range->last < range->first || range->last >= range->length) {
    return State::kProbing;
  }
  last_status_ = head->status;
  if (head->http_version != 0) http_version_ = head->http_version;
  if (remote_changed_under_us(*head, range->length)) {
    restart_fresh();
    return State::kChoosing;
  }
  trace_.note("r" + std::to_string(front.id) + " head: 206, length " +
              std::to_string(range->length) + ", first byte after " + std::to_string(head->rtt_ms) +
              " ms");
  link_.round_trip(head->rtt_ms);
  TransferCounters known = counters_;
  known.total = range->length;
  set_counters(known);
  window_.open_up(now());
  return State::kRequesting;
}

RangeTransfer::State RangeTransfer::wait() {
  State next = await_front(State::kWaiting, State::kJudging);
  if (next == State::kWaiting) next = stream_front();
  // A connection freed, or the server given more: the room is used at once.
  if (next == State::kWaiting && (!cut_long_run() || !plan())) {
    return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  }
  if (next == State::kWaiting) send_twins();
  return next;
}

RangeTransfer::State RangeTransfer::judge() {
  return judge_front(false);
}

RangeTransfer::State RangeTransfer::judge_front(bool probe) {
  Request& front = requests_.front();
  RangeReply& reply = *front.reply;
  const State self = probe ? State::kProbing : State::kWaiting;
  if (reply.failed) {
    return retry_or_end({Outcome::kTransport, {}, reply.transport_error, reply.os_error}, self);
  }
  last_status_ = reply.status;
  if (reply.http_version != 0) http_version_ = reply.http_version;
  if (reply.status >= 300 && reply.status != 416) {
    return finish_with({Outcome::kServerStatus, reply.reason, 0, 0});
  }
  if (reply.status != 206 && reply.status != 416) {
    return finish_with(TransferOutcome::of(Outcome::kNoRangeSupport));
  }

  const std::span<const std::uint8_t> body = *reply.body;
  // What arrived before the end is in the file already: the rest is judged.
  const RangeReplyJudgement j =
      judge_range_reply(reply.status, rest_of_content_range(reply.content_range, front.streamed),
                        body.size(), counters_);
  if (!j.report) return finish_with(TransferOutcome::of(*j.outcome));
  if (probe && remote_changed_under_us(reply, j.after.total)) {
    restart_fresh();
    return State::kChoosing;
  }
  const std::shared_ptr<const Bytes> owner = reply.body;
  if (!take_in(j, owner, body, front.alone, front.sent_ms)) {
    return finish_with(TransferOutcome::of(Outcome::kWriteFailed));
  }
  keep_record(true);
  if (counters_.next_start < j.after.next_start && host_.stop_requested()) {
    return finish_with(TransferOutcome::of(Outcome::kStoppedFromCallback));
  }
  move(front, RequestState::kJudged);
  const std::int64_t asked_end = front.first + front.bytes;
  free_objects_.push_back(std::move(front.object));
  requests_.pop_front();

  if (j.outcome == Outcome::kComplete && verifying_ && !same_md5(md5_->hex(), facts_.md5)) {
    return finish_with(TransferOutcome::of(Outcome::kVerifyFailed));
  }
  if (j.outcome) return finish_with(TransferOutcome::of(*j.outcome));
  // Nothing asked for a stop when this pass took the reply up: a progress
  // report of it did.
  if (host_.stop_requested())
    return finish_with(TransferOutcome::of(Outcome::kStoppedFromCallback));
  if (counters_.next_start < asked_end) {
    // The server sent less than was asked: the rest comes before anything later.
    Request rest;
    rest.first = counters_.next_start;
    rest.bytes = asked_end - counters_.next_start;
    requests_.push_front(std::move(rest));
  }
  if (probe) {
    plan_next_ = std::max(plan_next_, counters_.next_start);
    window_.open_up(now());
  }
  return State::kRequesting;
}

RangeTransfer::State RangeTransfer::stream_front() {
  Request& front = requests_.front();
  if (front.state != RequestState::kSent) return State::kWaiting;
  const std::optional<RangeReply> head = front.object->head();
  if (!head || head->status != 206) return State::kWaiting;
  const RangeReplyJudgement j =
      judge_arriving_part(head->content_range, front.streamed,
                          front.object->received() - front.streamed, setup_.chunk_bytes, counters_);
  if (!j.append) {
    // Far ahead and still nothing to take: the reply is not the range asked
    // for, and it waits on its reader. It ends the transfer as it would whole.
    if (front.object->received() - front.streamed < kStreamedAheadBytes) return State::kWaiting;
    front.object->cancel();
    return finish_with(TransferOutcome::of(head->content_range.empty() ? Outcome::kUnknownLength
                                                                       : Outcome::kWrongRange));
  }
  const std::int64_t n = j.after.next_start - counters_.next_start;
  const std::shared_ptr<const Bytes> part = front.object->take_received(n);
  if (static_cast<std::int64_t>(part->size()) != n) {
    return finish_with(TransferOutcome::of(Outcome::kWrongRange));
  }
  if (!take_in(j, part, *part, false, front.sent_ms)) {
    return finish_with(TransferOutcome::of(Outcome::kWriteFailed));
  }
  front.streamed += n;
  front.first += n;
  front.bytes -= n;
  front.streamed_ms = now();
  keep_record(true);
  if (host_.stop_requested())
    return finish_with(TransferOutcome::of(Outcome::kStoppedFromCallback));
  return State::kWaiting;
}

// A chunk goes in whole or not at all, so the file never has a gap or a doubled
// range and the next start resumes right after it.
bool RangeTransfer::take_in(const RangeReplyJudgement& j, const std::shared_ptr<const Bytes>& owner,
                            std::span<const std::uint8_t> body, bool alone, std::int64_t sent_ms) {
  const std::int64_t chunk = setup_.chunk_bytes;
  TransferCounters c = counters_;
  c.total = j.after.total;
  std::size_t offset = 0;
  do {  // once without an append, once per chunk with one
    const std::size_t n = j.append ? std::min<std::size_t>(chunk, body.size() - offset) : 0;
    if (j.append) {
      if (!write_bytes(file_, {body.subspan(offset, n)})) {
        // write_bytes leaves what a short write got out; cut the file back.
        truncate_file(file_, c.next_start);
        return false;
      }
      if (verifying_) md5_->add(owner, body.subspan(offset, n));
      c.next_start += static_cast<std::int64_t>(n);
      c.position = std::min(c.position + static_cast<std::int64_t>(n), c.total);
      c.percent = percent_done(c.position, c.total);
    } else {
      c = j.after;
    }
    offset += n;
    set_counters(c);
    const std::int64_t at = now();
    speed_.appended(c.position, at);
    window_.appended(static_cast<std::int64_t>(n), at, chunk);
    // A request alone in flight is timed from its send, as one chunk at a time
    // always was; with several in flight only the pace of appends tells.
    report_progress(alone && body.size() <= static_cast<std::size_t>(chunk)
                        ? speed_kb_per_s(chunk, static_cast<std::int32_t>(at - sent_ms))
                        : speed_.kb_per_s());
    // A stop asked by a report ends the run here: the rest is not appended.
  } while (j.append && offset < body.size() && !host_.stop_requested());
  if (!j.append || offset == body.size()) set_counters(j.after);
  return true;
}

void RangeTransfer::set_counters(const TransferCounters& c) {
  counters_ = c;
  host_.counted(c.position, c.total);
}

void RangeTransfer::report_progress(std::int32_t speed) {
  host_.progress(counters_.total, speed, counters_.percent);
}

RangeTransfer::State RangeTransfer::end() {
  cancel_all();
  settle_control();
  const bool complete = outcome_.kind == Outcome::kComplete;
  if (file_ != 0 && created_ && !complete) {
    // A target this attempt made and left without a byte goes, with its control file.
    if (close_and_remove_if_empty(file_, target_path_)) remove_control(target_path_);
  } else if (file_ != 0) {
    close_file(file_);
  }
  file_ = 0;
  trace_.note("outcome: " + cp936_to_utf8(outcome_text(outcome_)));
  return State::kDone;
}

}  // namespace dorvane
