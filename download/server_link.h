// What a transfer loop knows of each server it downloads from (one per scheme,
// host and port), shared by every transfer to that server: how many
// connections the server gets (a ConnectionRule), how many requests are out to
// it, how fast it sends and how far away it is.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/text.h"
#include "download/connection_rule.h"
#include "download/run_cap_rule.h"

namespace dorvane {

// What the user asked of every transfer of a loop.
struct TransferLimits {
  int connections = ConnectionRule::kDefaultCap;  // per server, 1 .. 32
  std::int64_t rate = 0;                          // bytes a second over all, 0: none
};

// The limits the next transfers start with (the front-end's settings).
void set_transfer_limits(TransferLimits limits);
TransferLimits transfer_limits();

class ServerLink {
 public:
  ServerLink(int cap, int first_group);

  const ConnectionRule& rule() const { return rule_; }
  // A new cap: the count is found again from one connection.
  void restart(int cap) { rule_ = ConnectionRule(cap); }
  void set_rate_limited(bool limited) { rule_.set_rate_limited(limited); }
  int count() const { return rule_.count(); }
  // Requests out to the server (each holds an HTTP/1.1 connection of its own).
  int busy() const { return busy_; }
  // Requests the transfers may still send over HTTP/1.1 now.
  int room() const { return std::max(0, rule_.count() - busy_); }
  void sent() { ++busy_; }
  void ended() {
    if (busy_ > 0) --busy_;
  }

  // `bytes` more arrived from the server by `now_ms`.
  std::optional<ConnectionRule::Change> received(std::int64_t bytes, std::int64_t now_ms);
  // A reply came `rtt_ms` after its request went out (0: unknown).
  void round_trip(std::int64_t rtt_ms);
  // A connection to the server took `us` to connect; `added`: one the count
  // added beside a transfer's own. A change when the count comes down for it.
  std::optional<ConnectionRule::Change> connected(std::int64_t us, bool added);
  std::optional<ConnectionRule::Change> carrying(int working) { return rule_.carrying(working); }
  std::optional<ConnectionRule::Change> refused(int working, std::int64_t sent_ms,
                                                std::int64_t now_ms,
                                                std::optional<std::int64_t> retry_at_ms);

  // A whole reply of `bytes` came `body_ms` after its first byte; true when
  // that lowered run_cap().
  bool replied(std::int64_t bytes, std::int64_t body_ms) { return runs_.replied(bytes, body_ms); }
  // The one reply out to the server, still arriving (RunCapRule::arriving).
  bool arriving(std::int64_t burst_bytes, std::int64_t burst_ms, std::int64_t bytes,
                std::int64_t ms) {
    return runs_.arriving(burst_bytes, burst_ms, bytes, ms);
  }
  // The longest run worth one request to the server; 0: any length.
  std::int64_t run_cap() const { return runs_.cap(); }

  // Bytes per millisecond over about the last second.
  double rate() const;
  bool ever_refused() const { return ever_refused_; }
  // The shortest round trip seen; 0 before any.
  std::int64_t rtt_ms() const { return rtt_ms_; }
  // The round trip the count's rounds go by: the quickest handshake's where one
  // was seen, since the first byte of a stream over HTTP/2 can wait behind
  // others; else rtt_ms().
  std::int64_t path_rtt_ms() const;
  // The connection group of the `k`-th HTTP/2 connection (0: the transfer's own).
  int group(int k, int own) const { return k == 0 ? own : first_group_ + k; }

 private:
  ConnectionRule rule_;
  RunCapRule runs_;
  int first_group_;
  int busy_ = 0;
  bool ever_refused_ = false;
  std::int64_t total_ = 0;
  std::int64_t rtt_ms_ = 0;
  std::int64_t idle_connect_us_ = 0;  // the quickest handshake: the link's queue empty
  std::deque<std::pair<std::int64_t, std::int64_t>> samples_;  // (ms, total)
};

// The servers of one loop.
class ServerLinks {
 public:
  // The link of the server of `url` ("scheme://host:port/...").
  ServerLink& of(const Text& url);
  // A changed cap starts every server's rule again.
  void set_cap(int cap);
  // Whether the program limits its own receive rate.
  void set_rate_limited(bool limited);

 private:
  int cap_ = ConnectionRule::kDefaultCap;
  bool rate_limited_ = false;
  int next_group_ = 1 << 20;  // above any group a front-end names
  std::map<Text, std::unique_ptr<ServerLink>> links_;
};

// "scheme://host:port" of an address, the scheme's case folded.
Text server_key(const Text& url);

}  // namespace dorvane
