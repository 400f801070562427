// Small text helpers the tests share: random payloads, the lines of an output,
// UTF-8 literals as plain strings, and the program's escape of a character
// beyond code page 936.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/native_text.h"
#include "core/text.h"

namespace dorvane::testing {

// `size` bytes of noise, the same for the same seed.
inline std::string payload_of(std::size_t size, unsigned seed = 13) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The lines of a text, without their line breaks.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A u8"" literal as the bytes it holds, whatever the execution character set.
inline std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

// A native escape: 0xFF and the code point in six hex digits.
inline Text esc(const char* hex) {
  return Text(1, kNativeEscape) + hex;
}

}  // namespace dorvane::testing
