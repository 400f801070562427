/*
 * Maps transport failures onto resolve failures and words each resolve failure as one user-facing
 * line. An error status's reason phrase comes from the resolver, so control bytes are removed
 * before it is shown.
 */
#include "commands/resolve_failure.h"

#include "resolve/code_page_chars.h"

namespace dorvane {
namespace {

// A reason phrase comes from the resolver: one short line of printable bytes.
constexpr std::size_t kMaxReasonBytes = 80;

// Control bytes become spaces, then cut_between_chars cuts the text at kMaxReasonBytes and
// trim_text trims it.
Text shown_reason(const Text& reason) {
  Text printable;
  for (char c : reason) {
    const auto byte = static_cast<unsigned char>(c);
    printable += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  return trim_text(cut_between_chars(printable, kMaxReasonBytes));
}

}  // namespace

ResolveFailure resolve_failure_of(TransportFailure failure) {
  using enum TransportFailure;
  switch (failure) {
    case kNone:
      return ResolveFailure::kNone;
    case kRefused:
      return ResolveFailure::kRefused;
    case kNameNotFound:
      return ResolveFailure::kNameNotFound;
    case kUnreachable:
      return ResolveFailure::kUnreachable;
    // A connect timeout and a stall both count as running past the time bound.
    case kConnectTimeout:
    case kStalled:
      return ResolveFailure::kTooSlow;
    case kDropped:
      return ResolveFailure::kDropped;
    case kScheme:
    case kRedirects:
    case kBadReply:
      return ResolveFailure::kBadReply;
    case kTooLarge:
      return ResolveFailure::kTooLarge;
    // These four, like kOther, fall through to the final kOther return.
    case kTls:
    case kCertificate:
    case kBadAddress:
    case kOther:
      break;
  }
  return ResolveFailure::kOther;
}

Text resolve_failure_text(const ResolveOutcome& outcome, std::int32_t bound_seconds) {
  switch (outcome.failure) {
    case ResolveFailure::kNone:
      return {};
    case ResolveFailure::kRefused:
      return "解析失败：解析服务器拒绝连接";
    case ResolveFailure::kNameNotFound:
      return "解析失败：找不到解析服务器";
    case ResolveFailure::kUnreachable:
      return "解析失败：解析服务器不可达";
    case ResolveFailure::kDropped:
      return "解析失败：与解析服务器的连接中断";
    case ResolveFailure::kBadReply:
      return "解析失败：解析服务器的回复格式不正确";
    case ResolveFailure::kTooLarge:
      return "解析失败：服务器回复过大";
    case ResolveFailure::kTooSlow:
      return concat_text({"解析失败：服务器 ", to_text(bound_seconds), " 秒内没有答完"});
    // Status 503 with reason "Busy" gives "解析失败：解析服务器回复 503 Busy"; an empty reason leaves no
    // trailing space.
    case ResolveFailure::kErrorStatus: {
      const Text reason = shown_reason(outcome.reason);
      return concat_text({"解析失败：解析服务器回复 ", to_text(outcome.status),
                          reason.empty() ? "" : " ", reason});
    }
    case ResolveFailure::kNoAddress:
      return "解析失败：解析服务器的回复中没有下载地址";
    case ResolveFailure::kOther:
      break;
  }
  // kOther and any value not listed above get this generic line.
  return "解析失败：无法向解析服务器发出请求";
}

}  // namespace dorvane
