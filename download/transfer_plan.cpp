// How a transfer shares its server's connections: the runs it asks for over
// HTTP/1.1, the streams over HTTP/2, and the refusals it takes as a limit.
#include <algorithm>
#include <charconv>
#include <string>

#include "download/transfer_engine.h"
#include "download/transfer_loop.h"

namespace dorvane {
namespace {

// A run lasts about this long at the connection's measured rate, so that the
// round trip between two runs is a small share of it.
constexpr std::int64_t kRunMs = 500;
// A run of the one connection to a server that rewards no more lasts about this
// long, and is never longer than kMaxRunBytes; before any pace is known it is
// that long.
constexpr std::int64_t kLoneRunMs = 4000;
constexpr std::int64_t kLoneRunRounds = 3;
constexpr std::int64_t kMaxRunBytes = 32LL * 1024 * 1024;
// The least receive buffer of a trial connection: 400 KB/s at a 300 ms round
// trip, more than a server that throttles each connection lets one carry.
constexpr std::int64_t kTrialWindowBytes = 128 * 1024;
// The HTTP/2 streams that keep a connection its server throttles busy: a trial
// connection carries that many, and so does each connection held back.
constexpr int kBusyStreams = 2;
// The longest Retry-After honoured; a longer one is read as this.
constexpr std::int64_t kMaxRetryAfterMs = 5 * 60 * 1000;
// Refused this often in a row with nothing else working, a request ends the
// transfer with the server's status; its pauses double from one second up to a
// minute, or last the server's Retry-After.
constexpr int kMaxRefusals = 8;
constexpr std::int64_t kFirstRefusalPauseMs = 1000;
constexpr std::int64_t kMaxRefusalPauseMs = 60 * 1000;

// libcurl's codes for a connection refused, or closed before any reply.
constexpr int kCouldNotConnect = 7;  // CURLE_COULDNT_CONNECT
constexpr int kGotNothing = 52;      // CURLE_GOT_NOTHING
constexpr int kSendError = 55;       // CURLE_SEND_ERROR
constexpr int kReceiveError = 56;    // CURLE_RECV_ERROR

// Retry-After as delay-seconds; a date or anything else: not understood.
std::optional<std::int64_t> retry_after_ms(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0) {
    return std::nullopt;
  }
  return std::min(seconds * 1000, kMaxRetryAfterMs);
}

}  // namespace

std::int64_t RangeTransfer::held_bound() const {
  const std::int64_t chunk = setup_.chunk_bytes;
  const std::int64_t bound = held_bytes_bound(link_.rate(), link_.rtt_ms(), chunk);
  // A window set below the default is the caller's own bound.
  if (setup_.max_window < RangeWindow::kMaxChunks)
    return std::min(bound, setup_.max_window * chunk);
  return bound;
}

bool RangeTransfer::connection_free() const {
  if (!link_.rule().may_open(now())) return false;
  if (link_.room() > 0) return true;
  // Every transfer keeps one connection of its own to a server that has never
  // refused one, so that downloads from one server move side by side, and so
  // that it does not idle while a connection the count has given up ends its run.
  if (link_.ever_refused()) return false;
  const int own = setup_.options.connection_group;
  return std::none_of(requests_.begin(), requests_.end(), [&](const Request& r) {
    return (r.state == RequestState::kSent && group_of(r) == own) ||
           (r.twin && r.twin->group == own);
  });
}

