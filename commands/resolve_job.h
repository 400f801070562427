// A resolve in flight on a transfer loop: the exchange with the resolver is one
// more task of the loop that moves the downloads, so whoever drives the loop
// (the window's event loop, dorvane-get's poll()) stays live while the resolver
// takes its time. Several may run on one loop at once, each with its window.
//
//   auto job = start_resolve(loop, window, prefix, limits, [](ResolveResult r) {...});
//   ... the loop turns; after the turn that ends the exchange the reply is
//   reported (report_resolve) and `on_done` hears the result ...
//   job->cancel();  // the user's cancel: one line "解析已取消", on_done hears kCancelled
//   job.reset();    // a quiet end (the window is going away): nothing reported
#pragma once

#include <functional>
#include <memory>

#include "commands/resolve_command.h"
#include "commands/window_ops.h"
#include "core/text.h"
#include "download/transfer_loop.h"

namespace dorvane {

class ResolveTask;

class ResolveJob {
 public:
  using Done = std::function<void(ResolveResult)>;

  explicit ResolveJob(std::shared_ptr<ResolveTask> task);
  // Ends a running resolve quietly: no line, no on_done.
  ~ResolveJob();
  ResolveJob(const ResolveJob&) = delete;
  ResolveJob& operator=(const ResolveJob&) = delete;

  // Until the result has been reported (or the resolve cancelled).
  bool running() const;
  // The user's cancel of a running resolve: the exchange ends at once, 编辑框_解析
  // gets the line "解析已取消", no field or box changes otherwise, and on_done
  // hears the outcome kCancelled (and empty facts). Nothing when not running.
  void cancel();

 private:
  std::shared_ptr<ResolveTask> task_;
};

// Reads the link of 编辑框_地址 now (resolver_request) and sends the request on
// `loop`'s request pool, bounded by `limits`; returns at once. `loop` and
// `window` must outlive the job. `on_done` runs once, after the turn that ended
// the exchange, outside every pass, once the reply has been reported; it may
// destroy the job.
std::unique_ptr<ResolveJob> start_resolve(TransferLoop& loop, WindowOps& window,
                                          const Text& resolver_prefix, const ResolverLimits& limits,
                                          ResolveJob::Done on_done);

}  // namespace dorvane
