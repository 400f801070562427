// The text, byte and list operations with arbitrary texts, positions and counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/text.h"
#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

// A match found at `position` (1-based) really is the pattern there.
void check_match(const Text& text, const Text& pattern, std::int32_t position, bool folded) {
  // -1 means not found; a found position may be one past the last character, text_length + 1.
  require(position == -1 || (position >= 1 && position <= text_length(text) + 1),
          "a position inside the text or -1");
  // With `folded` set the bytes at the position need not equal the pattern, so only unfolded,
  // non-empty matches are compared; the position is used as a byte offset.
  if (position < 1 || pattern.empty() || folded) return;
  require(text.compare(static_cast<std::size_t>(position) - 1, pattern.size(), pattern) == 0,
          "the pattern at the position found");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read in this order: start, count, flag, then text, pattern and replacement.
  fuzz::FuzzInput input(data, size);
  const std::optional<std::int32_t> start = input.take_optional_int32();
  const std::optional<std::int32_t> count = input.take_optional_int32();
  const bool flag = input.take_bool();
  const Text text = input.take_text();
  const Text pattern = input.take_text();
  const Text replacement = input.take_text();

  const std::int32_t found = find_text(text, pattern, start, flag);
  check_match(text, pattern, found, flag);
  // A start of 1 or less, 0 and negatives included, must act as no start at all, for finding and
  // replacing alike.
  if (start && *start <= 1) {
    require(found == find_text(text, pattern, std::nullopt, flag), "a start before 1 is 1");
    require(replace_text(text, pattern, replacement, start, count, flag) ==
                replace_text(text, pattern, replacement, std::nullopt, count, flag),
            "a start before 1 is 1");
  }
  check_match(text, pattern, find_text_last(text, pattern, start, flag), flag);
  const Text replaced = replace_text(text, pattern, replacement, start, count, flag);
  // With an empty pattern, or a count of zero or less, the text must come back unchanged.
  if (pattern.empty() || (count && *count <= 0)) require(replaced == text, "nothing to replace");
  const TextList pieces = split_text(text, pattern, count);
  // A count caps the pieces, and a negative one counts as zero: count 2 on "a,b,c" split by ","
  // gives at most 2, count -3 gives none.
  require(!count || list_count(pieces) <= std::max(*count, 0), "at most max_pieces pieces");
  require(text_length(trim_text(text)) <= text_length(text), "trimming never grows");
  require(text_length(strip_spaces(text)) <= text_length(text), "stripping never grows");
  require(text_length(to_lower(text)) == text_length(text), "folding keeps the length");
  // The calls from here on are only run on odd input; their results are not checked.
  to_half_width(text);
  to_number(text);
  to_int(text);
  text_between(text, pattern, replacement, start, flag);
  // The start doubles as a length for left, right and mid, so negative and huge values reach them
  // too; an absent one reads as 0.
  const std::int32_t n = start.value_or(0);
  text_left(text, n);
  text_right(text, n);
  text_mid(text, n, count.value_or(0));
  truncate_to_int(to_number(text));
  to_text(to_number(text));

  // The byte operations repeat the check on the bytes of the same texts: an empty search leaves
  // them unchanged.
  const Bytes bytes = text_to_bytes(text);
  const Bytes find = text_to_bytes(pattern);
  const Bytes swapped = replace_bytes(bytes, find, text_to_bytes(replacement), start, count);
  if (find.empty()) require(swapped == bytes, "nothing to replace");
  bytes_left(bytes, n);
  to_text(swapped);
  return 0;
}