std::int64_t RangeTransfer::run_bytes(bool lone) const {
  const std::int64_t chunk = setup_.chunk_bytes;
  const int count = link_.count();
  const std::int64_t bound = held_bound();
  const double per_connection = link_.rate() / std::max(1, std::max(link_.busy(), 1));
  const int at_least =
      run_chunks(per_connection, link_.rtt_ms(), chunk, static_cast<int>(bound / chunk));
  const auto timed = static_cast<std::int64_t>(per_connection * kRunMs);
  const std::int64_t share = std::max<std::int64_t>(chunk, bound / count);
  std::int64_t run = std::min(share, std::max(at_least * chunk, timed));
  if (lone) {
    // Taken in as it arrives, the run of the one connection holds nothing out
    // of order, so only time bounds it. While the count is still being found it
    // lasts a few measuring rounds: long enough that the round trips between
    // runs do not make one connection look slower than it is, short enough that
    // a connection added next is not measured waiting behind it for long. Once
    // settled, longer still.
    const ConnectionRule& rule = link_.rule();
    const std::int64_t ms = rule.settled() ? kLoneRunMs : kLoneRunRounds * round_ms();
    // Before the server's rate is known (its first moments), a run is as long
    // as runs go: a fast link's window opens within it with no boundary between
    // runs to break it (each costs a round trip, and the window's burst into
    // the link's queue after it), and a second connection is tried beside it.
    // Where that proves too long, it is cut.
    std::int64_t lone_run = kMaxRunBytes;
    if (per_connection > 0) {
      lone_run =
          std::min(lone_run, static_cast<std::int64_t>(per_connection * static_cast<double>(ms)));
    }
    // A rest shorter than another run comes with this one: each run costs the
    // connection a round trip, and its window then bursts into the link's queue.
    if (const std::int64_t rest = counters_.total - plan_next_; rest < 2 * lone_run)
      lone_run = std::max(lone_run, rest);
    // A window set below the default is the caller's own bound on a run too.
    if (setup_.max_window < RangeWindow::kMaxChunks)
      lone_run = std::min(lone_run, setup_.max_window * chunk);
    run = std::max(run, lone_run);
  }
  run = std::max<std::int64_t>(1, (run + chunk - 1) / chunk) * chunk;
  // A server that holds back the rest of a longer run gets runs it sends at once.
  if (const std::int64_t cap = link_.run_cap(); cap > 0)
    run = std::min(run, std::max(chunk, cap / chunk * chunk));
  return run;
}

std::int64_t RangeTransfer::round_ms() const {
  return ConnectionRule::round_ms(link_.path_rtt_ms());
}

bool RangeTransfer::trying_second() const {
  return !link_.rule().settled() && link_.count() == 2;
}

const RangeTransfer::Request* RangeTransfer::own_run() const {
  if (http_version_ >= 20 || requests_.size() != 1) return nullptr;
  const Request& front = requests_.front();
  const bool own = group_of(front) == setup_.options.connection_group;
  return front.state == RequestState::kSent && own ? &front : nullptr;
}

std::optional<std::int64_t> RangeTransfer::own_run_left_ms() const {
  const Request* run = own_run();
  const double pace = link_.rate() / std::max(1, link_.busy());
  if (!run || pace <= 0) return std::nullopt;
  const std::int64_t left = std::min(run->first + run->bytes, counters_.total) - run->first;
  return static_cast<std::int64_t>(static_cast<double>(left) / pace);
}

bool RangeTransfer::cut_long_run() {
  // A run planned before its connection's pace was known (or whose pace fell
  // since) would keep the connections added waiting behind it, their bytes held
  // out of order up to their bound; and a run longer than its server sends at
  // once would crawl. A request over HTTP/1.1 cannot be shortened: it is
  // cancelled, what it brought so far kept, and the rest asked again in runs
  // for the connections there are now. A run sent within the last round was
  // sized for the count there is now; and while a second connection is tried,
  // the trial fetches behind the run or on its last bytes, which costs the run
  // nothing should the trial not pay.
  if (!own_run()) return true;
  Request& front = requests_.front();
  const std::int64_t cap = link_.run_cap();
  std::string why;
  if (cap > 0 && front.bytes > cap) {
    why = "longer than the server sends at once";
  } else if (const std::optional<std::int64_t> left_ms = own_run_left_ms();
             link_.count() >= 2 && !trying_second() && left_ms &&
             *left_ms > kLoneRunRounds * round_ms() && now() - front.sent_ms >= round_ms()) {
    why = "the rest would take " + std::to_string(*left_ms) + " ms at its pace";
  } else {
    return true;
  }
  trace_.note("r" + std::to_string(front.id) + " cut at byte " + std::to_string(front.first) +
              ": " + why);
  front.object->cancel();
  move(front, RequestState::kPlanned);
  front.bytes = run_bytes(false);
  plan_next_ = front.first + front.bytes;
  return send(front);
}

