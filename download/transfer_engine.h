// The transfer of a ChunkDownloader as one state machine: each state has one
// handler that does its work and names the next state; advance() is the only
// place the state changes.
//
//   Checking -> Choosing -> Opening -> Requesting -> Waiting -> Judging -> Requesting ...
//                    \-> CheckingExisting -/                           \-> Ending -> Done
//
// Choosing picks the name: a file the program did not start is never written
// to (a control file beside the target marks its own partial downloads); a
// file of someone else that already holds the right bytes ends the transfer
// complete, anything else there sends the download to "NAME (1).ext". Every
// byte appended goes into an MD5, after the bytes already on disk, and a
// transfer that would end complete is compared with the resolver's MD5.
// Every path goes through Ending, which cancels what is still out, closes the
// file, reports the outcome once and resets the counters of a transfer that
// got past Opening.
//
// Up to W chunk ranges are in flight at once (transfer_window.h), each on a
// request object of its own; the objects share the thread's request pool, so
// over HTTP/2 they multiplex on one connection. Replies are judged strictly in
// range order, and a reply's bytes are appended and reported chunk by chunk,
// so the file only ever holds a prefix of the remote file, whatever order the
// replies arrive in. A request that failed below HTTP is asked again with a
// growing pause; after any other outcome the requests still out are cancelled.
// With W = 1 the requests are exactly those of one range at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/automation.h"
#include "core/target_file.h"
#include "download/control_mark.h"
#include "download/md5_digest.h"
#include "download/md5_worker.h"
#include "download/start_decision.h"
#include "download/transfer_outcome.h"
#include "download/transfer_range.h"
#include "download/transfer_window.h"

namespace dorvane {

class ChunkDownloader;
class RequestPool;
struct RangeReply;

class RangeTransfer {
 public:
  explicit RangeTransfer(ChunkDownloader& downloader);
  ~RangeTransfer();
  RangeTransfer(const RangeTransfer&) = delete;
  RangeTransfer& operator=(const RangeTransfer&) = delete;

  // Runs handlers until the transfer has to wait for the network or a pause;
  // true once it has ended and reported its outcome.
  bool advance();
  // Milliseconds until advance() is due at the latest (0: now).
  std::int32_t next_wake_ms() const;
  // Blocks until something for the transfer may have happened.
  void wait();

 private:
  enum class State {
    kChecking,
    kChoosing,
    kCheckingExisting,
    kOpening,
    kRequesting,
    kWaiting,
    kJudging,
    kEnding,
    kDone,
  };

  // One range request: `chunks` consecutive chunks from `first`.
  struct Request {
    std::int64_t first = 0;
    std::int64_t bytes = 0;
    AutomationObject object;
    bool out = false;    // sent and not yet judged
    bool alone = false;  // nothing else was in flight when it was sent
    std::int32_t retries = 0;
    std::int64_t sent_ms = 0;
    std::int64_t retry_at_ms = 0;
  };

  State handle(State state);
  State check();
  State choose();
  State check_existing();
  State open();
  State request();
  State wait_for_front();
  State judge();
  State end();

  State finish_with(TransferOutcome outcome);
  // Asks for `r` on a free request object; false when no object could be had.
  bool send(Request& r);
  // The front request failed below HTTP: ask again after a pause, or end.
  State retry_or_end(TransferOutcome failure);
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
  bool may_plan() const;

  ChunkDownloader& d_;
  std::shared_ptr<RequestPool> pool_;
  State state_ = State::kChecking;
  TransferOutcome outcome_;
  std::int32_t file_ = 0;
  TransferCounters counters_;
  RangeWindow window_;
  SpeedMeter speed_;
  int http_version_ = 0;
  std::int64_t plan_next_ = 0;    // first byte not yet asked for
  std::deque<Request> requests_;  // in range order
  std::vector<AutomationObject> free_objects_;

  // The target and what is known of the remote file.
  RemoteFacts facts_;
  Text folder_;
  Text name_;  // as asked for; target_path_ holds the name actually used
  int first_number_ = 0;
  TargetAccess access_ = TargetAccess::kCreateNew;
  std::optional<ControlRecord> recorded_;  // the control file of the partial being resumed
  ControlKeeper keeper_;                   // keeps the control file of the file written
  bool began_ = false;                     // past Checking: counters to reset at the end
  bool created_ = false;                   // this attempt made the file
  bool verifying_ = false;                 // the resolver gave an MD5: every byte goes into md5_
  std::unique_ptr<Md5Worker> md5_;
  std::int64_t hashed_ = 0;     // bytes of the file given to md5_
  std::int64_t hash_goal_ = 0;  // what goes to md5_ before anything appended
};

}  // namespace dorvane
