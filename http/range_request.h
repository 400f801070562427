// A range request as the transfer engine sees it, and the network it comes
// from: typed values in and out, no member called by name. The libcurl
// implementation is http/curl_range_request.h; tests script one in memory.
//
//   Idle --send--> Sent --(reply whole, or failed)--> Ended --take_reply--> Idle
//     ^                \--cancel--> Idle
//
// While Sent, the head and the body so far may be read (head, take_received),
// so that a long reply is taken in as it arrives.
//
// A request object is reused for one range after another; the connection it
// used stays in its connection group's cache for the next one.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text.h"

namespace dorvane {

// How one request travels.
struct RequestOptions {
  // Requests of one group share connections (their own cache); requests of two
  // groups never do.
  int connection_group = 0;
  // Bytes per second this request may receive at most; 0: no cap.
  std::int64_t max_receive_rate = 0;
  // The reader takes the reply's body as it arrives (take_received): a 206
  // waits while kStreamedAheadBytes of it are not taken yet, from its first byte.
  bool streamed = false;
  // The receive buffer of a connection this request opens, which bounds what the
  // server may have in flight on it; 0: the system's, grown as needed.
  std::int64_t receive_window = 0;
};

// How far a reply taken as it arrives runs ahead of its reader before it waits.
constexpr std::int64_t kStreamedAheadBytes = 4 * 1024 * 1024;

// One GET of `bytes` bytes from `first`, with the downloader's header set.
struct RangeAsk {
  Text url;      // code page 936, as the program holds it
  Text referer;  // sent also when empty
  std::int64_t first = 0;
  std::int64_t bytes = 0;
  RequestOptions options;
};

// A reply as the engine judges it. Texts are code page 936.
struct RangeReply {
  bool failed = false;      // no whole reply: see transport_error and os_error
  int transport_error = 0;  // libcurl's CURLcode (0: none)
  int os_error = 0;         // errno seen with it (0: none)
  int http_version = 0;     // 10, 11, 20, 30; 0 before a reply
  std::int32_t status = 0;
  Text reason;         // the reply's own reason phrase
  Text content_range;  // empty when absent
  Text etag;
  Text last_modified;
  Text retry_after;                   // the server's Retry-After, as sent; empty when absent
  std::int64_t rtt_ms = 0;            // from the request sent to its first reply byte; 0: unknown
  std::shared_ptr<const Bytes> body;  // never null; shared, never changed once handed out
};

class RangeRequest {
 public:
  virtual ~RangeRequest() = default;
  // Starts the request and returns at once; false when it cannot even be asked
  // (an address that cannot be taken), nothing is then in flight.
  virtual bool send(const RangeAsk& ask) = 0;
  // The reply is whole or the request failed.
  virtual bool ended() const = 0;
  // Body bytes received so far for the request in flight, those handed over by
  // take_received() too.
  virtual std::int64_t received() const = 0;
  // The reply's head (status, fields, protocol, first-byte time; an empty
  // body) once it arrived and while its body is arriving; nullopt before it
  // and once the request ended.
  virtual std::optional<RangeReply> head() const = 0;
  // Hands over the first `bytes` of the body that arrived and were not handed
  // over before (at most what arrived); take_reply()'s body then starts after them.
  virtual std::shared_ptr<const Bytes> take_received(std::int64_t bytes) = 0;
  // The ended request's reply; the object is idle afterwards.
  virtual RangeReply take_reply() = 0;
  // Drops a request in flight (or an ended one's reply); idle afterwards.
  virtual void cancel() = 0;
  // Microseconds the TCP handshake of a connection this request opened took, a
  // round trip of the path as it is loaded now; 0 until it connected, or when it
  // went out on a connection already open.
  virtual std::int64_t connect_us() const { return 0; }
};

// What an event loop watches for a network.
struct SocketWatch {
  int fd;
  bool read;
  bool write;
};
struct ReadySocket {
  int fd;
  bool read;
  bool write;
  bool error;
};

// The requests' side of a transfer loop: makes request objects, names the
// sockets and the timer to watch, and moves the requests when they are due.
class RequestNetwork {
 public:
  virtual ~RequestNetwork() = default;
  virtual std::unique_ptr<RangeRequest> make_range_request() = 0;
  virtual std::vector<SocketWatch> sockets() const = 0;
  // A count that changes whenever sockets() does.
  virtual std::uint64_t sockets_changed() const = 0;
  // Milliseconds until the network's own timer is due; -1 when it has none.
  virtual long timeout_ms() const = 0;
  // Hands the ready sockets and a due timer to the requests, once.
  virtual void drive(std::span<const ReadySocket> ready) = 0;
  // Blocks until a socket, the network's timer or one of `extra` is ready, at
  // most `wait_ms`; fills in `extra`'s revents and returns the ready sockets.
  virtual std::vector<ReadySocket> wait(int wait_ms, std::span<pollfd> extra) = 0;
  // Told of a socket that is no longer to be watched, before it may be closed,
  // so that an event loop stops watching it in time. Empty: nobody is told.
  virtual void set_socket_forgotten(std::function<void(int fd)> forgotten) = 0;
  // The most bytes a second every request together receives; 0: no limit.
  virtual void set_receive_rate(std::int64_t /*bytes_per_s*/) {}
};

}  // namespace dorvane