void RangeTransfer::plan_run(std::int64_t bytes, int group) {
  Request r;
  r.first = plan_next_;
  r.bytes = bytes;  // the server clips a range past the end
  r.group = group;
  plan_next_ += r.bytes;
  requests_.push_back(std::move(r));
}

std::int64_t RangeTransfer::trial_window(int group) const {
  // The first HTTP/2 connection added to a server is a trial: on an ordinary
  // link the one before fills it already, and the newcomer's slow start would
  // overflow the link's queue and cost that one its window. Its receive buffer
  // holds it to half the bandwidth-delay product, at least kTrialWindowBytes.
  // (Over HTTP/1.1, where the trial fetches behind the first connection's run,
  // a trial so held measured no faster.)
  if (http_version_ < 20 || !trying_second() || group == setup_.options.connection_group) return 0;
  const auto half_bdp =
      static_cast<std::int64_t>(link_.rate() * static_cast<double>(link_.rtt_ms()) / 2);
  return std::max(kTrialWindowBytes, half_bdp);
}

int RangeTransfer::group_of(const Request& r) const {
  return r.group >= 0 ? r.group : setup_.options.connection_group;
}

int RangeTransfer::free_group(const Request* except) const {
  // Each HTTP/1.1 connection of the count has a group of its own, the first the
  // transfer's: once the count falls back, the runs stay on the connection whose
  // window has opened longest, not on one a trial opened. A connection left open
  // goes before a new one: a server that counts its connections refuses one
  // more beside those left open, and their windows have opened.
  const int own = setup_.options.connection_group;
  const auto taken = [&](int group) {
    return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) {
      return (&r != except && r.state == RequestState::kSent && group_of(r) == group) ||
             (r.twin && r.twin->group == group);
    });
  };
  for (int k = 0; k <= ConnectionRule::kMaxCap; ++k) {
    const int group = link_.group(k, own);
    const bool open =
        std::find(open_groups_.begin(), open_groups_.end(), group) != open_groups_.end();
    if (open && !taken(group)) return group;
  }
  for (int k = 0;; ++k) {
    if (const int group = link_.group(k, own); !taken(group)) return group;
  }
}

int RangeTransfer::stream_group() {
  const int own = setup_.options.connection_group;
  if (trying_second()) {
    // A trial connection starts slow, and over HTTP/2 its streams hold back
    // every stream behind them in range order: it carries kBusyStreams, the
    // transfer's own connection the window, so that the own keeps the link
    // full while the trial shows what a second connection adds.
    const int trial = link_.group(1, own);
    const auto out = std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
      return r.state == RequestState::kSent && group_of(r) == trial;
    });
    return out < kBusyStreams ? trial : own;
  }
  // The connection with the fewest bytes still to come, in turn among equals:
  // a stream queued behind a connection's backlog holds back every stream
  // behind it in range order, and a server that throttles each connection
  // leaves the first one with the backlog it had alone.
  const int count = link_.count();
  int best = own;
  std::int64_t least = -1;
  for (int j = 0; j < count; ++j) {
    const int group = link_.group((streams_sent_ + j) % count, own);
    const std::int64_t left = bytes_to_come(group);
    if (least < 0 || left < least) best = group, least = left;
  }
  ++streams_sent_;
  return best;
}

std::int64_t RangeTransfer::bytes_to_come(int group) const {
  std::int64_t left = 0;
  for (const Request& r : requests_) {
    if (r.state == RequestState::kSent && group_of(r) == group)
      left += std::max<std::int64_t>(0, r.bytes - (r.received - r.streamed));
    if (r.twin && r.twin->group == group)
      left += std::max<std::int64_t>(0, r.twin->bytes - r.twin->received);
  }
  return left;
}

