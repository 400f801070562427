// The libcurl multi handle that every request object of a thread shares: one
// connection cache, so consecutive requests reuse their connection, several
// requests to one host multiplex on one HTTP/2 connection, and at most
// kMaxHostConnections HTTP/1.1 connections go to one host.
//
// It is driven by libcurl's socket interface and nothing else, so that either a
// blocking loop (drive(wait_ms)) or a window's event loop can move it: the event
// loop watches sockets() and wakes after timeout_ms(), then calls drive(0).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dorvane {

inline constexpr long kMaxHostConnections = 8;

class RequestPool {
 public:
  // Called when a request's transfer has ended, with libcurl's result.
  class Member {
   public:
    virtual void transfer_done(CURLcode result) = 0;

   protected:
    ~Member() = default;
  };

  struct SocketWatch {
    int fd;
    bool read;
    bool write;
  };

  // The pool of the calling thread, made on first use; it lives as long as some
  // holder keeps it.
  static std::shared_ptr<RequestPool> of_this_thread();

  RequestPool();
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  bool ok() const { return multi_ != nullptr; }

  bool add(CURL* easy, Member& member);
  void remove(CURL* easy);
  bool empty() const { return members_.empty(); }

  // Waits at most wait_ms (0: not at all) for a socket or libcurl's timer, then
  // hands libcurl whatever is due and reports the transfers that ended. Returns
  // how many sockets or timers were due.
  int drive(int wait_ms);

  // drive(0), unless the pool was driven a moment ago: a look at the sockets
  // right after one finds nothing new, and costs a system call.
  void look();

  // What a caller's event loop watches for this pool, and a count that changes
  // whenever that does.
  std::vector<SocketWatch> sockets() const;
  std::uint64_t sockets_changed() const { return sockets_changed_; }
  // Milliseconds until libcurl's timer is due; -1 when it has none.
  long timeout_ms() const;
  // Told of a socket libcurl no longer wants watched, before it may be closed,
  // so that an event loop stops watching it in time. Empty: nobody is told.
  void set_socket_forgotten(std::function<void(int fd)> forgotten) {
    forgotten_ = std::move(forgotten);
  }

 private:
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void act(curl_socket_t fd, int events);
  void collect_done();

  CURLM* multi_ = nullptr;
  std::map<curl_socket_t, int> watched_;  // fd -> CURL_POLL_IN / _OUT / _INOUT
  std::uint64_t sockets_changed_ = 0;
  std::int64_t timer_due_ms_ = -1;  // on the monotonic clock; -1 none
  std::int64_t last_drive_ns_ = 0;
  std::map<CURL*, Member*> members_;
  std::function<void(int fd)> forgotten_;
};

}  // namespace dorvane
