// The libcurl multi handles the range requests of a thread share, one per
// connection group: each group keeps its own connection cache, so consecutive
// requests of a group reuse their connection, several requests to one host
// multiplex on one HTTP/2 connection, and at most kMaxHostConnections HTTP/1.1
// connections of a group go to one host.
//
// It is moved by libcurl's socket interface and nothing else: a transfer loop
// watches sockets() and wakes after timeout_ms(), then hands what was ready to
// drive() once. wait() is the one poll() over the pool's sockets.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "http/range_request.h"
#include "http/rate_gate.h"

namespace dorvane {

// At most this many HTTP/1.1 connections of a group go to one host: the most a
// transfer loop ever asks one server for (download/connection_rule.h).
inline constexpr long kMaxHostConnections = 32;

class RequestPool final : public RequestNetwork, public std::enable_shared_from_this<RequestPool> {
 public:
  // Told when a request's transfer has ended, with libcurl's result.
  class Member {
   public:
    virtual void transfer_done(CURLcode result) = 0;
    // The rate limit lets a paused transfer go on.
    virtual void resume_receiving() = 0;

   protected:
    ~Member() = default;
  };

  // The pool of the calling thread, made on first use; it lives as long as some
  // holder keeps it.
  static std::shared_ptr<RequestPool> of_this_thread();

  explicit RequestPool(const Clock& clock = monotonic_clock());
  ~RequestPool() override;
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  bool ok() const { return ok_; }
  const Clock& clock() const { return clock_; }

  // Into the multi handle of `group` (made on first use).
  bool add(CURL* easy, Member& member, int group = 0);
  void remove(CURL* easy);
  bool empty() const { return members_.empty(); }

  // RequestNetwork.
  std::unique_ptr<RangeRequest> make_range_request() override;
  std::vector<SocketWatch> sockets() const override;
  std::uint64_t sockets_changed() const override { return sockets_changed_; }
  long timeout_ms() const override;
  void drive(std::span<const ReadySocket> ready) override;
  std::vector<ReadySocket> wait(int wait_ms, std::span<pollfd> extra) override;

  void set_socket_forgotten(std::function<void(int fd)> forgotten) override {
    forgotten_ = std::move(forgotten);
  }
  void set_receive_rate(std::int64_t bytes_per_s) override;

  // Whether `bytes` of a reply body may be taken now (and counts them); false
  // pauses `easy` until the rate limit lets it go on.
  bool admit(CURL* easy, std::size_t bytes);

 private:
  struct Group {
    RequestPool* pool = nullptr;
    CURLM* multi = nullptr;
    std::int64_t timer_due_ms = -1;  // on clock_; -1 none
  };
  struct Watched {
    int what;  // CURL_POLL_IN / _OUT / _INOUT
    Group* group;
  };

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* group, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* group);
  Group* group(int id);
  void collect_done(Group& group);

  const Clock& clock_;
  bool ok_ = false;
  std::map<int, std::unique_ptr<Group>> groups_;
  std::map<curl_socket_t, Watched> watched_;
  std::uint64_t sockets_changed_ = 0;
  std::map<CURL*, std::pair<Member*, Group*>> members_;
  std::function<void(int fd)> forgotten_;
  RateGate gate_;
  std::vector<CURL*> paused_;  // by the rate limit
};

}  // namespace dorvane
