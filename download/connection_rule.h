// How many connections one server gets, and how long a run of chunks one
// request asks for. Pure arithmetic over byte counts and milliseconds, shared
// by every transfer to that server.
//
//   ConnectionRule rule(16);           // starts with one connection
//   rule.received(bytes, now, rtt);    // cumulative bytes from the server
//   rule.refused(working, sent, now, until); // the server would not take another
//   rule.count();                      // connections to keep open now
//
// A server that throttles each connection rewards more of them; an ordinary
// link does not, and more connections then only overflow its queue. So the
// count starts at one and stays while its rounds still grow clearly (kGain: the
// connection's window opening) or fall well below the best (kSteady: recovering
// from a loss), a few rounds at most; once steady, it doubles while a measuring
// round with the new count is clearly faster than the best round before; the
// first round without that gain settles it back at the count of the best round.
// A count that gained nearly in proportion to its added connections (kLinear: a
// server throttling each one) grows fourfold instead, as more of the same is
// then sure to pay; and after such a step a round without gain is measured once
// more before the count settles back. The first round after every change is a
// warm-up: new connections start slow. So is the very first, while the one
// connection's window opens, unless the server holds that connection below its
// initial window at a steady pace: then it has no window to open, and the round
// is its pace. A server's refusal lowers the count back to the last count that
// worked (the highest that ran a whole measured round unrefused, or the
// connections still working if more) and settles it there; refused with nothing
// else working, it holds every request back until its Retry-After has passed.
// The requests of the step that overreached may be refused a while later; those
// sent before the count came down lower it no further, while a refusal of one
// sent after does: that count failed too. The second connection's handshake can
// settle the count at one before any measuring: a handshake well slower than
// one made on the idle link waited in the link's queue, which the first
// connection alone keeps full; a second would only overflow it. A count settled
// back for want of gain over connections their server held back is tried again
// kRecheckMs later, then after twice as long each time: a round spoilt by the
// runs' phase must not hold a long download to a fraction of what the server
// gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dorvane {

class ConnectionRule {
 public:
  static constexpr int kDefaultCap = 16;
  static constexpr int kMaxCap = 32;
  static constexpr double kGain = 1.1;
  // A round of the best count this far below its best is not its pace.
  static constexpr double kSteady = 0.9;
  // The share of a proportional gain that counts as nearly linear: 1.8 x for a doubling.
  static constexpr double kLinear = 0.9;
  // The count waits on its own rounds at most this many rounds in a row: a
  // server whose pace comes in bursts never looks steady.
  static constexpr int kMaxWaits = 2;
  // A round lasts at least this long, and at least kRoundTrips round trips.
  static constexpr std::int64_t kMinRoundMs = 250;
  static constexpr std::int64_t kRoundTrips = 8;
  // The least length of a round on a link with a round trip of `rtt_ms`.
  static std::int64_t round_ms(std::int64_t rtt_ms) {
    return rtt_ms * kRoundTrips > kMinRoundMs ? rtt_ms * kRoundTrips : kMinRoundMs;
  }
  // A connection that moves less than its initial window (10 segments, RFC
  // 6928) in a round trip is held back by its server: not by its own window,
  // which starts larger, nor by the link's queue. Its rounds are its pace at
  // once, and connections added beside it reach that pace within a handshake,
  // the request and the first bytes: their warm-up lasts kHeldWarmUpTrips round
  // trips, at least kMinHeldWarmUpMs.
  static constexpr std::int64_t kInitialWindowBytes = 14'480;
  static constexpr std::int64_t kHeldWarmUpTrips = 4;
  static constexpr std::int64_t kMinHeldWarmUpMs = 100;
  // A handshake this much slower than on the idle link waited in a full queue:
  // cubic keeps a queue of one bandwidth-delay product between 0.4 and 1 of it
  // full, and a busy client takes a few milliseconds to see a connect.
  static constexpr double kQueuedShare = 1.3;
  static constexpr std::int64_t kQueuedLeastUs = 3000;
  static constexpr std::int64_t kRecheckMs = 5000;
  // Whether a handshake of `loaded_us`, made beside busy connections, waited in
  // a full queue, against `idle_us` of one made on the idle link.
  static bool queue_full(std::int64_t idle_us, std::int64_t loaded_us);

  enum class Reason {
    kGrowing,    // the last count was clearly faster than the best before
    kNoGain,     // it was not: back to the best count, settled
    kRefused,    // the server refused a connection beyond those that worked
    kQueueFull,  // one connection keeps the link's queue full already
    kRecheck,    // settled back over connections held back a while ago: tried again
    kAccepted,   // more of the refused step's requests than the count are answered
  };
  struct Change {
    int from = 0;
    int to = 0;
    Reason reason = Reason::kGrowing;
  };

