// One transfer of a remote file into a local file, as one state machine: each
// state has one handler that does its work and names the next state; advance()
// is the only place the state changes. Every move:
//
//   Choosing --fresh / resume-----------------------------> Opening
//   Choosing --someone else's file of the right size------> CheckingExisting
//   CheckingExisting --hashed, same MD5--------------------> Ending (complete)
//   CheckingExisting --hashed, other bytes-----------------> Choosing ("NAME (1)")
//   Opening --the probe request sent, bytes on disk to hash-> Hashing
//   Opening --the probe request sent, nothing to hash------> Probing
//   Opening --name taken meanwhile------------------------> Choosing
//   Hashing --the bytes on disk are in the MD5-------------> Probing
//   Probing --first reply or its head: ranges served, length known-> Requesting
//   Probing --first reply names another version of the file-> Choosing (afresh)
//   Probing --first reply failed below HTTP, retries left--> Probing (after a pause)
//   Requesting --window filled-----------------------------> Waiting
//   Waiting --front reply in-------------------------------> Judging
//   Waiting --front reply arriving: whole chunks taken in---> Waiting
//   Waiting --front past its limit or stalled, retries left-> Waiting (after a pause)
//   Judging --reply failed below HTTP, retries left--------> Waiting (after a pause)
//   Judging --taken in, more to ask for--------------------> Requesting
//   any state --outcome (error, stop, complete)------------> Ending
//   Ending --requests cancelled, file closed---------------> Done
//
// The end is reported by the owner after the pass that reached Done, never from
// inside a pass (transfer_loop.h).
//
// Choosing picks the name: a file the program did not start is never written
// to (a control file beside the target marks its own partial downloads); a
// file of someone else that already holds the right bytes ends the transfer
// complete, anything else there sends the download to "NAME (1).ext". Every
// byte appended goes into an MD5, after the bytes already on disk, and a
// transfer that would end complete is compared with the resolver's MD5.
//
// Each range request has a life of its own:
//
//   Planned --sent--> Sent --reply whole or failed--> Received --taken in--> Judged
//                      |  \--time limit or stall--\      |
//                      |                           v     v (failed below HTTP)
//                      +<------pause over------ WaitingToRetry
//
// Up to W ranges are in flight at once (transfer_window.h). Replies are judged
// strictly in range order, and a reply's bytes are appended and reported chunk
// by chunk, so the file only ever holds a prefix of the remote file, whatever
// order the replies arrive in. The front reply is taken in as it arrives, so
// a long run holds no more than a chunk or so in memory. A request that failed below HTTP, passed
// its time limit or stalled is asked again with a growing pause; after any other outcome the
// requests still out are cancelled. With W = 1 the requests are exactly those of one range at a
// time.
//
// At the tail, once every byte is asked for, a request that lags far behind what
// a fresh one would take (twin_rule.h) has its bytes asked again on a free
// connection, a twin; the first reply to end whole and valid is taken, the
// other request cancelled. A request that leaves Sent drops its twin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/target_file.h"
#include "download/control_mark.h"
#include "download/md5_digest.h"
#include "download/md5_worker.h"
#include "download/server_link.h"
#include "download/start_decision.h"
#include "download/transfer_outcome.h"
#include "download/transfer_range.h"
#include "download/transfer_trace.h"
#include "download/transfer_window.h"
#include "http/range_request.h"

