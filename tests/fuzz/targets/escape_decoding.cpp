// Decoding an escaped file name.
#include "resolve/escape_decoding.h"

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Any bytes, zero bytes included, are taken as the escaped name.
  const Text escaped(reinterpret_cast<const char*>(data), size);
  const Text decoded = decode_escapes(escaped);
  // Whatever the input holds, the decoded text must not contain a zero byte.
  fuzz::require(decoded.find('\0') == Text::npos, "a text holds no zero byte");
  return 0;
}
