#include "http/pooled_request.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <new>

#include "http/curl_transport.h"
#include "http/fetch_preparation.h"
#include "http/transport_failure.h"

namespace dorvane {
namespace {

// A whole 20 KB chunk, or a good part of a run of them, arrives in one read;
// small enough that a window of 64 requests holds little memory.
constexpr long kReceiveBufferBytes = 128 * 1024;
// Room set aside for a body as its head announces it, at most.
constexpr std::int64_t kReserveBytes = 1024 * 1024;
// A body taken in as it arrives holds kStreamedAheadBytes and a read at most;
// the room kept for it is twice that.
constexpr std::size_t kKeptRoomBytes = 2 * static_cast<std::size_t>(kStreamedAheadBytes);

std::string& ca_file_setting() {
  static std::string path;
  return path;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

int version_number(long curl_version) {
  switch (curl_version) {
    case CURL_HTTP_VERSION_1_0:
      return 10;
    case CURL_HTTP_VERSION_1_1:
      return 11;
    case CURL_HTTP_VERSION_2_0:
      return 20;
    case CURL_HTTP_VERSION_3:
      return 30;
    default:
      return 0;
  }
}

}  // namespace

void set_request_ca_file(std::string path) {
  ca_file_setting() = std::move(path);
}

const std::string& request_ca_file() {
  return ca_file_setting();
}

PooledRequest::PooledRequest(std::shared_ptr<RequestPool> pool, const std::string& ca_file)
    : pool_(std::move(pool)) {
  if (!pool_->ok()) return;
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return;
  apply_transport_basics(easy_, ca_file, {});
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // HTTP/2 where TLS offers it, so that the requests of a window share one
  // connection (open() has them wait for it).
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &PooledRequest::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &PooledRequest::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &PooledRequest::on_socket);
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
  body_ = std::make_shared<Bytes>();
}

PooledRequest::~PooledRequest() {
  leave_pool();
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  curl_slist_free_all(header_list_);
}

bool PooledRequest::open(std::string_view method, const std::string& url) {
  leave_pool();
  reset_reply();
  pending_headers_.clear();
  state_ = State::kUnsent;
  if (!ok() || !is_token(method)) return false;
  std::string verb(method);
  for (char& c : verb) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  head_only_ = verb == "HEAD";
  if (head_only_) {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (verb != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  if (curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) != CURLE_OK) return false;
  // Over TLS a request waits for a connection to the server being made, which
  // may carry it as an HTTP/2 stream. Plain HTTP is HTTP/1.1 only; there
  // libcurl would hold it until that connection's reply ends, however long.
  curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, is_secure_url(url) ? 1L : 0L);
  state_ = State::kOpened;
  return true;
}

bool PooledRequest::add_header(std::string line) {
  if (state_ != State::kOpened) return false;
  pending_headers_.push_back(std::move(line));
  return true;
}

bool PooledRequest::set_options(int connection_group, std::int64_t max_receive_rate, bool streamed,
                                std::int64_t receive_window) {
  if (state_ != State::kOpened) return false;
  group_ = connection_group;
  streamed_ = streamed;
  receive_window_ = static_cast<int>(std::clamp<std::int64_t>(receive_window, 0, INT_MAX));
  curl_easy_setopt(easy_, CURLOPT_MAX_RECV_SPEED_LARGE,
                   static_cast<curl_off_t>(max_receive_rate > 0 ? max_receive_rate : 0));
  return true;
}

bool PooledRequest::send() {
  if (state_ != State::kOpened) return false;
  curl_slist_free_all(header_list_);
  header_list_ = nullptr;
  bool listed = true;
  for (const std::string& line : with_user_headers(std::move(pending_headers_), user_transport())) {
    curl_slist* longer = curl_slist_append(header_list_, line.c_str());
    if (longer == nullptr) {
      listed = false;
      break;
    }
    header_list_ = longer;
  }
  pending_headers_.clear();
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  reset_reply();
  state_ = State::kSent;
  if (!listed || !pool_->add(easy_, *this, group_)) {
    state_ = State::kFailed;
    result_ = CURLE_OUT_OF_MEMORY;
  }
  return true;
}

int PooledRequest::ready_state() const {
  switch (state_) {
    case State::kUnsent:
      return 0;
    case State::kOpened:
    case State::kSent:
      return 1;
    case State::kHeadRead:
      return 2;
    case State::kReceiving:
      return 3;
    case State::kComplete:
    case State::kFailed:
      return 4;
  }
  return 0;
}

void PooledRequest::abort() {
  if (ended()) return;
  leave_pool();
  reset_reply();
  pending_headers_.clear();
  state_ = State::kUnsent;
}

void PooledRequest::resume() {
  if (!held_) return;
  held_ = false;
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

std::optional<std::string> PooledRequest::header(std::string_view name) const {
  std::optional<std::string> joined;
  for (const auto& [key, value] : headers_) {
    if (!equal_folded(key, name)) continue;
    if (joined) {
      *joined += ", ";
      *joined += value;
    } else {
      joined = value;
    }
  }
  return joined;
}

int PooledRequest::on_socket(void* self, curl_socket_t fd, curlsocktype purpose) {
  auto* request = static_cast<PooledRequest*>(self);
  if (purpose == CURLSOCKTYPE_IPCXN) request->opened_fd_ = fd;
  const int window = request->receive_window_;
  // Set before the connect, so that the window scale offered fits it. Failing,
  // the connection keeps the system's buffer: only the bound is lost.
  if (purpose == CURLSOCKTYPE_IPCXN && window > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  return CURL_SOCKOPT_OK;
}

std::size_t PooledRequest::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  const bool accepted =
      static_cast<PooledRequest*>(self)->header_line(std::string_view(data, size * count));
  return accepted ? size * count : 0;
}

std::size_t PooledRequest::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<PooledRequest*>(self);
  // A reply taken in as it arrives waits while its reader is behind, so that
  // its body stays small however fast the bytes come: from its first byte when
  // sent as streamed (a 206 only: no other status is taken that way), else from
  // the first take. take_received() resumes it.
  const bool streamed = request.taken_ > 0 || (request.streamed_ && request.status_ == 206);
  if (streamed && request.body_->size() >= static_cast<std::size_t>(kStreamedAheadBytes)) {
    request.held_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Past the rate limit the bytes stay with libcurl, which hands them over
  // again once the pool resumes the request.
  if (!request.pool_->admit(request.easy_, size * count)) {
    request.held_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Never let an exception cross libcurl's C frames: a failed append fails the request.
  try {
    if (request.append_body(data, size * count)) {
      return size * count;
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

bool PooledRequest::header_line(std::string_view text) {
  // A head beyond its bound fails the request as a reply too large (a write error).
  if (text.starts_with("HTTP/")) head_bytes_ = 0;
  head_bytes_ += text.size();
  if (head_bytes_ > kMaxReplyHeadBytes) return false;
  const HeaderLine line = read_header_line(text);
  switch (line.kind) {
    case HeaderLine::Kind::kStatus:
      // A new reply head: an interim (1xx) reply or a redirect came before it.
      headers_.clear();
      body_->clear();
      taken_ = 0;
      state_ = State::kSent;
      status_ = line.status;
      reason_ = line.reason;
      return true;
    case HeaderLine::Kind::kEnd:
      if (status_ >= 200) {
        state_ = State::kHeadRead;
        read_reply_facts();
      }
      return true;
    case HeaderLine::Kind::kContinuation:
      if (!headers_.empty()) {
        headers_.back().second += ' ';
        headers_.back().second += line.value;
      }
      return true;
    case HeaderLine::Kind::kOther:
      return true;
    case HeaderLine::Kind::kField:
      break;
  }
  headers_.emplace_back(line.name, line.value);
  if (!head_only_ && equal_folded(line.name, "Content-Length")) {
    // Room for the whole body up front, so that it arrives without a reallocation.
    std::int64_t length = 0;
    const std::string_view value = line.value;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc::result_out_of_range) return false;
    if (error == std::errc() && length > kMaxReplyBody) return false;
    // A long run is mostly taken as it arrives: room for its first part only,
    // or for all it holds before it waits on its reader.
    const std::int64_t room =
        streamed_ && status_ == 206 ? static_cast<std::int64_t>(kKeptRoomBytes) : kReserveBytes;
    if (error == std::errc() && length > 0)
      body_->reserve(static_cast<std::size_t>(std::min(length, room)));
  }
  return true;
}

bool PooledRequest::append_body(const char* data, std::size_t size) {
  if (body_->size() + size > static_cast<std::size_t>(kMaxReplyBody)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  body_->insert(body_->end(), bytes, bytes + size);
  if (state_ == State::kHeadRead) state_ = State::kReceiving;
  return true;
}

void PooledRequest::read_reply_facts() {
  long version = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  http_version_ = version_number(version);
  curl_off_t sent_us = 0;
  curl_off_t first_us = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sent_us);
  curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &first_us);
  first_byte_ms_ = first_us > sent_us ? std::max<std::int64_t>(1, (first_us - sent_us) / 1000) : 0;
}

void PooledRequest::transfer_done(CURLcode result) {
  read_reply_facts();
  if (held_) curl_easy_pause(easy_, CURLPAUSE_CONT);
  held_ = false;
  // The bodies took turns while the reply arrived; nothing more comes, and a
  // handle may wait a long while in a pool before its next request.
  spare_.reset();
  long os_error = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error);
  os_error_ = static_cast<int>(os_error);
  char* peer = nullptr;
  long response_code = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &peer);
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_code);
  result = static_cast<CURLcode>(
      request_result_code(result, peer != nullptr && *peer != '\0', response_code));
  const bool whole = result == CURLE_OK && head_read();
  result_ = whole || result != CURLE_OK ? result : CURLE_GOT_NOTHING;
  state_ = whole ? State::kComplete : State::kFailed;
}

std::int64_t PooledRequest::connect_us() const {
  // libcurl's times of the request before are still there until this one has
  // opened a socket of its own; the socket is this request's while it is out.
  if (state_ < State::kSent || ended() || opened_fd_ < 0) return 0;
  // The kernel's own round trip of the handshake, as soon as the socket is
  // connected: libcurl's connect time is there only once a TLS handshake after
  // it is done too, a round trip or more later, and it includes how long this
  // process took to see the connect, a few milliseconds when busy.
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(opened_fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
      info.tcpi_state == TCP_ESTABLISHED && info.tcpi_rtt > 0) {
    return info.tcpi_rtt;
  }
  // Both times count from the request's start; the name was looked up first.
  curl_off_t resolved_us = 0;
  curl_off_t connected_us = 0;
  curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &resolved_us);
  curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected_us);
  return connected_us > resolved_us ? connected_us - resolved_us : 0;
}

