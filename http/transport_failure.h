// Why a request failed below HTTP, read from libcurl's result code and the
// system's error number, and whether asking again may help.
#pragma once

#include <cstddef>

namespace dorvane {

// The most bytes one reply head (status line and header lines) may hold; real
// heads are a few KB. A longer head ends the request as a reply too large.
inline constexpr std::size_t kMaxReplyHeadBytes = 64 * 1024;

enum class TransportFailure {
  kNone,
  kNameNotFound,    // the host name does not resolve
  kRefused,         // nobody listens at the address
  kUnreachable,     // no route to the host or network
  kConnectTimeout,  // no connection within the bound
  kStalled,         // no data for the stall bound, or a time limit passed
  kDropped,         // the connection broke before the reply was whole
  kTls,             // no secure connection could be made
  kCertificate,     // the server's certificate does not verify
  kScheme,          // an address with a scheme other than http/https, also after a redirect
  kBadAddress,      // an address that cannot be parsed
  kRedirects,       // too many redirects
  kTooLarge,        // a reply beyond the size we take
  kBadReply,        // a reply that is not HTTP
  kOther,
};

// `curl_code` is a CURLcode, `os_error` the errno libcurl saw (0 when none).
TransportFailure classify_transport_failure(int curl_code, int os_error);

// The result code a request ended with, told apart where libcurl uses one code
// for two causes: a reply that is not HTTP at all ("HTTP/0.9") comes as an
// unsupported protocol, like an address of another scheme; it is the one where a
// connection was made and no status line came, and becomes a weird server reply.
int request_result_code(int curl_code, bool connected, long response_code);

// Passing faults of the network; anything else ends the transfer at once.
bool worth_retrying(TransportFailure failure);

}  // namespace dorvane
