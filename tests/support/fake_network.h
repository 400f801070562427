// Range requests served in memory, on a fake clock, for engine tests: each
// request gets the reply a script gives for it, after the delay the script
// names, or never (a stall). Sockets there are none; waiting moves the clock
// to the next reply that is due.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/range_request.h"
#include "tests/support/fake_clock.h"

namespace dorvane::testing {

inline constexpr std::int64_t kPaceTickMs = 100;

// What one request gets.
struct FakeReply {
  enum class Kind { kReply, kFail, kStall };
  Kind kind = Kind::kReply;
  std::int64_t delay_ms = 1;  // from the send to the end of the reply
  int status = 206;
  std::string reason = "Partial Content";
  std::string content_range;  // empty: no such header
  std::string etag;
  std::string retry_after;  // empty: no such header
  std::string body;
  int curl_code = 0;  // kFail
  int os_error = 0;
  std::int64_t received_before_end = 0;  // bytes it shows while in flight (kStall)
  // kReply, kFail: the head and the body's first bytes, there to be taken from
  // the send until the end (a failure still has the fields of a reply).
  std::int64_t shown_before_end = 0;
  // kReply: the head at once, and the body evenly over the time from the send
  // to the end, as a server sending at a steady pace (shown_before_end unused);
  // the network has news every kPaceTickMs while it arrives.
  bool paced = false;
  // Paced: the body's first `burst_bytes` by `burst_ms` after the send, evenly,
  // and the rest evenly from then to the end (a server that lets a request's
  // first bytes through at once and throttles the rest).
  std::int64_t burst_bytes = 0;
  std::int64_t burst_ms = 0;
  int http_version = 11;
  std::int64_t rtt_ms = 0;  // the round trip the reply reports; 0: unknown
  // The handshake of a connection the request opened, reported from its send
  // until it ends; 0: it went out on a connection already open.
  std::int64_t connect_us = 0;
};

// A 206 with the asked part of `payload` (clipped to its end), or a 416 past it.
FakeReply serve_range(const std::string& payload, const RangeAsk& ask);
// A connection dropped under the request (libcurl's receive error, ECONNRESET).
FakeReply dropped();

// One request as the network saw it.
struct FakeExchange {
  RangeAsk ask;
  std::int64_t sent_ms = 0;
  std::int64_t ended_ms = -1;  // -1: not (yet) ended
  bool cancelled = false;
  std::int64_t cancelled_ms = -1;
  int in_flight = 0;  // requests in flight once it was sent, itself included
};

class FakeNetwork final : public RequestNetwork {
 public:
  using Script = std::function<FakeReply(const RangeAsk& ask, int nth_request)>;

  FakeNetwork(FakeClock& clock, Script script) : clock_(clock), script_(std::move(script)) {}

  // Every request sent, in order.
  const std::vector<FakeExchange>& exchanges() const { return exchanges_; }
  // Requests sent and neither ended nor cancelled.
  int in_flight() const;
  int most_in_flight() const { return most_in_flight_; }
  // Replies that ended while a request asked earlier (of a lower range) was
  // still in flight.
  int out_of_order_endings() const { return out_of_order_; }

  // RequestNetwork.
  std::unique_ptr<RangeRequest> make_range_request() override;
  std::vector<SocketWatch> sockets() const override { return {}; }
  std::uint64_t sockets_changed() const override { return 0; }
  long timeout_ms() const override;
  void drive(std::span<const ReadySocket> ready) override;
  std::vector<ReadySocket> wait(int wait_ms, std::span<pollfd> extra) override;
  void set_socket_forgotten(std::function<void(int fd)>) override {}

 private:
  friend class FakeRangeRequest;
  struct Pending {
    std::size_t exchange;
    FakeReply reply;
    std::int64_t due_ms;  // -1: never
    class FakeRangeRequest* request;
    // A paced reply is news this often, as a socket with data would be; -1: never.
    std::int64_t tick_ms = -1;
  };
  void send(FakeRangeRequest& request, const RangeAsk& ask);
  void cancel(FakeRangeRequest& request);

  FakeClock& clock_;
  Script script_;
  std::vector<FakeExchange> exchanges_;
  std::vector<Pending> pending_;
  int most_in_flight_ = 0;
  int out_of_order_ = 0;
};

}  // namespace dorvane::testing
