// Takes a fuzzer's bytes apart into the arguments of one call: fixed-size numbers
// and flags from the front, then texts separated by zero bytes (a text holds none).
// Whatever is missing reads as zero or empty, so every input is a valid call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t take_byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return byte;
  }

  bool take_bool() { return (take_byte() & 1) != 0; }

  std::int32_t take_int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(take_byte()) << (8 * i);
    return static_cast<std::int32_t>(value);
  }

  // A number, or nothing when the flag before it says it is omitted.
  std::optional<std::int32_t> take_optional_int32() {
    const bool present = take_bool();
    const std::int32_t value = take_int32();
    return present ? std::optional(value) : std::nullopt;
  }

  // The bytes up to the next zero byte (dropped) or the end.
  std::string take_text() {
    const std::size_t end = rest_.find('\0');
    const std::string text(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return text;
  }

 private:
  std::string_view rest_;
};

// Ends the run as a crash, so that the fuzzer keeps the input, when a property fails.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace dorvane::fuzz
