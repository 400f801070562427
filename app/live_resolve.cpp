#include "app/live_resolve.h"

#include <QCloseEvent>

#include "commands/app_state.h"

namespace dorvane {

LiveResolve::LiveResolve(MainWindow& window, QtWindowOps& ops, std::function<Text()> prefix,
                         ResolverLimits limits)
    : QObject(&window),
      window_(window),
      ops_(ops),
      prefix_(std::move(prefix)),
      limits_(limits),
      watcher_(this, {}) {
  window_.installEventFilter(this);
}

LiveResolve::~LiveResolve() {
  // The window's widgets may be gone already: end without touching them.
  job_.reset();
  watcher_.stop_watching();
}

void LiveResolve::press() {
  if (job_ != nullptr) {
    job_->cancel();  // reports through ended()
    return;
  }
  // The download's loop: one loop moves every transfer of the window. Held from
  // now on: it must not go while one of its turns reports this resolve's end.
  if (!loop_) loop_ = TransferLoop::of_this_thread();
  set_button_text(kResolveCancelText);
  job_ = start_resolve(*loop_, ops_, prefix_(), limits_,
                       [this](ResolveResult result) { ended(std::move(result)); });
  if (job_ != nullptr && job_->running()) watcher_.watch(*loop_);
}

void LiveResolve::end_quietly() {
  if (job_ == nullptr) return;
  job_.reset();
  watcher_.stop_watching();
  set_button_text(kResolveText);
  if (auto then = std::move(when_idle_)) then();
}

void LiveResolve::when_idle(std::function<void()> then) {
  if (job_ == nullptr) {
    then();
  } else {
    when_idle_ = std::move(then);
  }
}

bool LiveResolve::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) end_quietly();
  return false;
}

void LiveResolve::ended(ResolveResult result) {
  // A cancelled resolve found nothing: the last resolve's facts stay.
  if (result.outcome.failure != ResolveFailure::kCancelled) store_facts(std::move(result.facts));
  job_.reset();
  watcher_.stop_watching();
  set_button_text(kResolveText);
  if (auto then = std::move(when_idle_)) then();
}

void LiveResolve::set_button_text(const char* text) {
  ops_.set_control_text(Control::按钮1, text);
}

}  // namespace dorvane