namespace dorvane {

class TransferLoop;

// How often a chunk whose request failed below HTTP (no connection, dropped,
// stalled) is asked again, and the pause before the first retry; each further
// pause doubles.
struct RetryPolicy {
  std::int32_t retries = 5;
  std::int32_t first_pause_ms = 1000;
};

// A request that received nothing for this long is given up and asked again.
inline constexpr std::int64_t kStallLimitMs = 30'000;

// While a twin could go out (at the tail, a connection free), the requests in
// flight are looked at this often, news from the network or not.
inline constexpr std::int64_t kTwinLookMs = 250;

// A progress report with this speed says that the bytes already on disk are
// being checked; its percent is that check's.
inline constexpr std::int32_t kCheckingSpeed = -1;

// What a transfer is asked to do.
struct TransferSetup {
  Text url;
  Text referer;
  Text target_path;  // folder text followed by the name
  std::int32_t chunk_bytes = 20480;
  std::int32_t time_limit_ms = 204800;  // per request, from its send
  std::int32_t max_window = RangeWindow::kMaxChunks;
  RetryPolicy retry;
  Text expected_size;  // the resolver's, may be empty or unusable
  Text expected_md5;
  RequestOptions options;
};

// What a transfer tells its owner while it runs.
class TransferHost {
 public:
  // The target actually written (a numbered name when the asked one held
  // someone else's file).
  virtual void target_chosen(const Text& path) = 0;
  // Bytes counted as present, and the remote length (0 until known).
  virtual void counted(std::int64_t position, std::int64_t total) = 0;
  virtual void progress(std::int64_t total, std::int32_t speed, std::int32_t percent) = 0;
  virtual bool stop_requested() const = 0;
  // The target is open: a partial download resumed at `from`, or 0 from nothing.
  virtual void resumed(std::int64_t /*from*/) {}

 protected:
  ~TransferHost() = default;
};

enum class TransferState {
  kChoosing,
  kCheckingExisting,
  kOpening,
  kHashing,
  kProbing,
  kRequesting,
  kWaiting,
  kJudging,
  kEnding,
  kDone,
};

enum class RequestState {
  kPlanned,
  kWaitingToRetry,
  kSent,
  kReceived,
  kJudged,
};

std::string_view state_name(TransferState state);
std::string_view state_name(RequestState state);

class RangeTransfer {
 public:
  RangeTransfer(TransferSetup setup, TransferHost& host, TransferLoop& loop);
  ~RangeTransfer();
  RangeTransfer(const RangeTransfer&) = delete;
  RangeTransfer& operator=(const RangeTransfer&) = delete;

  // Runs handlers until the transfer has to wait for the network or a pause, or
  // `pass_end_ms` has come; true once it is Done.
  bool advance(std::int64_t pass_end_ms);
  // When advance() is due at the latest, on the loop's clock.
  std::int64_t due_ms() const;

  TransferState state() const { return state_; }
  const TransferOutcome& outcome() const { return outcome_; }
  // The status of the last reply judged; nullopt before any.
  std::optional<std::int32_t> last_status() const { return last_status_; }

 private:
  using State = TransferState;

  // The bytes of a request asked again on another connection: [first, the
  // request's end). Whichever reply ends whole and valid first is taken, the
  // other cancelled. A twin's reply is held whole until it ends, not taken in as
  // it arrives: at most one run more per free connection. Two kinds: the same
  // bytes as a lagging request at the tail of a transfer (from its taken point),
  // and a trial connection's share of the one run that asks for the rest of the
  // file (its last bytes), whose reply waits for the request to reach them.
  struct Twin {
    std::unique_ptr<RangeRequest> object;
    int id = 0;
    std::int64_t first = 0;
    std::int64_t bytes = 0;
    std::int64_t sent_ms = 0;
    std::int64_t received = 0;
    int group = -1;
    std::int64_t connect_us = 0;     // the handshake of the connection it opened, once seen
    std::optional<RangeReply> held;  // ended whole and valid before the request reached `first`
  };

  // One range request: `bytes` consecutive bytes from `first`.
  struct Request {
    int id = 0;
    std::int64_t first = 0;
    std::int64_t bytes = 0;
    RequestState state = RequestState::kPlanned;
    std::unique_ptr<RangeRequest> object;
    std::optional<RangeReply> reply;  // Received
    bool alone = false;               // nothing else was in flight when it was sent
    std::int32_t retries = 0;
    std::int64_t sent_ms = 0;
    std::int64_t heard_ms = 0;  // the last time its body grew (or its send)
    std::int64_t received = 0;
    // Of the reply arriving: the bytes already taken in (`first` and `bytes`
    // have moved past them), and when they last were.
    std::int64_t streamed = 0;
    std::int64_t streamed_ms = 0;
    std::int64_t retry_at_ms = 0;
    int group = -1;               // the connection group it goes out on; -1: the transfer's own
    int refusals = 0;             // refused in a row with nothing else working
    std::optional<Twin> twin;     // Sent only
    bool twinned = false;         // this send had a twin already: never a second
    std::int64_t connect_us = 0;  // the handshake of a connection it opened, once seen
    // The start of its reply that came at the fastest pace, timed from the send,
    // and when its pace was last looked at.
    std::int64_t burst_bytes = 0;
    std::int64_t burst_ms = 0;
    std::int64_t watched_ms = 0;
  };

