#include "download/transfer_engine.h"

#include <time.h>

#include <algorithm>

#include "core/files.h"
#include "download/chunk_downloader.h"
#include "download/request_client.h"
#include "download/target_probe.h"
#include "http/request_pool.h"
#include "http/transport_failure.h"

namespace dorvane {
namespace {

constexpr char kRequestClass[] = "MSXML2.ServerXMLHTTP";
// The longest the transfer sleeps between two looks at its flags.
constexpr std::int64_t kLongestWaitMs = 1000;
// The longest one pass runs before it lets its caller's event loop have a turn.
constexpr std::int64_t kLongestPassMs = 8;

std::int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool worth_asking_again(const TransferOutcome& failure) {
  if (failure.kind == Outcome::kTimedOut) return true;
  return failure.kind == Outcome::kTransport &&
         worth_retrying(classify_transport_failure(failure.curl_code, failure.os_error));
}

}  // namespace

RangeTransfer::RangeTransfer(ChunkDownloader& downloader)
    : d_(downloader), pool_(RequestPool::of_this_thread()), window_(downloader.max_window_) {
  // The downloader's own request object serves the first request.
  if (!object_is_empty(d_.http_)) {
    AutomationObject own;
    copy_object(own, d_.http_);
    free_objects_.push_back(std::move(own));
  }
}

RangeTransfer::~RangeTransfer() {
  cancel_all();
  if (file_ != 0) close_file(file_);
}

bool RangeTransfer::advance() {
  const std::int64_t begun = now_ms();
  for (;;) {
    const State next = handle(state_);
    // A handler that names its own state again waits for the network, a pause
    // or its next turn.
    if (next == state_) return false;
    state_ = next;
    if (state_ == State::kDone) return true;
    // Replies that are all there already could keep one pass going for the whole
    // file; a window's event loop gets its turn between two chunks' worth.
    if (state_ == State::kRequesting && now_ms() - begun >= kLongestPassMs) return false;
  }
}

RangeTransfer::State RangeTransfer::handle(State state) {
  switch (state) {
    case State::kChecking:
      return check();
    case State::kChoosing:
      return choose();
    case State::kCheckingExisting:
      return check_existing();
    case State::kOpening:
      return open();
    case State::kRequesting:
      return request();
    case State::kWaiting:
      return wait_for_front();
    case State::kJudging:
      return judge();
    case State::kEnding:
      return end();
    case State::kDone:
      break;
  }
  return State::kDone;
}

std::int32_t RangeTransfer::next_wake_ms() const {
  if (state_ != State::kWaiting || requests_.empty() || hashed_ < hash_goal_) return 0;
  const Request& front = requests_.front();
  const std::int64_t now = now_ms();
  std::int64_t due = front.out ? front.sent_ms + d_.timeout_ms_ : front.retry_at_ms;
  const long pool_due = pool_->timeout_ms();
  std::int64_t wake = std::min(due - now, kLongestWaitMs);
  if (pool_due >= 0) wake = std::min<std::int64_t>(wake, pool_due);
  return static_cast<std::int32_t>(std::max<std::int64_t>(wake, 0));
}

void RangeTransfer::wait() {
  pool_->drive(next_wake_ms());
}

RangeTransfer::State RangeTransfer::finish_with(TransferOutcome outcome) {
  outcome_ = std::move(outcome);
  return State::kEnding;
}

bool RangeTransfer::may_plan() const {
  if (d_.abort_requested_ != 0) return false;
  // The first reply tells whether the server serves ranges, and the length.
  if (counters_.total == 0) return requests_.empty();
  return plan_next_ < counters_.total;
}

// Fills the window: a request whose pause is over goes out again, then new
// ranges follow the last one asked for.
RangeTransfer::State RangeTransfer::request() {
  const std::int64_t now = now_ms();
  for (Request& r : requests_) {
    if (!r.out && r.retry_at_ms <= now && !send(r)) {
      return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
    }
  }
  const RangeWindow::Shape shape = window_.shape(http_version_);
  const auto slots = static_cast<std::size_t>(shape.requests);
  const std::size_t room = slots > requests_.size() ? slots - requests_.size() : 0;
  for (std::size_t j = 0; j < room && may_plan(); ++j) {
    // Requests that go out together would end together, and every connection
    // would then wait a round trip at the same time. Runs of growing length
    // make them end one after the other, in range order; that order lasts.
    const auto chunks = static_cast<std::int64_t>(
        std::max<std::size_t>(1, shape.chunks_per_request * (j + 1) / room));
    Request r;
    r.first = plan_next_;
    r.bytes = chunks * d_.chunk_bytes_;
    plan_next_ += r.bytes;
    requests_.push_back(std::move(r));
    if (!send(requests_.back())) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  }
  return State::kWaiting;
}

bool RangeTransfer::send(Request& r) {
  if (object_is_empty(r.object)) {
    if (!free_objects_.empty()) {
      r.object = std::move(free_objects_.back());
      free_objects_.pop_back();
    } else if (!create_object(r.object, kRequestClass)) {
      return false;
    }
  }
  r.alone =
      std::none_of(requests_.begin(), requests_.end(), [](const Request& o) { return o.out; });
  r.out = true;
  r.sent_ms = now_ms();
  return RequestClient(r.object).send_range_request(d_.url_, d_.referer_,
                                                    range_request_value(r.first, r.bytes));
}

RangeTransfer::State RangeTransfer::wait_for_front() {
  if (requests_.empty()) return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  Request& front = requests_.front();
  const RequestClient client(front.object);
  // The bytes on disk go first into the MD5; meanwhile the requests are out.
  const bool hashed = hash_slice();
  if (keeper_.pending()) keep_record(true);
  if (hashed && front.out && client.ended()) return State::kJudging;
  const std::int64_t now = now_ms();
  if (front.out && now - front.sent_ms > d_.timeout_ms_) {
    client.abort();
    return retry_or_end(TransferOutcome::of(Outcome::kTimedOut));
  }
  if (d_.abort_requested_ != 0) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  if (!front.out && now >= front.retry_at_ms) return State::kRequesting;
  return State::kWaiting;
}

RangeTransfer::State RangeTransfer::retry_or_end(TransferOutcome failure) {
  Request& front = requests_.front();
  front.out = false;
  if (!worth_asking_again(failure) || front.retries >= d_.retry_.retries) {
    return finish_with(std::move(failure));
  }
  const std::int64_t pause = std::int64_t{d_.retry_.first_pause_ms} << front.retries;
  ++front.retries;
  front.retry_at_ms = now_ms() + pause;
  // A dropped connection fails every request on it: those go again with this one
  // rather than each waiting its own turn at the front.
  for (Request& r : requests_) {
    if (!r.out) continue;
    const RequestClient client(r.object);
    if (!client.ended() || !client.reply(false).failed) continue;
    r.out = false;
    r.retry_at_ms = front.retry_at_ms;
  }
  return State::kWaiting;
}

RangeTransfer::State RangeTransfer::judge() {
  Request& front = requests_.front();
  RangeReply reply = RequestClient(front.object).reply(counters_.total == 0);
  if (reply.failed) {
    return retry_or_end({Outcome::kTransport, {}, reply.transport_error, reply.os_error});
  }
  front.out = false;
  d_.last_status_ = reply.status;
  if (reply.http_version != 0) http_version_ = reply.http_version;
  if (reply.status >= 300 && reply.status != 416) {
    return finish_with({Outcome::kServerStatus, reply.status_text, 0, 0});
  }
  if (reply.status != 206 && reply.status != 416) {
    return finish_with(TransferOutcome::of(Outcome::kNoRangeSupport));
  }

  const std::span<const std::uint8_t> body = variant_byte_view(reply.body);
  const RangeReplyJudgement j =
      judge_range_reply(reply.status, reply.content_range, body.size(), counters_);
  if (!j.report) return finish_with(TransferOutcome::of(*j.outcome));
  const bool first_reply = counters_.total == 0;
  if (first_reply && remote_changed_under_us(reply, j.after.total)) {
    restart_fresh();
    return State::kChoosing;
  }
  const auto* array = std::get_if<ByteArray>(&reply.body.value);
  if (!take_in(j, array != nullptr ? array->bytes : nullptr, body, front.alone, front.sent_ms)) {
    return finish_with(TransferOutcome::of(Outcome::kWriteFailed));
  }
  keep_record(true);
  clear_variant(reply.body);
  const std::int64_t asked_end = front.first + front.bytes;
  free_objects_.push_back(std::move(front.object));
  requests_.pop_front();

  if (j.outcome == Outcome::kComplete && verifying_ && !same_md5(md5_->hex(), facts_.md5)) {
    return finish_with(TransferOutcome::of(Outcome::kVerifyFailed));
  }
  if (j.outcome) return finish_with(TransferOutcome::of(*j.outcome));
  if (d_.abort_requested_ != 0) {
    return finish_with(
        TransferOutcome::of(d_.stopped_by_callback_ ? Outcome::kNone : Outcome::kUserAborted));
  }
  if (counters_.next_start < asked_end) {
    // The server sent less than was asked: the rest comes before anything later.
    Request rest;
    rest.first = counters_.next_start;
    rest.bytes = asked_end - counters_.next_start;
    requests_.push_front(std::move(rest));
  }
  if (first_reply) window_.open_up(now_ms());
  return State::kRequesting;
}

// A chunk goes in whole or not at all, so the file never has a gap or a doubled
// range and the next start resumes right after it.
bool RangeTransfer::take_in(const RangeReplyJudgement& j, const std::shared_ptr<const Bytes>& owner,
                            std::span<const std::uint8_t> body, bool alone, std::int64_t sent_ms) {
  const std::int64_t chunk = d_.chunk_bytes_;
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
    counters_ = c;
    d_.position_ = c.position;
    d_.total_ = c.total;
    const std::int64_t now = now_ms();
    speed_.appended(c.position, now);
    window_.appended(static_cast<std::int64_t>(n), now, chunk);
    // A request alone in flight is timed from its send, as one chunk at a time
    // always was; with several in flight only the pace of appends tells.
    report_progress(alone && body.size() <= static_cast<std::size_t>(chunk)
                        ? speed_kb_per_s(chunk, static_cast<std::int32_t>(now - sent_ms))
                        : speed_.kb_per_s());
  } while (j.append && offset < body.size());
  counters_ = j.after;
  return true;
}

void RangeTransfer::report_progress(std::int32_t speed) {
  if (d_.progress_cb_ == nullptr) return;
  library_call<lib::kCallProgressRoutine>(d_.progress_cb_,
                                          reinterpret_cast<Word>(d_.target_path_.c_str()),
                                          Word{d_.total_}, Word{speed}, Word{counters_.percent});
}

void RangeTransfer::cancel_all() {
  for (Request& r : requests_) {
    if (r.out) RequestClient(r.object).abort();
    r.out = false;
  }
  requests_.clear();
}

RangeTransfer::State RangeTransfer::end() {
  cancel_all();
  settle_control();
  const bool complete = outcome_.kind == Outcome::kComplete;
  if (file_ != 0 && created_ && !complete) {
    // A target this attempt made and left without a byte goes, with its control file.
    if (close_and_remove_if_empty(file_, d_.target_path_)) remove_control(d_.target_path_);
  } else if (file_ != 0) {
    close_file(file_);
  }
  file_ = 0;
  d_.outcome_ = outcome_;
  d_.status_text_ = outcome_text(outcome_);
  d_.notify_finished();
  if (began_) d_.reset_counters();
  return State::kDone;
}

}  // namespace dorvane
