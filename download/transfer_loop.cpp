#include "download/transfer_loop.h"

#include <algorithm>

#include "http/request_pool.h"

namespace dorvane {

std::shared_ptr<TransferLoop> TransferLoop::of_this_thread() {
  thread_local std::weak_ptr<TransferLoop> current;
  std::shared_ptr<TransferLoop> loop = current.lock();
  if (!loop) {
    loop = std::make_shared<TransferLoop>(monotonic_clock(), RequestPool::of_this_thread());
    current = loop;
  }
  return loop;
}

TransferLoop::TransferLoop(const Clock& clock, std::shared_ptr<RequestNetwork> network)
    : clock_(clock), network_(std::move(network)) {}

void TransferLoop::set_limits(const TransferLimits& limits) {
  links_.set_cap(limits.connections);
  links_.set_rate_limited(limits.rate > 0);
  network_->set_receive_rate(limits.rate);
}

void TransferLoop::add(LoopTask& task) {
  if (!holds(task)) tasks_.push_back(&task);
}

void TransferLoop::remove(LoopTask& task) {
  std::erase(tasks_, &task);
  std::erase(finishing_, &task);
}

bool TransferLoop::holds(const LoopTask& task) const {
  return std::find(tasks_.begin(), tasks_.end(), &task) != tasks_.end();
}

int TransferLoop::wait_ms() const {
  const std::int64_t now = clock_.now_ms();
  std::int64_t wait = -1;
  const auto sooner = [&wait](std::int64_t ms) {
    ms = std::clamp<std::int64_t>(ms, 0, kLongestWaitMs);
    if (wait < 0 || ms < wait) wait = ms;
  };
  for (const LoopTask* task : tasks_) sooner(task->due_ms() - now);
  const long timer = network_->timeout_ms();
  if (timer >= 0) sooner(timer);
  return static_cast<int>(wait);
}

void TransferLoop::turn(std::span<const ReadySocket> ready) {
  const bool timer_due = network_->timeout_ms() == 0;
  network_->drive(ready);
  const bool network_moved = timer_due || !ready.empty();
  // A task may end, and another may be added by a report, while this runs.
  const std::vector<LoopTask*> tasks = tasks_;
  std::vector<LoopTask*> ended;
  for (LoopTask* task : tasks) {
    if (!holds(*task)) continue;
    const std::int64_t now = clock_.now_ms();
    if (!network_moved && task->due_ms() > now) continue;
    if (task->advance(now + kPassBudgetMs)) ended.push_back(task);
  }
  // Out of the loop before it is told: a report may show a box whose own event
  // loop turns this loop again, or start the next transfer.
  for (LoopTask* task : ended) remove(*task);
  finishing_.insert(finishing_.end(), ended.begin(), ended.end());
  for (LoopTask* task : ended) {
    if (std::erase(finishing_, task) > 0) task->finish();
  }
}

void TransferLoop::wait_and_turn(std::span<pollfd> extra) {
  const int wait = wait_ms();
  const std::vector<ReadySocket> ready = network_->wait(wait < 0 ? kLongestWaitMs : wait, extra);
  turn(ready);
}

void TransferLoop::run(LoopTask& task) {
  while (holds(task)) wait_and_turn();
  // Ended in a turn whose reports are still being made: its own comes now.
  if (std::erase(finishing_, &task) > 0) task.finish();
}

}  // namespace dorvane