  State handle(State state);
  State choose();
  State check_existing();
  State open();
  State hash();
  State probe();
  State request();
  State wait();
  State judge();
  State end();

  State finish_with(TransferOutcome outcome);
  // The one place a request's state changes; a request that leaves Sent drops
  // its twin there.
  void move(Request& r, RequestState to);
  // Asks for `r` on a free request object; false when it could not be asked.
  bool send(Request& r);
  std::unique_ptr<RangeRequest> free_object();
  // Sends every planned request and every one whose pause is over.
  bool send_due(std::int64_t now);
  // Notes what arrived for the requests in flight.
  void collect();
  // Notes the handshake of a connection request `id` opened, once it is known
  // (kept in `connect_us`); true when that settled the count back at one, and
  // the requests on the connection tried are to be taken back.
  bool note_connect(int id, const RangeRequest& object, int group, std::int64_t& connect_us);
  // Every request and twin on the connection group tried goes back to the
  // transfer's own connection.
  void take_back_group(int group);
  // Cancels the `i`-th request and plans its bytes anew on the transfer's own
  // connection (the last one: forgets it, its bytes planned afresh).
  void take_back(std::size_t i);
  // Traces a request's reply (or failure) as it ended, and its round trip.
  void heard_end(int id, const RangeReply& reply, std::int64_t size, std::int64_t elapsed);
  // The pace of a fresh request: that of the last one to end with a 206.
  void note_fresh_rate(std::int64_t size, std::int64_t elapsed);
  // What a reply's pace says of the longest run worth asking for: of a whole
  // reply, and of `r`'s arriving at `at`.
  void note_pace(std::int64_t size, std::int64_t body_ms);
  void watch_pace(Request& r, std::int64_t at);
  // Whether a reply's pace is watched as it arrives: over HTTP/1.1, the only
  // request out to its server.
  bool pace_watched() const;
  // When the reply of the one run out to the server is next due to be looked at
  // for having slowed (its pace may fall silent); none: not to be watched.
  std::optional<std::int64_t> pace_look_ms() const;
  // The receive buffer of a connection a request in `group` opens; 0: the system's.
  std::int64_t trial_window(int group) const;
  // Plans new requests into the room there is: runs sized for HTTP/1.1
  // connections, streams over HTTP/2 connections.
  bool plan();
  // Cuts a long run that would hold back the connections added to its server.
  bool cut_long_run();
  // Tries a second connection on the last bytes of the one run out, when that
  // run asks for the rest of the file.
  void try_on_tail();
  // The one HTTP/1.1 run out, on the transfer's own connection; null when
  // other runs are out.
  const Request* own_run() const;
  // How long that run still takes at its pace; none when there is no such run
  // or no pace is known.
  std::optional<std::int64_t> own_run_left_ms() const;
  // The count of the server's connections is at two, being tried.
  bool trying_second() const;
  // The length of the connection rule's measuring round.
  std::int64_t round_ms() const;
  void plan_run(std::int64_t bytes, int group);
  // The connection group the next HTTP/2 stream goes out on.
  int stream_group();
  // The bytes still to arrive on the requests and twins out on `group`.
  std::int64_t bytes_to_come(int group) const;
  // HTTP/2 streams this transfer keeps in flight at most.
  std::size_t stream_slots() const;
  // Everything is asked for, and a connection (or stream) is free for a twin.
  bool twin_due() const;
  // Twins for the lagging requests, earliest first, while connections are free.
  void send_twins();
  // Asks for `r`'s bytes from `first` on another connection: from its taken
  // point when it lags, its last bytes for a trial.
  void send_twin(Request& r, std::int64_t first);
  // The twin of `r` holds a whole reply and `r` has reached its bytes: the twin
  // is taken in place of the request.
  void take_twin(Request& r, std::int64_t at);
  // Notes what arrived for `r`'s twin; a twin ended whole and valid wins. The
  // twin's body bytes that arrived are returned.
  std::int64_t settle_twin(Request& r, std::int64_t at);
  // Cancels `r`'s twin, if any, and frees its connection.
  void drop_twin(Request& r);
  // The connection group of the first HTTP/1.1 connection no request of this
  // transfer but `except` (nor a twin) holds, one left open by a reply first.
  int free_group(const Request* except = nullptr) const;
  // The connection group a request goes out on.
  int group_of(const Request& r) const;
  // The bytes one HTTP/1.1 request asks for now; `lone`: the front request, on
  // the one connection to its server.
  std::int64_t run_bytes(bool lone) const;
  // The most bytes this transfer holds in requests out or replies not yet taken in.
  std::int64_t held_bound() const;
  // Whether an HTTP/1.1 request may go out now.
  bool connection_free() const;
  // A reply that says the server takes no more connections now.
  bool is_refusal(const Request& r) const;
  void refused(Request& r, std::int64_t at);
  void note_change(const std::optional<ConnectionRule::Change>& change);
  // Waits on the front request: `self` while nothing is due, `on_reply` once
  // its reply is in.
  State await_front(State self, State on_reply);
  // The front request failed below HTTP, passed its limit or stalled: ask again
  // after a pause, or end.
  State retry_or_end(TransferOutcome failure, State self);
  State judge_front(bool probe);
  // The first reply's head is in: whether it shows enough to go on before its end.
  State judge_probe_head();
  // Takes in the whole chunks of the front reply that arrived so far, while its
  // head shows the range that comes next; its last chunk waits for the end.
  State stream_front();
  // Appends and reports a judged body chunk by chunk.
  bool take_in(const RangeReplyJudgement& j, const std::shared_ptr<const Bytes>& owner,
               std::span<const std::uint8_t> body, bool alone, std::int64_t sent_ms);
  void report_progress(std::int32_t speed);
  // Reads the next slice of the file for md5_; true once hash_goal_ is reached.
  bool hash_slice();
  // The first reply has named the remote file: keeps its facts, and tells whether
  // the partial file being resumed belongs to another version of it.
  bool remote_changed_under_us(const RangeReply& reply, std::int64_t total);
  void restart_fresh();
  // The control file of the target being written: brought up to date (with
  // `paced`, at most once a second), and at the end settled: gone once the
  // server confirmed the whole length, else recorded as the file is left.
  void keep_record(bool paced);
  void settle_control();
  void cancel_all();
  void set_counters(const TransferCounters& c);
  std::int64_t now() const;

