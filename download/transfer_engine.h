// The transfer of a ChunkDownloader as one state machine: each state has one
// handler that does its work and names the next state; advance() is the only
// place the state changes.
//
//   Checking -> Opening -> Requesting -> Waiting -> Judging -> Requesting ...
//                                                          \-> Ending -> Done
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
#include <span>
#include <vector>

#include "core/automation.h"
#include "download/transfer_outcome.h"
#include "download/transfer_range.h"
#include "download/transfer_window.h"

namespace dorvane {

class ChunkDownloader;
class RequestPool;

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
  enum class State { kChecking, kOpening, kRequesting, kWaiting, kJudging, kEnding, kDone };

  // One range request: `chunks` consecutive chunks from `first`.
  struct Request {
    std::int64_t first = 0;
    std::int64_t bytes = 0;
    AutomationObject object;
    bool out = false;  // sent and not yet judged
    bool alone = false;  // nothing else was in flight when it was sent
    std::int32_t retries = 0;
    std::int64_t sent_ms = 0;
    std::int64_t retry_at_ms = 0;
  };

  State handle(State state);
  State check();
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
  bool take_in(const RangeReplyJudgement& j, std::span<const std::uint8_t> body, bool alone,
               std::int64_t sent_ms);
  void report_progress(std::int32_t speed);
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
  std::int64_t plan_next_ = 0;       // first byte not yet asked for
  std::deque<Request> requests_;     // in range order
  std::vector<AutomationObject> free_objects_;
};

}  // namespace dorvane
