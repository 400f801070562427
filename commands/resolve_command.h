// The resolve command: asks the resolver about the share link in 编辑框_地址 and
// reports the file name, size, MD5 and direct download address it answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "commands/window_ops.h"
#include "core/text.h"
#include "resolve/share_facts.h"

namespace dorvane {

// The bounds of one exchange with the resolver, whose real replies are under 1 KB.
struct ResolverLimits {
  std::size_t max_reply_bytes = 256 * 1024;
  std::int32_t total_seconds = 60;  // the whole exchange, connecting included
};

enum class FetchOutcome {
  kComplete,  // whatever arrived, nothing included (no resolver, an empty reply)
  kTooLarge,  // the reply grew beyond max_reply_bytes
  kTooSlow,   // the reply was not complete within total_seconds
};

struct FetchedText {
  FetchOutcome outcome = FetchOutcome::kComplete;
  Text text;  // the body up to its first zero byte; empty unless complete
};

// A GET of `url` with the default headers, bounded by `limits`.
FetchedText fetch_text(const Text& url, const ResolverLimits& limits = {});

// The link with line breaks and every other control byte removed: in the request
// they would end its line and start a header of the link's choosing. (No code page
// 936 trail byte is below 0x40, so no character loses a byte.)
Text link_without_controls(const Text& link);

// Fetches `resolver_prefix` + the link of 编辑框_地址 (control bytes removed, and
// removed in the box too), appends the four labelled lines to 编辑框_解析 and puts
// the name, made safe for use as a file name, into 编辑框_名称. A reply beyond the
// limits appends one line saying so, changes nothing else and gives nullopt. Shows
// no message whatever the outcome.
std::optional<ShareFacts> resolve_share_link(WindowOps& window, const Text& resolver_prefix,
                                             const ResolverLimits& limits = {});

}  // namespace dorvane
