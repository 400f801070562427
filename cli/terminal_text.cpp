/*
 * Converts between program text in code page 936 and the terminal's UTF-8. It also replaces
 * control characters, so that text from a server is shown only as printable characters.
 */
#include "cli/terminal_text.h"

#include "core/codepage.h"

namespace dorvane {

std::string printable(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      shown += '?';
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      shown += '?';
      ++i;
    } else {
      shown += utf8[i];
    }
  }
  return shown;
}

std::string terminal_text(std::string_view text) {
  return printable(cp936_to_utf8(text));
}

std::optional<Text> program_text(std::string_view utf8) {
  Text text = utf8_to_cp936(utf8);
  // Round trip: if converting back does not give the same UTF-8, some character had no code page
  // 936 form.
  if (cp936_to_utf8(text) != utf8) return std::nullopt;
  return text;
}

}  // namespace dorvane
