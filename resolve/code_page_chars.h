// Characters of a code page 936 text as the converter reads them: a byte from 0x81
// to 0xFE followed by a trail byte (0x40 to 0xFE but 0x7F) is one character; every
// other byte, 0x80 ("€") included, is a character of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorvane {

inline bool is_code_page_lead(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// The length of the character at the start of `rest` (not empty): 1 or 2.
inline std::size_t code_page_char_length(std::string_view rest) {
  if (rest.size() < 2 || !is_code_page_lead(rest[0])) return 1;
  const auto trail = static_cast<unsigned char>(rest[1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// The longest start of `text` of at most `max_bytes` that ends between characters.
inline std::string_view cut_between_chars(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + code_page_char_length(text.substr(end));
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace dorvane