std::size_t RangeTransfer::stream_slots() const {
  const int window = window_.shape(http_version_).requests;
  // The window's streams spread over the count's connections, two each at
  // least. Connections their server holds back are kept busy by kBusyStreams
  // each: more only queue behind those, and hold back the streams of
  // connections added later.
  const bool held = link_.rule().held();
  const int busy = kBusyStreams * link_.count();
  int slots = held ? busy : std::max(window, busy);
  if (trying_second()) {
    // A trial's streams come beside the own connection's, as a connection
    // added brings streams of its own, however many the own has out.
    const int trial = link_.group(1, setup_.options.connection_group);
    const auto on_trial = std::count_if(requests_.begin(), requests_.end(),
                                        [&](const Request& r) { return group_of(r) == trial; });
    const auto own_out = static_cast<int>(requests_.size() - static_cast<std::size_t>(on_trial));
    slots = std::max(held ? kBusyStreams : window, own_out) + kBusyStreams;
  }
  // A window set below the default is the caller's own bound on requests out.
  if (setup_.max_window < RangeWindow::kMaxChunks)
    return static_cast<std::size_t>(std::min(slots, setup_.max_window));
  return static_cast<std::size_t>(slots);
}

bool RangeTransfer::plan() {
  if (http_version_ >= 20) {
    // The window's streams spread over as many connections as the server
    // rewards: a connection added does not add its own window at once, which
    // would overflow an ordinary link's queue. Each connection keeps two
    // streams, so that a server throttling each one still keeps all busy.
    const RangeWindow::Shape shape = window_.shape(http_version_);
    const std::size_t slots = stream_slots();
    const std::size_t room = slots > requests_.size() ? slots - requests_.size() : 0;
    for (std::size_t j = 0; j < room && plan_next_ < counters_.total; ++j) {
      // Runs of growing length end one after the other, in range order.
      const auto chunks = static_cast<std::int64_t>(
          std::max<std::size_t>(1, shape.chunks_per_request * (j + 1) / room));
      plan_run(chunks * setup_.chunk_bytes, stream_group());
      if (!send(requests_.back())) return false;
    }
    return true;
  }
  // Replies already in are taken in first: runs are sized for the requests
  // still out, not for those that only wait to be judged.
  if (!requests_.empty() && requests_.front().state == RequestState::kReceived) return true;
  // While a second connection is tried, the transfer's own keeps the runs it
  // had alone, and the one tried fetches behind them: a trial run first in range
  // order would hold back the connection whose window is open. So the trial
  // waits for a run of the own connection that ends within a round. Within
  // the round after the count's step it waits too while that run is younger
  // than a round: the burst at a run's start can cost the connection part of
  // its window, the link's queue fills again only a while later, and the
  // trial's handshake is to show whether one connection keeps it full. Not
  // longer: the next round measures the two, and runs that each end within a
  // round (a server that bursts every reply) are always young; nor beside a
  // connection its server holds back, which keeps no queue to see. Runs a
  // server caps all end within a round, so beside those the trial does not
  // wait at all.
  const bool trial = trying_second();
  const auto trial_waits = [&] {
    const std::optional<std::int64_t> left_ms =
        trial && link_.run_cap() == 0 ? own_run_left_ms() : std::nullopt;
    if (!left_ms) return false;  // else the front request is that run
    const ConnectionRule& rule = link_.rule();
    const bool young =
        rule.warming_up() && !rule.held() && now() - requests_.front().sent_ms < round_ms();
    return *left_ms < round_ms() || young;
  };
  if (trial_waits()) return true;
  // One run per HTTP/1.1 connection the server has room for, while the bytes
  // held out of order (asked beyond the front request) stay within their bound.
  const std::int64_t bound = held_bound();
  std::int64_t held = 0;
  for (const Request& r : requests_) held += &r == &requests_.front() ? 0 : r.bytes;
  const bool planned = std::any_of(requests_.begin(), requests_.end(), [](const Request& r) {
    return r.state == RequestState::kPlanned || r.state == RequestState::kWaitingToRetry;
  });
  const std::int64_t chunk = setup_.chunk_bytes;
  // Each run is sent as it is planned, so the room is seen afresh every time.
  while (!planned && connection_free() && plan_next_ < counters_.total) {
    // Whole chunks, so that every run starts on a chunk's boundary.
    const std::int64_t room_left = std::max<std::int64_t>((bound - held) / chunk * chunk, chunk);
    const bool front = requests_.empty();
    if (!front && trial_waits()) break;
    const bool lone = front && link_.busy() == 0 && (link_.count() == 1 || trial);
    const std::int64_t run = front ? run_bytes(lone) : std::min(run_bytes(false), room_left);
    if (!front && held + run > bound) break;
    plan_run(run, free_group());
    if (!front) held += run;
    if (!send(requests_.back())) return false;
  }
  if (trial && plan_next_ >= counters_.total && connection_free()) try_on_tail();
  return true;
}