  TransferSetup setup_;
  TransferHost& host_;
  TransferLoop& loop_;
  TransferTrace trace_;
  ServerLink& link_;  // the server's, shared with every transfer of the loop to it
  int streams_sent_ = 0;
  State state_ = State::kChoosing;
  TransferOutcome outcome_;
  std::optional<std::int32_t> last_status_;
  std::int32_t file_ = 0;
  TransferCounters counters_;
  RangeWindow window_;
  SpeedMeter speed_;
  int http_version_ = 0;
  int requests_made_ = 0;
  std::int64_t plan_next_ = 0;     // first byte not yet asked for
  double fresh_rate_ = 0;          // bytes per ms of the last request that ended with a 206
  std::int64_t twin_look_ms_ = 0;  // when the requests were last looked at for twins
  std::deque<Request> requests_;   // in range order
  std::vector<std::unique_ptr<RangeRequest>> free_objects_;
  // HTTP/1.1 groups whose last reply ended whole: their connection waits open.
  std::vector<int> open_groups_;

  // The target and what is known of the remote file.
  RemoteFacts facts_;
  Text folder_;
  Text name_;         // as asked for
  Text target_path_;  // as used
  int first_number_ = 0;
  TargetAccess access_ = TargetAccess::kCreateNew;
  std::optional<ControlRecord> recorded_;  // the control file of the partial being resumed
  ControlKeeper keeper_;                   // keeps the control file of the file written
  bool created_ = false;                   // this attempt made the file
  bool verifying_ = false;                 // the resolver gave an MD5: every byte goes into md5_
  std::unique_ptr<Md5Worker> md5_;
  std::int64_t hashed_ = 0;     // bytes of the file given to md5_
  std::int64_t hash_goal_ = 0;  // what goes to md5_ before anything appended
};

}  // namespace dorvane
