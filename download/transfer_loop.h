// The one loop that moves every transfer of a thread. It owns the request
// network (the request pool, or a test's scripted one) and the clock, and each
// wake-up is one turn:
//
//   1. hand libcurl what is ready (the sockets the caller saw ready, a due
//      timer), once;
//   2. give a pass to every transfer that has work: something came in, its
//      earliest deadline (a pause, a time limit, a stop) is due, or its last
//      pass ran out of its budget;
//   3. after the passes, report the end of every transfer that ended.
//
// An event loop only watches sockets() and sleeps at most wait_ms() between two
// turns: the window does it with socket notifiers and one timer, the terminal
// with poll() (wait_and_turn()), and a blocking start() runs the same turns
// until its transfer has ended (run()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/clock.h"
#include "download/server_link.h"
#include "http/range_request.h"

namespace dorvane {

// The longest one pass runs before the loop lets its caller have a turn, even
// when every reply is there already.
inline constexpr std::int64_t kPassBudgetMs = 8;
// The longest the loop sleeps without a reason; a stop is seen at least this often.
inline constexpr std::int64_t kLongestWaitMs = 1000;

// A transfer as the loop sees it.
class LoopTask {
 public:
  // Runs until the task has to wait, or `pass_end_ms` on the loop's clock has
  // come; true once it has ended. Never reports its end itself, and never runs
  // an event loop (a progress report only paints), so no turn starts inside it.
  virtual bool advance(std::int64_t pass_end_ms) = 0;
  // When it wants its next pass at the latest, on the loop's clock.
  virtual std::int64_t due_ms() const = 0;
  // After the turn that ended it, outside every pass: reports the end.
  virtual void finish() = 0;

 protected:
  ~LoopTask() = default;
};

class TransferLoop {
 public:
  // The calling thread's loop over its request pool and the monotonic clock,
  // made on first use; it lives as long as some holder keeps it.
  static std::shared_ptr<TransferLoop> of_this_thread();

  TransferLoop(const Clock& clock, std::shared_ptr<RequestNetwork> network);
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  const Clock& clock() const { return clock_; }
  RequestNetwork& network() { return *network_; }
  // The servers its transfers download from, and its rate limit.
  ServerLinks& links() { return links_; }
  // The connections per server and the rate over every request of the loop.
  void set_limits(const TransferLimits& limits);

  // A registered task gets its first pass in the next turn.
  void add(LoopTask& task);
  void remove(LoopTask& task);
  bool holds(const LoopTask& task) const;
  bool idle() const { return tasks_.empty(); }

  // What an event loop watches.
  std::vector<SocketWatch> sockets() const { return network_->sockets(); }
  std::uint64_t sockets_changed() const { return network_->sockets_changed(); }
  // Milliseconds until the next turn is due without any socket: the earliest
  // deadline of a task or of the network's timer, at most kLongestWaitMs; -1
  // when nothing is registered and the network has no timer.
  int wait_ms() const;

  // One wake-up (see above). `ready`: the sockets the caller saw ready.
  void turn(std::span<const ReadySocket> ready = {});
  // Sleeps in poll() until a socket, the next deadline or one of `extra` is
  // ready, then turns once. `extra` gets its revents.
  void wait_and_turn(std::span<pollfd> extra = {});
  // Turns until `task` has ended and reported.
  void run(LoopTask& task);

 private:
  const Clock& clock_;
  std::shared_ptr<RequestNetwork> network_;
  std::vector<LoopTask*> tasks_;
  // Ended in the last turn, their reports not yet made. A report may end or
  // destroy another of them (remove() takes it out) or make it report at once
  // (run()), so each is looked up again before it is told.
  std::vector<LoopTask*> finishing_;
  ServerLinks links_;
};

}  // namespace dorvane
