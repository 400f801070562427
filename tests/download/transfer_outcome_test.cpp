// Each way a request can fail below HTTP shows its own text, decided from
// libcurl's code and the system's error number; the other outcomes keep theirs.
#include "download/transfer_outcome.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "http/transport_failure.h"

namespace dorvane {
namespace {

// One table drives two checks: outcome_text for every outcome kind, and for transport failures
// also worth_retrying on classify_transport_failure fed both libcurl's code and the system error
// number. CURLE_COULDNT_CONNECT gives three different texts depending on the error number.
// CURLE_PARTIAL_FILE, CURLE_RECV_ERROR and CURLE_HTTP2_STREAM all share one text.
TEST(TransferOutcome, TextsNameTheCause) {
  struct Case {
    TransferOutcome outcome;
    const char* text;
    // Read only for kTransport cases; the server-status and other kinds set it false and it is
    // never checked for them.
    bool retried;  // a failure below HTTP that is asked again first
  } const cases[] = {
      {{Outcome::kTransport, {}, CURLE_COULDNT_CONNECT, ECONNREFUSED},
       "网络连接失败：连接被拒绝",
       true},
      {{Outcome::kTransport, {}, CURLE_COULDNT_CONNECT, EHOSTUNREACH},
       "网络连接失败：网络不可达",
       true},
      {{Outcome::kTransport, {}, CURLE_COULDNT_CONNECT, ETIMEDOUT}, "网络连接失败：连接超时", true},
      {{Outcome::kTransport, {}, CURLE_COULDNT_RESOLVE_HOST, 0},
       "网络连接失败：找不到服务器",
       true},
      {{Outcome::kTransport, {}, CURLE_OPERATION_TIMEDOUT, 0}, "数据下载超时，建议重试。", true},
      {{Outcome::kTransport, {}, CURLE_PARTIAL_FILE, 0}, "网络连接失败：连接中断", true},
      {{Outcome::kTransport, {}, CURLE_RECV_ERROR, ECONNRESET}, "网络连接失败：连接中断", true},
      {{Outcome::kTransport, {}, CURLE_HTTP2_STREAM, 0}, "网络连接失败：连接中断", true},
      {{Outcome::kTransport, {}, CURLE_SSL_CONNECT_ERROR, 0},
       "安全连接失败：无法建立加密连接",
       true},
      {{Outcome::kTransport, {}, CURLE_PEER_FAILED_VERIFICATION, 0},
       "安全连接失败：服务器证书无法验证",
       false},
      {{Outcome::kTransport, {}, CURLE_UNSUPPORTED_PROTOCOL, 0},
       "下载地址无效：只支持 http 和 https 地址",
       false},
      {{Outcome::kTransport, {}, CURLE_URL_MALFORMAT, 0}, "下载地址无效：格式不正确", false},
      {{Outcome::kTransport, {}, CURLE_TOO_MANY_REDIRECTS, 0}, "服务器重定向次数过多", false},
      {{Outcome::kTransport, {}, CURLE_WRITE_ERROR, 0}, "服务器回复过大", false},
      {{Outcome::kTransport, {}, CURLE_WEIRD_SERVER_REPLY, 0}, "服务器回复格式不正确", false},
      {{Outcome::kTransport, {}, CURLE_BAD_CONTENT_ENCODING, 0}, "网络请求失败", false},
      {{Outcome::kServerStatus, "Not Found", 0, 0}, "Not Found", false},
      {TransferOutcome::of(Outcome::kNoRangeSupport), "服务器不支持断点续传！", false},
      {TransferOutcome::of(Outcome::kVerifyFailed), "文件校验失败：MD5 与解析结果不符！", false},
      {TransferOutcome::of(Outcome::kStoppedFromCallback), "", false},
  };
  for (const Case& c : cases) {
    // The message streams the curl code, which is 0 for the non-transport cases, so those are told
    // apart by their text alone.
    EXPECT_EQ(outcome_text(c.outcome), c.text) << c.outcome.curl_code;
    // Retry judgement applies only to transport failures; the other kinds carry no curl code to
    // classify.
    if (c.outcome.kind == Outcome::kTransport) {
      EXPECT_EQ(worth_retrying(classify_transport_failure(c.outcome.curl_code, c.outcome.os_error)),
                c.retried)
          << c.text;
    }
  }
}

}  // namespace
}  // namespace dorvane
