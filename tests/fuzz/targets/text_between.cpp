// Cutting a value out of a text by its markers.
#include <cstddef>
#include <cstdint>

#include "core/text.h"
#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  // Read in this order: an optional start, the case flag, then left marker, right marker and text
  // as zero-separated texts.
  const std::optional<std::int32_t> start = input.take_optional_int32();
  const bool ignore_case = input.take_bool();
  const Text left = input.take_text();
  const Text right = input.take_text();
  const Text text = input.take_text();
  const Text value = text_between(text, left, right, start, ignore_case);
  // An empty value always passes; a non-empty one must occur byte for byte somewhere in the text,
  // even when case is ignored.
  fuzz::require(value.empty() || text.find(value) != Text::npos, "the value is part of the text");
  return 0;
}
