// Serving byte ranges of a payload from the scripted server, as a sound server
// would, for the transfer tests that break some of the replies.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/script_server.h"

namespace dorvane::testing {

// The range the request asks for, clipped to `size`; false when it asks for none.
inline bool asked_range(const HttpRequest& request, std::size_t size, std::size_t& first,
                        std::size_t& last) {
  const std::string range = request.header("Range").value_or("");
  unsigned long a = 0, b = 0;
  if (std::sscanf(range.c_str(), "bytes=%lu-%lu", &a, &b) != 2) return false;
  first = a;
  last = std::min<std::size_t>(b, size - 1);
  return first <= last;
}

// 206 with the asked range, or 416 past the end.
inline void serve_range_of(const std::string& payload, Connection& c, const HttpRequest& request) {
  std::size_t first = 0, last = 0;
  if (!asked_range(request, payload.size(), first, last)) {
    c.send_response(416, "Requested Range Not Satisfiable",
                    {"Content-Range: bytes */" + std::to_string(payload.size())},
                    "<html>416</html>");
    return;
  }
  c.send_response(206, "Partial Content",
                  {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                   "/" + std::to_string(payload.size())},
                  std::string_view(payload).substr(first, last - first + 1));
}

// The head of a 206 reply that promises `body_length` bytes.
inline std::string head_of_206(const std::string& content_range, std::size_t body_length) {
  return "HTTP/1.1 206 Partial Content\r\n" + content_range +
         "Content-Length: " + std::to_string(body_length) + "\r\n\r\n";
}

}  // namespace dorvane::testing
