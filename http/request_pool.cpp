#include "http/request_pool.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <climits>

namespace dorvane {
namespace {

// What "a moment ago" is for look().
constexpr std::int64_t kFreshLookNs = 20'000;

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t now_ms() {
  return now_ns() / 1'000'000;
}

}  // namespace

std::shared_ptr<RequestPool> RequestPool::of_this_thread() {
  thread_local std::weak_ptr<RequestPool> current;
  std::shared_ptr<RequestPool> pool = current.lock();
  if (!pool) {
    pool = std::make_shared<RequestPool>();
    current = pool;
  }
  return pool;
}

RequestPool::RequestPool() {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return;
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &RequestPool::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &RequestPool::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  // The cache otherwise follows the number of transfers, which drops between two
  // requests of a window: idle connections would be closed and made anew.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 4 * kMaxHostConnections);
}

RequestPool::~RequestPool() {
  if (multi_ == nullptr) return;
  for (const auto& [easy, member] : members_) curl_multi_remove_handle(multi_, easy);
  curl_multi_cleanup(multi_);
}

bool RequestPool::add(CURL* easy, Member& member) {
  if (multi_ == nullptr || curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  members_[easy] = &member;
  return true;
}

void RequestPool::remove(CURL* easy) {
  if (members_.erase(easy) == 0) return;
  curl_multi_remove_handle(multi_, easy);
}

int RequestPool::drive(int wait_ms) {
  if (multi_ == nullptr) return 0;
  std::vector<pollfd> fds;
  fds.reserve(watched_.size());
  for (const auto& [fd, what] : watched_) {
    const short events = static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) |
                                            (what & CURL_POLL_OUT ? POLLOUT : 0));
    fds.push_back({fd, events, 0});
  }
  const long due = timeout_ms();
  int wait = std::max(wait_ms, 0);
  if (due >= 0) wait = static_cast<int>(std::min<long>(wait, due));
  if (wait > 0 || !fds.empty()) poll(fds.data(), fds.size(), wait);
  int due_count = 0;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    ++due_count;
    const int events = (p.revents & (POLLIN | POLLHUP) ? CURL_CSELECT_IN : 0) |
                       (p.revents & POLLOUT ? CURL_CSELECT_OUT : 0) |
                       (p.revents & (POLLERR | POLLNVAL) ? CURL_CSELECT_ERR : 0);
    act(p.fd, events);
  }
  if (timeout_ms() == 0) {
    ++due_count;
    timer_due_ms_ = -1;
    act(CURL_SOCKET_TIMEOUT, 0);
  }
  collect_done();
  last_drive_ns_ = now_ns();
  return due_count;
}

void RequestPool::look() {
  if (now_ns() - last_drive_ns_ < kFreshLookNs) return;
  drive(0);
}

std::vector<RequestPool::SocketWatch> RequestPool::sockets() const {
  std::vector<SocketWatch> list;
  list.reserve(watched_.size());
  for (const auto& [fd, what] : watched_) {
    list.push_back({fd, (what & CURL_POLL_IN) != 0, (what & CURL_POLL_OUT) != 0});
  }
  return list;
}

long RequestPool::timeout_ms() const {
  if (timer_due_ms_ < 0) return -1;
  return static_cast<long>(std::clamp<std::int64_t>(timer_due_ms_ - now_ms(), 0, INT_MAX));
}

int RequestPool::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto& pool = *static_cast<RequestPool*>(self);
  ++pool.sockets_changed_;
  if (what == CURL_POLL_REMOVE) {
    pool.watched_.erase(fd);
    if (pool.forgotten_) pool.forgotten_(fd);
  } else {
    pool.watched_[fd] = what;
  }
  return 0;
}

int RequestPool::on_timer(CURLM*, long timeout_ms, void* self) {
  auto& pool = *static_cast<RequestPool*>(self);
  pool.timer_due_ms_ = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  return 0;
}

void RequestPool::act(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
}

void RequestPool::collect_done() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto found = members_.find(easy);
    if (found == members_.end()) continue;
    Member* member = found->second;
    // Out of the pool before the member hears of it: it may send again at once.
    remove(easy);
    member->transfer_done(result);
  }
}

}  // namespace dorvane
