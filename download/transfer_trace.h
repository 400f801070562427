// The transfer trace: with DORVANE_TRACE=1 in the environment (or
// dorvane-get -v), every state change of a transfer and every range request
// (range, connection group, status, bytes, time) is written to standard error,
// one line each, in the manner of curl's verbose output:
//
//   * [   0.000] #1 Choosing -> Opening
//   > [   0.001] #1 r1 GET bytes=0-20479 (group 0)
//   < [   0.004] #1 r1 206 Partial Content, 20480 bytes in 3 ms, HTTP/1.1
//   * [   0.004] #1 r1 Sent -> Received
//
// "*" is a change of state, ">" a request going out, "<" its reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace dorvane {

// On when DORVANE_TRACE=1 at the first look, or when switched on.
bool transfer_trace_on();
void set_transfer_trace(bool on);
// Where trace lines go (standard error when empty); for tests.
void set_transfer_trace_sink(std::function<void(std::string_view line)> sink);

// The trace lines of one transfer, numbered from the first transfer of the process.
class TransferTrace {
 public:
  explicit TransferTrace(const Clock& clock);

  bool on() const { return on_; }
  void state(std::string_view from, std::string_view to) const;
  void request_state(int request, std::string_view from, std::string_view to) const;
  // `receive_window`: the receive buffer of a connection it opens (0: the system's).
  void sent(int request, std::int64_t first, std::int64_t bytes, int group,
            std::int64_t receive_window = 0) const;
  void reply(int request, int status, std::string_view reason, std::int64_t bytes,
             std::int64_t elapsed_ms, int http_version, std::int64_t first_byte_ms = 0) const;
  void failed(int request, int curl_code, int os_error, std::int64_t elapsed_ms) const;
  void note(std::string_view text) const;

 private:
  void line(char kind, const std::string& text) const;

  const Clock& clock_;
  bool on_;
  int id_;
  std::int64_t begun_ms_;
};

}  // namespace dorvane
