#include "commands/resolve_command.h"

#include "core/clock.h"
#include "http/blocking_fetch.h"
#include "http/http_fetch.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

// The counter's resolution: an exchange that ended within one tick of the bound
// was ended by it.
constexpr std::int64_t kClockTickMs = 16;

// The resolver's bounds on the transport for the life of the object.
class ScopedTransportLimits {
 public:
  explicit ScopedTransportLimits(const ResolverLimits& limits) : previous_(wininet_limits()) {
    WininetLimits bounded = previous_;
    bounded.total_seconds = limits.total_seconds;
    bounded.max_body_bytes = limits.max_reply_bytes;
    set_wininet_limits(bounded);
  }
  ~ScopedTransportLimits() { set_wininet_limits(previous_); }
  ScopedTransportLimits(const ScopedTransportLimits&) = delete;
  ScopedTransportLimits& operator=(const ScopedTransportLimits&) = delete;

 private:
  WininetLimits previous_;
};

std::int64_t ms_since(std::int32_t start) {
  return static_cast<std::uint32_t>(uptime_ms()) - static_cast<std::uint32_t>(start);
}

Text failure_line(FetchOutcome outcome, const ResolverLimits& limits) {
  if (outcome == FetchOutcome::kTooLarge) return "\r\n解析失败：服务器回复过大\r\n";
  return concat_text({"\r\n解析失败：服务器 ", to_text(limits.total_seconds), " 秒内没有答完\r\n"});
}

}  // namespace

FetchedText fetch_text(const Text& url, const ResolverLimits& limits) {
  const ScopedTransportLimits bounded(limits);
  const std::int32_t start = uptime_ms();
  const Bytes body = http_fetch(url);
  if (body.size() > limits.max_reply_bytes) return {FetchOutcome::kTooLarge, {}};
  if (ms_since(start) + kClockTickMs >= std::int64_t{limits.total_seconds} * 1000) {
    return {FetchOutcome::kTooSlow, {}};
  }
  return {FetchOutcome::kComplete, to_text(body)};
}

Text link_without_controls(const Text& link) {
  Text out;
  out.reserve(link.size());
  for (char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) out += c;
  }
  return out;
}

std::optional<ShareFacts> resolve_share_link(WindowOps& window, const Text& resolver_prefix,
                                             const ResolverLimits& limits) {
  const Text typed = window.control_text(Control::编辑框_地址);
  const Text link = link_without_controls(typed);
  if (link != typed) window.set_control_text(Control::编辑框_地址, link);

  const FetchedText reply = fetch_text(concat_text({resolver_prefix, link}), limits);
  if (reply.outcome != FetchOutcome::kComplete) {
    window.append_control_text(Control::编辑框_解析, failure_line(reply.outcome, limits));
    return std::nullopt;
  }
  ShareFacts facts = read_share_facts(reply.text);

  // Display order differs from extraction order: name, size, MD5, address.
  window.append_control_text(Control::编辑框_解析,
                             concat_text({"\r\n文件名称：", facts.file_name, "\r\n"}));
  window.append_control_text(Control::编辑框_解析,
                             concat_text({"\r\n文件尺寸：", facts.file_size, "\r\n"}));
  window.append_control_text(Control::编辑框_解析,
                             concat_text({"\r\n文件 MD5：", facts.file_md5, "\r\n"}));
  window.append_control_text(Control::编辑框_解析,
                             concat_text({"\r\n文件地址：", facts.download_url, "\r\n"}));

  // The name becomes the local file name: the resolver must not be able to
  // place the download outside the chosen folder.
  window.set_control_text(Control::编辑框_名称, "");
  window.set_control_text(Control::编辑框_名称, safe_file_name(facts.file_name));
  return facts;
}

}  // namespace dorvane