void RangeTransfer::try_on_tail() {
  // The one run of the transfer's own connection asks for the rest of the
  // file, so a trial has no bytes of its own: it asks for the last of that
  // run's, as a twin whose reply waits for the run to reach them. The run goes
  // on unbroken: its window is not lost at a boundary between runs, and when
  // the trial's handshake finds the link's queue full, nothing was cut for it.
  // The run holds nothing out of order, so the trial may take the whole bound:
  // the longer it lasts, the more of the count's measuring round it fills. Of a
  // shorter rest it takes half, so that a throttled server still sends it over
  // two connections.
  if (!own_run()) return;
  Request& run = requests_.front();
  if (run.twin || run.twinned) return;
  const std::int64_t chunk = setup_.chunk_bytes;
  const std::int64_t left = std::min(run.first + run.bytes, counters_.total) - run.first;
  const std::int64_t share = std::min(held_bound(), left / 2) / chunk * chunk;
  if (share < chunk) return;
  send_twin(run, run.first + (left - share) / chunk * chunk);
}

bool RangeTransfer::is_refusal(const Request& r) const {
  const RangeReply& reply = *r.reply;
  if (!reply.failed) return reply.status == 429 || reply.status == 503;
  // A connection refused or reset before any reply, while others carry requests.
  const int code = reply.transport_error;
  const bool at_connect =
      reply.http_version == 0 && (code == kCouldNotConnect || code == kGotNothing ||
                                  code == kSendError || code == kReceiveError);
  return at_connect && link_.busy() > 1;
}

void RangeTransfer::refused(Request& r, std::int64_t at) {
  // Of this transfer's requests out, those the server has sent bytes for work;
  // one sent with r may be refused as well. Other transfers' count as working.
  int mine_out = 0;
  int mine_working = 0;
  for (const Request& x : requests_) {
    if (x.state != RequestState::kSent) continue;
    ++mine_out;
    if (&x != &r && x.received > 0) ++mine_working;
  }
  const int working = std::max(0, link_.busy() - mine_out) + mine_working;
  const std::optional<std::int64_t> after = retry_after_ms(r.reply->retry_after);
  if (http_version_ >= 20) {
    // Streams count as connections to such a server: the window stays at the
    // streams that worked, and the connections are not added to.
    window_.limit_requests(working);
  }
  note_change(
      link_.refused(working, r.sent_ms, at, after ? std::optional(at + *after) : std::nullopt));
  trace_.note("r" + std::to_string(r.id) + " refused (" +
              (r.reply->failed ? "connection" : std::to_string(r.reply->status)) +
              (after ? ", Retry-After " + std::to_string(*after / 1000) + " s" : "") + "), " +
              std::to_string(working) + " other requests working");
  if (working > 0) {
    // Asked again on a working connection as soon as one is free: planned
    // anew, it waits for the server's room rather than for a time.
    r.refusals = 0;
    r.reply.reset();
    if (&r != &requests_.front()) {
      move(r, RequestState::kPlanned);
      return;
    }
    r.retry_at_ms = at;
  } else {
    ++r.refusals;
    if (r.refusals > kMaxRefusals) {  // judged as it is: the transfer ends with its status
      move(r, RequestState::kReceived);
      return;
    }
    const std::int64_t pause =
        std::min(kMaxRefusalPauseMs, kFirstRefusalPauseMs << std::min(r.refusals - 1, 10));
    r.retry_at_ms = at + std::max(pause, after.value_or(0));
  }
  r.reply.reset();
  move(r, RequestState::kWaitingToRetry);
}

void RangeTransfer::note_change(const std::optional<ConnectionRule::Change>& change) {
  if (!change) return;
  trace_.note("connections: " + std::to_string(change->from) + " -> " + std::to_string(change->to) +
              " (" + std::string(reason_name(change->reason)) + ")");
}

}  // namespace dorvane
