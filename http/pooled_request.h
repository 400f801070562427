// One libcurl easy handle in a request pool: the machinery under both the range
// requests of the transfer engine and the "MSXML2.ServerXMLHTTP" class. The
// handle lives as long as the object, and the pool keeps the connections, so
// consecutive requests reuse their connection and requests of several objects
// share one.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "http/request_pool.h"

namespace dorvane {

// A reply body above this size (by its Content-Length, or as it arrives)
// fails the request instead of filling memory.
inline constexpr std::int64_t kMaxReplyBody = 64 * 1024 * 1024;

class PooledRequest final : private RequestPool::Member {
 public:
  // Where a request stands; every member below reads it, only the members that
  // move a request change it.
  enum class State {
    kUnsent,     // nothing opened, or aborted
    kOpened,     // open() called; headers may be added
    kSent,       // in the pool, no reply head yet
    kHeadRead,   // a final reply head arrived
    kReceiving,  // its body is arriving
    kComplete,   // the whole reply arrived
    kFailed,     // the request ended without a whole reply
  };

  PooledRequest(std::shared_ptr<RequestPool> pool, const std::string& ca_file);
  ~PooledRequest();
  PooledRequest(const PooledRequest&) = delete;
  PooledRequest& operator=(const PooledRequest&) = delete;

  // false when libcurl could not give its handles.
  bool ok() const { return easy_ != nullptr && pool_ && pool_->ok(); }

  // Prepares a request, cancelling one in flight. false for a method that is
  // not an HTTP token or an address libcurl refuses to take.
  bool open(std::string_view method, const std::string& url);
  // Only between open and send; `line` is "Name: value" or "Name;".
  bool add_header(std::string line);
  // Only between open and send: the connection group, a receive-rate cap
  // (bytes per second, 0: none), whether the reply is taken as it arrives, and
  // the receive buffer of a connection it opens (0: the system's) of this request.
  bool set_options(int connection_group, std::int64_t max_receive_rate, bool streamed = false,
                   std::int64_t receive_window = 0);
  // Starts the request and returns; false when not opened or already sent.
  bool send();
  bool sent() const { return state_ >= State::kSent; }
  // 0 unsent, 1 opened/sent, 2 head read, 3 body arriving, 4 complete or failed.
  int ready_state() const;
  // Body bytes received so far, those handed over by take_received() too.
  std::int64_t received() const { return taken_ + static_cast<std::int64_t>(body_->size()); }
  // Hands over the first `bytes` of the body not yet handed over (at most what
  // arrived) and forgets them: body() then holds only what came after. A reply
  // taken in as it arrives is never held whole.
  std::shared_ptr<const Bytes> take_received(std::int64_t bytes);
  // Cancels a request in flight (back to unsent); an ended one is kept.
  void abort();
  // Resumes receiving after the pool's rate limit paused it.
  void resume();
  // Milliseconds from the request written to the first byte of its reply (about
  // one round trip on a fast server); 0 before its head.
  std::int64_t first_byte_ms() const { return first_byte_ms_; }
  // Microseconds the TCP handshake of a connection this request opened took; 0
  // until connected, or when the request reused a connection.
  std::int64_t connect_us() const;

  State state() const { return state_; }
  bool ended() const { return state_ == State::kComplete || state_ == State::kFailed; }
  bool head_read() const { return state_ >= State::kHeadRead && state_ != State::kFailed; }
  // libcurl's result for the last request; CURLE_OK until it ended. A reply
  // without a head, or refused for its size, counts as failed with its own code.
  CURLcode result() const { return result_; }
  // The system's error number libcurl saw with that result (0: none).
  int os_error() const { return os_error_; }
  // 10, 11, 20 or 30 for HTTP/1.0, 1.1, 2 and 3; 0 before its head.
  int http_version() const { return http_version_; }
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // Values of the named header of the final reply, joined with ", ".
  std::optional<std::string> header(std::string_view name) const;
  // The body (after what take_received() handed over), shared with whoever reads
  // it; never changed once handed out.
  std::shared_ptr<const Bytes> body() const { return body_; }
  // The ended request's body for its reader; a large one is then no longer
  // held here, so that an idle handle keeps little memory.
  std::shared_ptr<const Bytes> take_body();

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static int on_socket(void* self, curl_socket_t fd, curlsocktype purpose);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  void transfer_done(CURLcode result) override;
  void resume_receiving() override { resume(); }
  // false refuses the reply (a body larger than we take).
  bool header_line(std::string_view line);
  // The protocol and first-byte time of the reply whose head is in.
  void read_reply_facts();
  bool append_body(const char* data, std::size_t size);
  void leave_pool();
  void reset_reply();

  std::shared_ptr<RequestPool> pool_;
  CURL* easy_ = nullptr;
  int group_ = 0;
  curl_slist* header_list_ = nullptr;
  std::vector<std::string> pending_headers_;
  bool head_only_ = false;  // a HEAD request: no body will follow
  State state_ = State::kUnsent;
  CURLcode result_ = CURLE_OK;
  int os_error_ = 0;
  int http_version_ = 0;
  bool held_ = false;
  bool streamed_ = false;   // taken as it arrives: waits while far ahead of its reader
  int receive_window_ = 0;  // SO_RCVBUF of a connection it opens; 0: the system's
  int opened_fd_ = -1;      // the socket of a connection this request opened; -1: none
  std::int64_t first_byte_ms_ = 0;
  int status_ = 0;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t head_bytes_ = 0;  // of the current reply head, bounded by kMaxReplyHeadBytes
  std::shared_ptr<Bytes> body_;
  // The body last handed out by take_received(), to be reused once its reader lets it go.
  std::shared_ptr<Bytes> spare_;
  std::int64_t taken_ = 0;  // body bytes handed over by take_received()
};

// Certificate authorities that requests made from now on trust for https,
// instead of the system's (a PEM file path; empty: the system's again).
void set_request_ca_file(std::string path);
const std::string& request_ca_file();

}  // namespace dorvane
