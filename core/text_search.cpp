// Searching texts by characters: find_text and find_text_last.
#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "core/text_scan.h"

namespace dorvane {
namespace text_scan {

// fold changes only 'A' to 'Z', so the trail byte of a two-byte character in that range is folded
// as well.
bool equal_folded(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Case-insensitive search tests every boundary in turn. Exact search lets memmem skip ahead. In
// both, checking pos > end before end - pos keeps the subtraction from wrapping.
std::size_t find_on_boundary(std::string_view text, std::string_view pattern, CharWalker& walker,
                             std::size_t end, bool ignore_case) {
  const std::size_t p = pattern.size();
  if (ignore_case) {
    const char first = fold(pattern[0]);
    for (;;) {
      const std::size_t pos = walker.pos();
      if (walker.ended() || pos > end || end - pos < p) return kNone;
      if (fold(text[pos]) == first && equal_folded(text.data() + pos, pattern.data(), p)) {
        return pos;
      }
      if (!walker.step()) return kNone;
    }
  }
  // Jump to candidates with memmem and keep only those on a boundary; the walker
  // never goes back, so the whole search stays linear.
  for (;;) {
    const std::size_t from = walker.pos();
    if (walker.ended() || from > end || end - from < p) return kNone;
    // Searching only end - from bytes keeps every hit ending at or before end.
    const void* hit = memmem(text.data() + from, end - from, pattern.data(), p);
    if (hit == nullptr) return kNone;
    const std::size_t m = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    // reach fails when m falls inside a two-byte character. The walker is then past m, and the
    // search resumes from there. For "\x81A" and "A": hit 1, walker at 2, no room left, kNone.
    if (walker.reach(m)) return m;
  }
}

}  // namespace text_scan

std::int32_t find_text(std::string_view text, std::string_view pattern,
                       std::optional<std::int32_t> start, bool ignore_case) {
  // Start 3 gives offset 2; start 0, a negative start or none gives 0.
  const std::size_t s = text_scan::start_offset(start);
  // A start at or past the end gives -1, even for an empty pattern.
  if (s >= text.size()) return -1;
  if (pattern.empty()) return 1;
  text_scan::CharWalker walker(text, s);
  const std::size_t m =
      text_scan::find_on_boundary(text, pattern, walker, text.size(), ignore_case);
  return m == text_scan::kNone ? -1 : static_cast<std::int32_t>(m + 1);
}

std::int32_t find_text_last(std::string_view text, std::string_view pattern,
                            std::optional<std::int32_t> start, bool ignore_case) {
  // w is how many leading bytes a match must fit in. With length 10, start 5 gives 4, start 1 or
  // lower gives 0, and a start past 11 keeps 10.
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t w = length;
  if (start) {
    if (*start <= 1) {
      w = 0;
    } else if (static_cast<std::int64_t>(*start) - 1 <= length) {
      w = *start - 1;
    }
  }
  if (pattern.empty()) return w > 0 ? 1 : -1;
  // Matches may overlap: after each one the walker moves on by one character.
  const auto end = static_cast<std::size_t>(w);
  text_scan::CharWalker walker(text, 0);
  std::int32_t last = -1;
  for (;;) {
    const std::size_t m = text_scan::find_on_boundary(text, pattern, walker, end, ignore_case);
    if (m == text_scan::kNone) return last;
    last = static_cast<std::int32_t>(m + 1);
    // Stepping one character, not the match length, lets matches overlap. "aaa" and "aa" give 1,
    // then 2.
    if (!walker.step()) return last;
  }
}

}  // namespace dorvane
