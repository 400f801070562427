// The resolve command: asks the resolver about the share link in 编辑框_地址 and
// reports the file name, size, MD5 and direct download address it answers, or
// why it gave none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/resolve_failure.h"
#include "commands/window_ops.h"
#include "core/text.h"
#include "resolve/share_facts.h"

namespace dorvane {

// The bounds of one exchange with the resolver, whose real replies are under 1 KB.
// The time bound is the only one: it covers connecting, waiting and reading, so a
// resolver that trickles its reply cannot stretch it.
struct ResolverLimits {
  static constexpr std::int32_t kDefaultSeconds = 60;
  std::size_t max_reply_bytes = 256 * 1024;
  std::int32_t total_seconds = kDefaultSeconds;
};

struct FetchedText {
  // kNone, kTooLarge, kTooSlow or another transport failure, with the transport's
  // codes and the reply's status.
  ResolveOutcome outcome;
  Text text;  // the body up to its first zero byte; empty unless the exchange succeeded
};

// A GET of `url` with the default headers, bounded by `limits`.
FetchedText fetch_text(const Text& url, const ResolverLimits& limits = {});

// An ended exchange as the resolve judges it, whichever way it was made: its
// failure (or a body beyond the bound) with the transport's codes and the reply's
// status, and the body text only when it succeeded.
FetchedText judge_fetched(int curl_code, int os_error, std::string_view header_block,
                          std::string_view body, const ResolverLimits& limits);

// The link with line breaks and every other control byte removed: in the request
// they would end its line and start a header of the link's choosing. (No code page
// 936 trail byte is below 0x40, so no character loses a byte.)
Text link_without_controls(const Text& link);

struct ResolveResult {
  ShareFacts facts;  // what the reply gave; every field empty when no reply came
  ResolveOutcome outcome;
};

// `resolver_prefix` + the link of 编辑框_地址 with its control bytes removed (and
// removed in the box too): the address the resolver is asked.
Text resolver_request(WindowOps& window, const Text& resolver_prefix);

// What came back, reported: appends the four labelled lines to 编辑框_解析 and
// puts the name, made safe for use as a file name, into 编辑框_名称. When no
// download address came, for whatever reason, the window's show_resolve_failure
// says why, in one line after the four. `bound_seconds`: the time bound the
// exchange ran under.
ResolveResult report_resolve(WindowOps& window, FetchedText reply, std::int32_t bound_seconds);

// The whole resolve, returning when it is reported: asks the resolver about the
// link of 编辑框_地址 on this thread's transfer loop (start_resolve in
// commands/resolve_job.h, run to its end) and reports it as report_resolve does.
// Shows no message box.
ResolveResult resolve_share_link(WindowOps& window, const Text& resolver_prefix,
                                 const ResolverLimits& limits = {});

}  // namespace dorvane
