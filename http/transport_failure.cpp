/*
 * Turns a finished request's libcurl result code and errno into a TransportFailure, first
 * separating the one libcurl code that covers two causes, and decides which failures are worth
 * asking again.
 */
#include "http/transport_failure.h"

#include <curl/curl.h>

#include <cerrno>

namespace dorvane {

TransportFailure classify_transport_failure(int curl_code, int os_error) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK:
      return TransportFailure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::kNameNotFound;
    case CURLE_COULDNT_CONNECT:
      // A refused connection is split by errno: no route gives kUnreachable, ETIMEDOUT gives
      // kConnectTimeout, and any other errno, 0 included, gives kRefused.
      if (os_error == ENETUNREACH || os_error == EHOSTUNREACH)
        return TransportFailure::kUnreachable;
      if (os_error == ETIMEDOUT) return TransportFailure::kConnectTimeout;
      return TransportFailure::kRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::kStalled;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return TransportFailure::kDropped;
    case CURLE_SSL_CONNECT_ERROR:
      return TransportFailure::kTls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return TransportFailure::kCertificate;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransportFailure::kScheme;
    case CURLE_URL_MALFORMAT:
      return TransportFailure::kBadAddress;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransportFailure::kRedirects;
    case CURLE_WRITE_ERROR:  // our own size check refused the reply
    case CURLE_FILESIZE_EXCEEDED:
    // libcurl's own bound: a reply head line longer than its buffer.
    case CURLE_OUT_OF_MEMORY:
      return TransportFailure::kTooLarge;
    case CURLE_WEIRD_SERVER_REPLY:
      return TransportFailure::kBadReply;
    default:
      return TransportFailure::kOther;
  }
}

int request_result_code(int curl_code, bool connected, long response_code) {
  // With a connection made and no status line (response_code 0), CURLE_UNSUPPORTED_PROTOCOL
  // becomes a weird server reply, later kBadReply; without a connection it stays and is classified
  // kScheme.
  if (curl_code == CURLE_UNSUPPORTED_PROTOCOL && connected && response_code == 0) {
    return CURLE_WEIRD_SERVER_REPLY;
  }
  return curl_code;
}

bool worth_retrying(TransportFailure failure) {
  // Only the seven connection-level failures listed here return true; certificate, scheme,
  // address, redirect, size and reply failures all return false.
  switch (failure) {
    case TransportFailure::kNameNotFound:
    case TransportFailure::kRefused:
    case TransportFailure::kUnreachable:
    case TransportFailure::kConnectTimeout:
    case TransportFailure::kStalled:
    case TransportFailure::kDropped:
    case TransportFailure::kTls:
      return true;
    default:
      return false;
  }
}

}  // namespace dorvane
