/*
 * Runs libcurl's multi interface in socket mode, with one multi handle per connection group, made
 * on first use by group(). libcurl's socket and timer callbacks record into watched_ and each
 * group's timer_due_ms. A loop polls those sockets, through wait() or its own poll, and passes
 * what was ready to drive(). drive() resumes rate-paused transfers, runs socket and timer actions
 * for the groups involved, and then hands ended transfers to their Member in collect_done().
 * admit() counts body bytes against the shared RateGate; a refusal lists the handle in paused_
 * until drive() finds the gate open.
 */
#include "http/request_pool.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "http/curl_range_request.h"

namespace dorvane {

std::shared_ptr<RequestPool> RequestPool::of_this_thread() {
  // A weak reference: the thread does not keep its pool alive, so once every holder drops it, the
  // next call makes a new one.
  thread_local std::weak_ptr<RequestPool> current;
  std::shared_ptr<RequestPool> pool = current.lock();
  if (!pool) {
    pool = std::make_shared<RequestPool>();
    current = pool;
  }
  return pool;
}

RequestPool::RequestPool(const Clock& clock) : clock_(clock) {
  // The static runs curl_global_init once per process, on the first pool; later pools reuse its
  // result. ok_ also needs group 0's multi handle.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  ok_ = curl_ready && group(0) != nullptr;
}

RequestPool::~RequestPool() {
  // Registered easy handles are detached before their multi handles are cleaned up; the easy
  // handles themselves are not cleaned up here.
  for (const auto& [easy, member] : members_) curl_multi_remove_handle(member.second->multi, easy);
  for (const auto& [id, g] : groups_) curl_multi_cleanup(g->multi);
}

RequestPool::Group* RequestPool::group(int id) {
  const auto found = groups_.find(id);
  if (found != groups_.end()) return found->second.get();
  auto g = std::make_unique<Group>();
  g->pool = this;
  g->multi = curl_multi_init();
  // The unique_ptr frees the half-made group, and nothing is stored, so a later call for this id
  // tries again.
  if (g->multi == nullptr) return nullptr;
  CURLM* multi = g->multi;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &RequestPool::on_socket);
  // The callbacks get the Group pointer; it stays valid because groups are heap-held and never
  // erased while the pool lives.
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, g.get());
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &RequestPool::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, g.get());
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  // The cache otherwise follows the number of transfers, which drops between two
  // requests of a window: idle connections would be closed and made anew.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4 * kMaxHostConnections);
  return groups_.emplace(id, std::move(g)).first->second.get();
}

bool RequestPool::add(CURL* easy, Member& member, int group_id) {
  Group* g = ok_ ? group(group_id) : nullptr;
  if (g == nullptr || curl_multi_add_handle(g->multi, easy) != CURLM_OK) return false;
  members_[easy] = {&member, g};
  return true;
}

void RequestPool::remove(CURL* easy) {
  std::erase(paused_, easy);
  const auto found = members_.find(easy);
  if (found == members_.end()) return;
  // The multi handle is read before erase() invalidates `found`.
  CURLM* multi = found->second.second->multi;
  members_.erase(found);
  curl_multi_remove_handle(multi, easy);
}

std::unique_ptr<RangeRequest> RequestPool::make_range_request() {
  return std::make_unique<CurlRangeRequest>(shared_from_this());
}

std::vector<SocketWatch> RequestPool::sockets() const {
  std::vector<SocketWatch> list;
  list.reserve(watched_.size());
  for (const auto& [fd, w] : watched_) {
    list.push_back({fd, (w.what & CURL_POLL_IN) != 0, (w.what & CURL_POLL_OUT) != 0});
  }
  return list;
}

void RequestPool::set_receive_rate(std::int64_t bytes_per_s) {
  gate_.set_rate(bytes_per_s, clock_.now_ms());
}

bool RequestPool::admit(CURL* easy, std::size_t bytes) {
  const std::int64_t now = clock_.now_ms();
  if (!gate_.open(now)) {
    // A handle is listed at most once, however many chunks it has refused.
    if (std::find(paused_.begin(), paused_.end(), easy) == paused_.end()) paused_.push_back(easy);
    return false;
  }
  // Bytes are counted only when admitted; a refused chunk costs nothing.
  gate_.take(static_cast<std::int64_t>(bytes), now);
  return true;
}

long RequestPool::timeout_ms() const {
  std::int64_t due = -1;
  // Paused requests go on when the rate limit lets them.
  if (!paused_.empty()) due = gate_.reopen_ms(clock_.now_ms());
  for (const auto& [id, g] : groups_) {
    if (g->timer_due_ms >= 0 && (due < 0 || g->timer_due_ms < due)) due = g->timer_due_ms;
  }
  if (due < 0) return -1;
  // An overdue timer gives 0, not a negative value, which callers would read as no timer.
  return static_cast<long>(std::clamp<std::int64_t>(due - clock_.now_ms(), 0, INT_MAX));
}