  // `cap` is clamped to 1 .. kMaxCap.
  explicit ConnectionRule(int cap = kDefaultCap);

  int count() const { return count_; }
  int cap() const { return cap_; }
  bool settled() const { return settled_; }
  // The round under way follows a change of the count and is not measured.
  bool warming_up() const { return warming_up_; }
  // The last measured round's connections were each held back by the server
  // (below kInitialWindowBytes a round trip).
  bool held() const { return held_; }

  // The server has sent `total_bytes` in all by `now_ms`; `rtt_ms` is the
  // measured round trip (0: not known yet). A change when a round ends with one.
  std::optional<Change> received(std::int64_t total_bytes, std::int64_t now_ms,
                                 std::int64_t rtt_ms);

  // The server refused a connection (429, 503, a refused or reset connect) for
  // a request sent at `sent_ms`, while `working` others carried requests;
  // `retry_at_ms` is when its Retry-After ends, if it gave one. A change when
  // the count drops.
  std::optional<Change> refused(int working, std::int64_t sent_ms, std::int64_t now_ms,
                                std::optional<std::int64_t> retry_at_ms);

  // Replies are arriving on `working` connections at once. After a refusal,
  // requests of the step that overreached that the server took after all
  // raise the count to them: it fell to the requests proven working then, and
  // those out with the refused ones had not been answered yet.
  std::optional<Change> carrying(int working);

  // The second connection, tried beside the first, connected in `loaded_us`,
  // against `idle_us` on the idle link. A change when that settles the count
  // back at one.
  std::optional<Change> second_connected(std::int64_t idle_us, std::int64_t loaded_us);

  // The program's own rate limit holds connections back as a throttling server
  // does, and more of them cannot lift it: a count settled under it is not
  // tried again.
  void set_rate_limited(bool limited) {
    rate_limited_ = limited;
    if (limited) recheck_at_ms_ = -1;
  }

  // Whether a request may be sent to the server now: not before the
  // Retry-After of a refusal that came while nothing else was working.
  bool may_open(std::int64_t now_ms) const { return now_ms >= hold_until_ms_; }
  std::int64_t hold_until_ms() const { return hold_until_ms_; }

 private:
  void begin_round(std::int64_t total_bytes, std::int64_t now_ms, bool warm_up);
  // Multiplies the count by `factor` (up to the cap); a warm-up round follows.
  Change step_up(std::int64_t total_bytes, std::int64_t now_ms, int factor, Reason reason);

  int cap_;
  int count_ = 1;
  bool settled_ = false;
  bool warming_up_ = true;  // the round under way is not measured
  int waits_ = 0;           // measured rounds in a row the count waited on
  double best_rate_ = 0;    // bytes per ms of the best measured round
  int best_count_ = 1;
  // The last measured round's connections were each held back by the server.
  bool held_ = false;
  int worked_ = 1;  // the highest count that ran a whole measured round unrefused
  // The step to this count followed a gain in proportion, and a round of this
  // count without gain was measured again.
  bool linear_ = false;
  bool rechecked_ = false;
  std::int64_t lowered_ms_ = -1;      // when a refusal last lowered the count
  std::int64_t round_start_ms_ = -1;  // -1: no byte seen yet
  std::int64_t round_start_bytes_ = 0;
  // The first round's sample at its middle, to tell a steady pace from a burst.
  std::int64_t half_ms_ = -1;
  std::int64_t half_bytes_ = 0;
  std::int64_t hold_until_ms_ = 0;
  std::int64_t recheck_at_ms_ = -1;  // -1: settled for good, or not settled
  std::int64_t recheck_after_ms_ = kRecheckMs;
  bool rate_limited_ = false;
};

std::string_view reason_name(ConnectionRule::Reason reason);

// Chunks one request asks for on a connection that moves `bytes_per_ms` with a
// round trip of `rtt_ms`: at least two rate x round trip, so the connection is
// never idle while its next run waits; 1 .. `max_chunks`.
int run_chunks(double bytes_per_ms, std::int64_t rtt_ms, std::int64_t chunk_bytes, int max_chunks);

// The most bytes a transfer may hold out of order: 64 chunks, or twice the
// bandwidth-delay product when that is more, never above 32 MiB.
std::int64_t held_bytes_bound(double bytes_per_ms, std::int64_t rtt_ms, std::int64_t chunk_bytes);

}  // namespace dorvane
