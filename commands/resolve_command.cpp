/*
 * Builds the resolver request from the link box, fetches it with blocking calls or on a transfer
 * loop, and reports the answer in the window. judge_fetched turns transport codes, reply head and
 * body into an outcome and text. report_resolve then reads the share facts, picks the failure, and
 * fills 编辑框_解析 and the name box. resolve_share_link runs start_resolve's job to its end on this
 * thread.
 */
#include "commands/resolve_command.h"

#include <memory>
#include <optional>

#include "commands/name_note.h"
#include "commands/resolve_job.h"
#include "core/clock.h"
#include "download/transfer_loop.h"
#include "http/blocking_fetch.h"
#include "http/fetch_preparation.h"
#include "http/http_fetch.h"
#include "resolve/safe_file_name.h"

namespace dorvane {
namespace {

// The resolver's bounds on the transport for the life of the object. Connecting
// and going without data are bounded by the same time as the whole exchange, so
// that one bound, and one text, decides.
class ScopedTransportLimits {
 public:
  // Keeps the limits that were in force so the destructor can restore them; every bound becomes
  // the resolver's single time bound.
  explicit ScopedTransportLimits(const ResolverLimits& limits) : previous_(wininet_limits()) {
    WininetLimits bounded = previous_;
    bounded.connect_timeout_seconds = limits.total_seconds;
    bounded.stall_seconds = limits.total_seconds;
    bounded.total_seconds = limits.total_seconds;
    bounded.max_body_bytes = limits.max_reply_bytes;
    set_wininet_limits(bounded);
  }
  // Runs on any scope exit, so the old limits come back exactly once; copying is deleted to keep
  // that.
  ~ScopedTransportLimits() { set_wininet_limits(previous_); }
  ScopedTransportLimits(const ScopedTransportLimits&) = delete;
  ScopedTransportLimits& operator=(const ScopedTransportLimits&) = delete;

 private:
  WininetLimits previous_;
};

}  // namespace

void WindowOps::show_resolve_failure(const Text& text) {
  append_control_text(Control::编辑框_解析, concat_text({"\r\n", text, "\r\n"}));
}

FetchedText fetch_text(const Text& url, const ResolverLimits& limits) {
  const ScopedTransportLimits bounded(limits);
  Text reply_headers;
  const Bytes body =
      http_fetch(url, 0, {}, nullptr, nullptr, nullptr, &reply_headers, false, nullptr, {});
  const ExchangeError error = last_exchange_error();
  return judge_fetched(error.curl_code, error.os_error, reply_headers,
                       {reinterpret_cast<const char*>(body.data()), body.size()}, limits);
}

FetchedText judge_fetched(int curl_code, int os_error, std::string_view header_block,
                          std::string_view body, const ResolverLimits& limits) {
  ReplyStatus status = reply_status(header_block);
  ResolveOutcome outcome{resolve_failure_of(classify_transport_failure(curl_code, os_error)),
                         curl_code, os_error, status.code, std::move(status.reason)};
  // A body beyond the bound replaces any transport verdict, even success: with max_reply_bytes
  // 262144, a 262145-byte body gives kTooLarge.
  if (body.size() > limits.max_reply_bytes) outcome.failure = ResolveFailure::kTooLarge;
  if (outcome.failure != ResolveFailure::kNone) return {std::move(outcome), {}};
  // Without a zero byte, find gives npos and substr keeps the whole body; "ab\0cd" yields "ab".
  return {std::move(outcome), Text(body.substr(0, body.find('\0')))};
}

Text link_without_controls(const Text& link) {
  Text out;
  out.reserve(link.size());
  for (char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x00–0x1F and 0x7F are dropped and bytes from 0x80 up are kept, so "a\r\nb" becomes
    // "ab".
    if (byte >= 0x20 && byte != 0x7F) out += c;
  }
  return out;
}

Text resolver_request(WindowOps& window, const Text& resolver_prefix) {
  const Text typed = window.control_text(Control::编辑框_地址);
  const Text link = link_without_controls(typed);
  // The box is rewritten only when something was removed.
  if (link != typed) window.set_control_text(Control::编辑框_地址, link);
  return concat_text({resolver_prefix, link});
}

ResolveResult report_resolve(WindowOps& window, FetchedText reply, std::int32_t bound_seconds) {
  ResolveResult result{{}, std::move(reply.outcome)};
  ResolveOutcome& outcome = result.outcome;
  ShareFacts& facts = result.facts;
  if (outcome.failure == ResolveFailure::kNone) {
    facts = read_share_facts(reply.text);
    // The status is not judged while the reply holds an address; without one, an
    // error status says more than the missing fields.
    if (facts.download_url.empty()) {
      // A 404 without an address gives kErrorStatus and a 200 without one gives kNoAddress;
      // transport failures set earlier stay.
      outcome.failure =
          outcome.status >= 400 ? ResolveFailure::kErrorStatus : ResolveFailure::kNoAddress;
    }
  }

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
  note_lost_name_characters(window, facts);

  // Goes after the four labelled lines, which show empty values when nothing came.
  if (outcome.failure != ResolveFailure::kNone) {
    window.show_resolve_failure(resolve_failure_text(outcome, bound_seconds));
  }
  return result;
}

ResolveResult resolve_share_link(WindowOps& window, const Text& resolver_prefix,
                                 const ResolverLimits& limits) {
  // Turns this thread's loop itself, blocking until the job stops running.
  const std::shared_ptr<TransferLoop> loop = TransferLoop::of_this_thread();
  std::optional<ResolveResult> done;
  const std::unique_ptr<ResolveJob> job = start_resolve(
      *loop, window, resolver_prefix, limits, [&done](ResolveResult r) { done = std::move(r); });
  while (job->running()) loop->wait_and_turn();
  // done stays empty if on_done never ran, which gives empty facts and kNone.
  return done ? std::move(*done) : ResolveResult{};
}

}  // namespace dorvane
