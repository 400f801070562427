// Reading a server's Content-Range value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "download/transfer_range.h"
#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

// The raw bytes are the whole header value; a value the parser refuses passes at once, and only an
// accepted one is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::optional<ContentRange> range = parse_content_range(value);
  if (!range) return 0;
  require(range->has_range || range->has_length, "a range, a length or both");
  // A given range has a first byte that is not negative and not past its last, so a value like
  // "bytes 5-3/9" must be refused.
  if (range->has_range) require(0 <= range->first && range->first <= range->last, "F <= L");
  // With both range and total known, the last byte lies inside the total: "bytes 0-9/10" passes,
  // "bytes 0-9/9" must be refused.
  if (range->has_range && range->has_length) require(range->last < range->length, "L < N");
  return 0;
}
