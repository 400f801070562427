/*
 * Builds the same plain GET setup that http_fetch would use and runs it as a member of a
 * RequestPool. Each PooledExchange moves once from idle to in-pool to ended, and the pool's
 * transfer_done ends it.
 */
#include "http/pooled_exchange.h"

#include "http/fetch_preparation.h"
#include "http/url_parts.h"

namespace dorvane {
namespace {

// Exchanges keep their connections apart from the downloads' connection groups:
// another server, and never a slot of a download's window.
constexpr int kExchangeGroup = -1;

}  // namespace

PlainGet plain_get(const Text& url) {
  PlainGet get;
  ExchangeSetup& setup = get.setup;
  setup.agent = choose_agent("");
  const ProxySettings proxy = proxy_settings(url, "");
  setup.access_type = proxy.access_type;
  setup.proxy_list = proxy.proxy_list.value_or("");
  setup.bypass_list = proxy.bypass_list.value_or("");
  setup.host = url_host(url);
  setup.port = url_port(url);
  setup.verb = request_verb(0);
  const Text path = url_path(url);
  // An address with no path still asks for the root object.
  setup.object_path = path.empty() ? "/" : path;
  setup.version = "HTTP/1.1";
  setup.flags = request_flags(url, false, false);
  get.headers = complete_headers("", url, "");
  get.valid = !setup.host.empty();
  return get;
}

PooledExchange::PooledExchange(RequestPool* pool) : pool_(pool) {}

PooledExchange::~PooledExchange() {
  // Removes the handle from the pool while it still exists, before the handle is freed.
  abort();
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

void PooledExchange::start(const PlainGet& get, const TransportSettings& settings) {
  if (state_ != State::kIdle) return;
  // The state is set to ended before any check, so every early return below leaves a finished
  // exchange whose curl_code gives the reason.
  state_ = State::kEnded;
  if (!get.valid) {
    reply_.curl_code = CURLE_URL_MALFORMAT;
    return;
  }
  if (pool_ == nullptr || !pool_->ok() || (easy_ = curl_easy_init()) == nullptr) {
    reply_.curl_code = CURLE_FAILED_INIT;
    return;
  }
  headers_ = get.headers;
  if (!prepare_exchange(easy_, get.setup, headers_, {}, settings, reply_, header_list_)) return;
  if (!pool_->add(easy_, *this, kExchangeGroup)) {
    reply_.curl_code = CURLE_FAILED_INIT;
    return;
  }
  state_ = State::kInPool;
}

void PooledExchange::abort() {
  if (state_ != State::kInPool) return;
  pool_->remove(easy_);
  state_ = State::kEnded;
}

void PooledExchange::transfer_done(CURLcode result) {
  // Records the outcome from the handle into reply_ before the exchange is marked ended.
  record_exchange_end(easy_, result, reply_);
  state_ = State::kEnded;
}

}  // namespace dorvane
