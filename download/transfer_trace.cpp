/*
 * Writes the trace lines of transfers to standard error or to a sink set for tests. The settings
 * live in one function-local static built on first use, so DORVANE_TRACE is read only once, then.
 * Each TransferTrace copies the on flag and takes the next number when it is built: switching the
 * trace later changes only transfers built after that. Every public method of TransferTrace tests
 * that copied flag before it formats anything, and they all share line() for the time and number
 * head.
 */
#include "download/transfer_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/codepage.h"

namespace dorvane {
namespace {

struct TraceSettings {
  // Only the exact value "1" turns the trace on; "true" or "10" leave it off.
  bool on = [] {
    const char* value = std::getenv("DORVANE_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  std::function<void(std::string_view)> sink;
  // Counts TransferTrace objects built so far; the pre-increment in the constructor makes the
  // first transfer #1.
  int transfers = 0;
};

TraceSettings& settings() {
  static TraceSettings s;
  return s;
}

// Versions arrive as major times ten plus minor, so 11 gives "HTTP/1.1"; any other number gives
// "HTTP/?".
std::string version_text(int version) {
  switch (version) {
    case 10:
      return "HTTP/1.0";
    case 11:
      return "HTTP/1.1";
    case 20:
      return "HTTP/2";
    case 30:
      return "HTTP/3";
    default:
      return "HTTP/?";
  }
}

}  // namespace

bool transfer_trace_on() {
  return settings().on;
}

void set_transfer_trace(bool on) {
  settings().on = on;
}

void set_transfer_trace_sink(std::function<void(std::string_view line)> sink) {
  settings().sink = std::move(sink);
}

TransferTrace::TransferTrace(const Clock& clock)
    : clock_(clock), on_(settings().on), id_(++settings().transfers), begun_ms_(clock.now_ms()) {}

void TransferTrace::line(char kind, const std::string& text) const {
  // Time is measured from the transfer's construction, not from the start of the process.
  const std::int64_t ms = clock_.now_ms() - begun_ms_;
  char head[48];
  // For 1234 ms this gives "[   1.234]": whole seconds padded to four places, then milliseconds
  // padded to three digits.
  std::snprintf(head, sizeof head, "%c [%4lld.%03lld] #%d ", kind,
                static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000), id_);
  const std::string whole = head + text + "\n";
  // A sink, when set, takes the line in place of standard error; the line keeps its newline.
  if (settings().sink) {
    settings().sink(whole);
  } else {
    std::fputs(whole.c_str(), stderr);
  }
}

void TransferTrace::state(std::string_view from, std::string_view to) const {
  if (on_) line('*', std::string(from) + " -> " + std::string(to));
}

void TransferTrace::request_state(int request, std::string_view from, std::string_view to) const {
  if (on_) {
    line('*', "r" + std::to_string(request) + " " + std::string(from) + " -> " + std::string(to));
  }
}

void TransferTrace::sent(int request, std::int64_t first, std::int64_t bytes, int group,
                         std::int64_t receive_window) const {
  if (!on_) return;
  const std::string window =
      receive_window > 0 ? ", receive window " + std::to_string(receive_window) : "";
  // The range is inclusive, so first 0 with 20480 bytes is written as bytes=0-20479.
  line('>', "r" + std::to_string(request) + " GET bytes=" + std::to_string(first) + "-" +
                std::to_string(first + bytes - 1) + " (group " + std::to_string(group) + window +
                ")");
}

void TransferTrace::reply(int request, int status, std::string_view reason, std::int64_t bytes,
                          std::int64_t elapsed_ms, int http_version,
                          std::int64_t first_byte_ms) const {
  if (!on_) return;
  // The reason phrase is the program's text; a terminal reads UTF-8.
  std::string phrase = cp936_to_utf8(reason);
  // An empty phrase leaves no gap, and the first-byte time appears only when it is above zero.
  line('<', "r" + std::to_string(request) + " " + std::to_string(status) +
                (phrase.empty() ? "" : " " + phrase) + ", " + std::to_string(bytes) + " bytes in " +
                std::to_string(elapsed_ms) + " ms, " + version_text(http_version) +
                (first_byte_ms > 0 ? ", first byte after " + std::to_string(first_byte_ms) + " ms"
                                   : ""));
}

void TransferTrace::failed(int request, int curl_code, int os_error,
                           std::int64_t elapsed_ms) const {
  if (!on_) return;
  line('<', "r" + std::to_string(request) + " failed: curl code " + std::to_string(curl_code) +
                ", errno " + std::to_string(os_error) + " after " + std::to_string(elapsed_ms) +
                " ms");
}

void TransferTrace::note(std::string_view text) const {
  if (on_) line('*', std::string(text));
}

}  // namespace dorvane
