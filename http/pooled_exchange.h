// One exchange set up exactly as the blocking fetch sets it up (agent, proxy,
// default headers, redirects, cookies, bounds), run in a request pool instead of
// blocking: the transfer loop that drives the pool moves it, and the caller
// looks at ended() after each turn. Several may run at once in one pool.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/text.h"
#include "http/curl_exchange.h"
#include "http/request_pool.h"

namespace dorvane {

// What http_fetch asks the transport for a plain GET of `url` with no cookies,
// headers, body or proxy of the caller's: the same setup and header text.
struct PlainGet {
  ExchangeSetup setup;
  Text headers;
  bool valid = false;  // false: the address names no host
};
PlainGet plain_get(const Text& url);

class PooledExchange final : private RequestPool::Member {
 public:
  // `pool` (it has to outlive the object) may be null, for a loop over another
  // network: every start then fails.
  explicit PooledExchange(RequestPool* pool);
  ~PooledExchange();
  PooledExchange(const PooledExchange&) = delete;
  PooledExchange& operator=(const PooledExchange&) = delete;

  // Sends the request and returns at once; a request that cannot even go out
  // has ended already (reply().curl_code says why). Only once per object.
  void start(const PlainGet& get, const TransportSettings& settings);
  bool ended() const { return state_ == State::kEnded; }
  // Leaves the pool; the exchange counts as ended, with no code of its own.
  void abort();
  // What arrived, and how the exchange ended once ended().
  const ExchangeReply& reply() const { return reply_; }

 private:
  enum class State { kIdle, kInPool, kEnded };
  void transfer_done(CURLcode result) override;
  // The resolver's small reply is never held back by the rate limit.
  void resume_receiving() override {}

  RequestPool* pool_;
  CURL* easy_ = nullptr;
  State state_ = State::kIdle;
  std::string headers_;
  CurlHeaderList header_list_;
  ExchangeReply reply_;
};

}  // namespace dorvane