void RequestPool::drive(std::span<const ReadySocket> ready) {
  int running = 0;
  std::vector<Group*> touched;
  if (!paused_.empty() && gate_.open(clock_.now_ms())) {
    // Resuming hands the held bytes over at once, and may pause a request again.
    const std::vector<CURL*> resumed = std::exchange(paused_, {});
    for (CURL* easy : resumed) {
      const auto found = members_.find(easy);
      if (found == members_.end()) continue;
      found->second.first->resume_receiving();
      // Each group is listed once, so collect_done() runs once per group touched.
      if (std::find(touched.begin(), touched.end(), found->second.second) == touched.end()) {
        touched.push_back(found->second.second);
      }
    }
  }
  for (const ReadySocket& r : ready) {
    // A socket closed meanwhile is no longer libcurl's to hear of.
    const auto found = watched_.find(r.fd);
    if (found == watched_.end()) continue;
    Group* g = found->second.group;
    const int events = (r.read ? CURL_CSELECT_IN : 0) | (r.write ? CURL_CSELECT_OUT : 0) |
                       (r.error ? CURL_CSELECT_ERR : 0);
    curl_multi_socket_action(g->multi, r.fd, events, &running);
    if (std::find(touched.begin(), touched.end(), g) == touched.end()) touched.push_back(g);
  }
  const std::int64_t now = clock_.now_ms();
  for (const auto& [id, g] : groups_) {
    if (g->timer_due_ms >= 0 && g->timer_due_ms <= now) {
      // The timer is cleared before the action, because on_timer may set a new due time during it.
      g->timer_due_ms = -1;
      curl_multi_socket_action(g->multi, CURL_SOCKET_TIMEOUT, 0, &running);
      if (std::find(touched.begin(), touched.end(), g.get()) == touched.end()) {
        touched.push_back(g.get());
      }
    }
  }
  for (Group* g : touched) collect_done(*g);
}

std::vector<ReadySocket> RequestPool::wait(int wait_ms, std::span<pollfd> extra) {
  // extra comes first, so its indexes match fds; the pool's sockets follow.
  std::vector<pollfd> fds(extra.begin(), extra.end());
  fds.reserve(extra.size() + watched_.size());
  for (const auto& [fd, w] : watched_) {
    const short events = static_cast<short>((w.what & CURL_POLL_IN ? POLLIN : 0) |
                                            (w.what & CURL_POLL_OUT ? POLLOUT : 0));
    fds.push_back({fd, events, 0});
  }
  int wait = std::max(wait_ms, 0);
  const long due = timeout_ms();
  if (due >= 0) wait = static_cast<int>(std::min<long>(wait, due));
  std::vector<ReadySocket> ready;
  if (fds.empty() && wait == 0) return ready;
  // On timeout or a poll error, nothing is reported and extra's revents are not written.
  if (poll(fds.data(), fds.size(), wait) <= 0) return ready;
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i].revents;
  for (std::size_t i = extra.size(); i < fds.size(); ++i) {
    const short r = fds[i].revents;
    if (r == 0) continue;
    // POLLHUP counts as readable, so libcurl reads and sees the close.
    ready.push_back({fds[i].fd, (r & (POLLIN | POLLHUP)) != 0, (r & POLLOUT) != 0,
                     (r & (POLLERR | POLLNVAL)) != 0});
  }
  return ready;
}

int RequestPool::on_socket(CURL*, curl_socket_t fd, int what, void* group, void*) {
  auto& g = *static_cast<Group*>(group);
  RequestPool& pool = *g.pool;
  // Every add, change or removal bumps the count that sockets_changed() reports.
  ++pool.sockets_changed_;
  if (what == CURL_POLL_REMOVE) {
    pool.watched_.erase(fd);
    // The loop is told after the socket leaves watched_, while libcurl still holds it open.
    if (pool.forgotten_) pool.forgotten_(fd);
  } else {
    pool.watched_[fd] = {what, &g};
  }
  return 0;
}

int RequestPool::on_timer(CURLM*, long timeout_ms, void* group) {
  auto& g = *static_cast<Group*>(group);
  // A negative timeout means libcurl wants no timer; otherwise the due time is absolute on the
  // pool's clock.
  g.timer_due_ms = timeout_ms < 0 ? -1 : g.pool->clock_.now_ms() + timeout_ms;
  return 0;
}

void RequestPool::collect_done(Group& group) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(group.multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto found = members_.find(easy);
    // A handle already removed from the pool is skipped.
    if (found == members_.end()) continue;
    Member* member = found->second.first;
    // Out of the pool before the member hears of it: it may send again at once.
    remove(easy);
    member->transfer_done(result);
  }
}

}  // namespace dorvane