void PooledRequest::leave_pool() {
  // A handle leaves the pool unpaused, so that its next request reads.
  if (held_) curl_easy_pause(easy_, CURLPAUSE_CONT);
  held_ = false;
  if (state_ < State::kSent || ended()) return;
  pool_->remove(easy_);
}

std::shared_ptr<const Bytes> PooledRequest::take_received(std::int64_t bytes) {
  const std::size_t n =
      std::min(body_->size(), static_cast<std::size_t>(std::max<std::int64_t>(bytes, 0)));
  taken_ += static_cast<std::int64_t>(n);
  // The body itself is handed out and the rest (less than a chunk, as the
  // engine takes whole chunks) moves to the next body: the one handed out the
  // time before, once its reader has let it go. The two take turns and keep
  // their room and pages, rather than every pass copying into fresh memory. A
  // body grown large by a burst is let go.
  std::shared_ptr<Bytes> next;
  if (spare_ && spare_.use_count() == 1 && spare_->capacity() <= kKeptRoomBytes) {
    next = std::move(spare_);
    next->clear();
  } else {
    next = std::make_shared<Bytes>();
    next->reserve(kKeptRoomBytes);
  }
  next->insert(next->end(), body_->begin() + static_cast<std::ptrdiff_t>(n), body_->end());
  body_->resize(n);
  spare_ = body_;
  std::shared_ptr<const Bytes> handed = std::move(body_);
  body_ = std::move(next);
  resume();
  return handed;
}

std::shared_ptr<const Bytes> PooledRequest::take_body() {
  std::shared_ptr<const Bytes> body = body_;
  if (body_->capacity() > kReserveBytes) {
    taken_ += static_cast<std::int64_t>(body_->size());  // still counted as received
    body_ = std::make_shared<Bytes>();
  }
  return body;
}

void PooledRequest::reset_reply() {
  result_ = CURLE_OK;
  opened_fd_ = -1;
  taken_ = 0;
  os_error_ = 0;
  http_version_ = 0;
  first_byte_ms_ = 0;
  status_ = 0;
  reason_.clear();
  headers_.clear();
  head_bytes_ = 0;
  spare_.reset();
  // A body still held by a reader stays as it is; otherwise its room is reused,
  // unless a run taken as it arrived left it large.
  if (body_ && body_.use_count() == 1 && body_->capacity() <= kReserveBytes) {
    body_->clear();
  } else {
    body_ = std::make_shared<Bytes>();
  }
}

}  // namespace dorvane
