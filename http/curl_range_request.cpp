/*
 * Sends one chunk request through a PooledRequest and reads its reply back as RangeReply values.
 * send builds the fixed header lines from the ask, opens the encoded URL and hands over the
 * connection options; head reports the status while the request runs, and take_reply gives the
 * final reply with its body. Header values from the wire are turned into the program's Text.
 */
#include "http/curl_range_request.h"

#include <algorithm>

#include "core/codepage.h"
#include "http/wire_text.h"

namespace dorvane {
namespace {

// A header value from a reply, as the program's text.
Text program_text(std::string_view wire) {
  // The usual case, and the same in every code page.
  if (std::all_of(wire.begin(), wire.end(), [](char c) { return (c & 0x80) == 0; })) {
    // Bytes below 0x80 are copied unchanged.
    return Text(wire);
  }
  // Anything else is decoded by decode_wire_text and converted with utf16_to_cp936.
  return utf16_to_cp936(decode_wire_text(wire));
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  // A value of only blanks gives an empty string.
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

}  // namespace

std::vector<std::string> range_request_headers(const Text& referer, std::int64_t first,
                                               std::int64_t bytes) {
  // The referer is trimmed and turned into UTF-8 before it goes on the wire.
  const std::string value = utf16_to_utf8(cp936_to_utf16(trimmed(referer)));
  // A line break would let the value write header lines of its own.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return {};
  // The range's last byte is inclusive: first 1000 and bytes 500 give "bytes=1000-1499".
  return {
      value.empty() ? "Referer;" : "Referer: " + value,
      "Accept: */*",
      "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)",
      "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + bytes - 1),
      "Content-Type: application/octet-stream",
      "Pragma: no-cache",
      "Cache-Control: no-cache",
  };
}

CurlRangeRequest::CurlRangeRequest(std::shared_ptr<RequestPool> pool)
    : request_(std::move(pool), request_ca_file()) {}

bool CurlRangeRequest::send(const RangeAsk& ask) {
  const std::vector<std::string> headers = range_request_headers(ask.referer, ask.first, ask.bytes);
  // An empty header list means the referer was rejected, so nothing is opened.
  if (headers.empty() || !request_.open("GET", encode_request_url(cp936_to_utf16(ask.url)))) {
    return false;
  }
  for (const std::string& line : headers) request_.add_header(line);
  request_.set_options(ask.options.connection_group, ask.options.max_receive_rate,
                       ask.options.streamed, ask.options.receive_window);
  return request_.send();
}

void CurlRangeRequest::read_head(RangeReply& r) const {
  r.status = request_.status();
  r.reason = program_text(request_.reason());
  r.content_range = program_text(request_.header("Content-Range").value_or(""));
  r.etag = program_text(request_.header("ETag").value_or(""));
  r.last_modified = program_text(request_.header("Last-Modified").value_or(""));
  r.retry_after = program_text(request_.header("Retry-After").value_or(""));
}

std::optional<RangeReply> CurlRangeRequest::head() const {
  // Only between the end of the reply head and the end of the request; after that the reply comes
  // from take_reply.
  if (!request_.head_read() || request_.ended()) return std::nullopt;
  RangeReply r;
  read_head(r);
  r.http_version = request_.http_version();
  r.rtt_ms = request_.first_byte_ms();
  // Body bytes are taken through take_received, not through this value.
  r.body = std::make_shared<const Bytes>();
  return r;
}

RangeReply CurlRangeRequest::take_reply() {
  RangeReply r;
  r.http_version = request_.http_version();
  // Every state but kComplete counts as failed, and a failed reply carries no status or fields.
  r.failed = request_.state() != PooledRequest::State::kComplete;
  if (r.failed) {
    r.transport_error = request_.result();
    r.os_error = request_.os_error();
    r.body = std::make_shared<const Bytes>();
  } else {
    read_head(r);
    r.rtt_ms = request_.first_byte_ms();
    r.body = request_.take_body();
  }
  return r;
}

}  // namespace dorvane
