#include "commands/resolve_job.h"

#include "http/blocking_fetch.h"
#include "http/fetch_preparation.h"
#include "http/pooled_exchange.h"
#include "http/request_pool.h"
#include "http/transport_failure.h"

namespace dorvane {
namespace {

// libcurl ends the exchange at the bound itself; this is the loop's own backstop.
constexpr std::int64_t kBackstopMs = 1000;

// The resolver's bounds on the transport: connecting and going without data are
// bounded by the same time as the whole exchange, so that one bound, and one
// text, decides.
TransportSettings resolver_transport(const ResolverLimits& limits) {
  TransportSettings settings;
  settings.ca_file = wininet_ca_file();
  settings.limits.connect_timeout_seconds = limits.total_seconds;
  settings.limits.stall_seconds = limits.total_seconds;
  settings.limits.total_seconds = limits.total_seconds;
  settings.limits.max_body_bytes = limits.max_reply_bytes;
  return settings;
}

}  // namespace

// The loop's side of a resolve. It keeps itself alive while the loop may still
// call it, so the job that holds it may go at any time.
class ResolveTask final : public LoopTask {
 public:
  enum class State {
    kAsking,     // the exchange runs
    kAnswered,   // the exchange ended in the last pass; finish() reports it
    kAbandoned,  // ended quietly while answered; finish() reports nothing
    kOver,       // reported, cancelled or abandoned
  };

  ResolveTask(TransferLoop& loop, WindowOps& window, const ResolverLimits& limits,
              ResolveJob::Done on_done)
      : loop_(loop),
        window_(window),
        limits_(limits),
        on_done_(std::move(on_done)),
        exchange_(dynamic_cast<RequestPool*>(&loop.network())) {}

  void start(std::shared_ptr<ResolveTask> self, const Text& request) {
    self_ = std::move(self);
    deadline_ms_ =
        loop_.clock().now_ms() + limits_.total_seconds * std::int64_t{1000} + kBackstopMs;
    exchange_.start(plain_get(request), resolver_transport(limits_));
    loop_.add(*this);
  }

  bool running() const { return state_ == State::kAsking || state_ == State::kAnswered; }

  bool advance(std::int64_t /*pass_end_ms*/) override {
    if (state_ != State::kAsking) return true;
    if (!exchange_.ended() && loop_.clock().now_ms() < deadline_ms_) return false;
    change_to(State::kAnswered);
    return true;
  }

  std::int64_t due_ms() const override {
    return exchange_.ended() ? loop_.clock().now_ms() : deadline_ms_;
  }

  void finish() override {
    const std::shared_ptr<ResolveTask> keep = std::move(self_);
    const bool answered = state_ == State::kAnswered;
    change_to(State::kOver);
    if (!answered) return;  // abandoned meanwhile
    FetchedText reply;
    if (exchange_.ended()) {
      const ExchangeReply& ended = exchange_.reply();
      reply =
          judge_fetched(ended.curl_code, ended.os_error, ended.header_block, ended.body, limits_);
    } else {
      exchange_.abort();
      reply.outcome.failure = ResolveFailure::kTooSlow;
    }
    report(report_resolve(window_, std::move(reply), limits_.total_seconds));
  }

  void cancel() {
    if (state_ != State::kAsking) return;
    const std::shared_ptr<ResolveTask> keep = std::move(self_);
    end_exchange();
    ResolveResult result;
    result.outcome.failure = ResolveFailure::kCancelled;
    window_.show_resolve_failure(resolve_failure_text(result.outcome, limits_.total_seconds));
    report(std::move(result));
  }

  void abandon() {
    on_done_ = {};
    if (state_ == State::kAnswered) {
      change_to(State::kAbandoned);  // the loop still calls finish()
    } else if (state_ == State::kAsking) {
      end_exchange();
      self_.reset();
    }
  }

 private:
  void end_exchange() {
    exchange_.abort();
    loop_.remove(*this);
    change_to(State::kOver);
  }

  void report(ResolveResult result) {
    if (ResolveJob::Done done = std::move(on_done_)) done(std::move(result));
  }

  void change_to(State next) { state_ = next; }

  TransferLoop& loop_;
  WindowOps& window_;
  ResolverLimits limits_;
  ResolveJob::Done on_done_;
  PooledExchange exchange_;
  State state_ = State::kAsking;
  std::int64_t deadline_ms_ = 0;
  std::shared_ptr<ResolveTask> self_;  // while the loop may call this task
};

ResolveJob::ResolveJob(std::shared_ptr<ResolveTask> task) : task_(std::move(task)) {}

ResolveJob::~ResolveJob() {
  task_->abandon();
}

bool ResolveJob::running() const {
  return task_->running();
}

void ResolveJob::cancel() {
  task_->cancel();
}

std::unique_ptr<ResolveJob> start_resolve(TransferLoop& loop, WindowOps& window,
                                          const Text& resolver_prefix, const ResolverLimits& limits,
                                          ResolveJob::Done on_done) {
  const Text request = resolver_request(window, resolver_prefix);
  auto task = std::make_shared<ResolveTask>(loop, window, limits, std::move(on_done));
  task->start(task, request);
  return std::make_unique<ResolveJob>(std::move(task));
}

}  // namespace dorvane
