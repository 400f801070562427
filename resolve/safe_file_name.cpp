#include "resolve/safe_file_name.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/target_file.h"

namespace dorvane {
namespace {

// An extension longer than this is taken as part of the name when shortening.
constexpr std::size_t kMaxExtensionBytes = 32;

bool is_replaced(char32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  return control || c == U'/' || c == U'\\' || c == U':';
}

// Unicode's white space that is not a control character.
bool is_blank(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One character and its UTF-8 bytes.
struct Char {
  char32_t code;
  std::string_view bytes;
};

// The characters of well-formed UTF-8, as the converter produces it.
std::vector<Char> characters(std::string_view utf8) {
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view bytes = utf8.substr(pos, length);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    chars.push_back({code, bytes});
    pos += length;
  }
  return chars;
}

// Drops blanks from the end of the first `count` characters; returns the new count.
std::size_t without_trailing_blanks(const std::vector<Char>& chars, std::size_t count) {
  while (count > 0 && is_blank(chars[count - 1].code)) --count;
  return count;
}

std::string join(const std::vector<Char>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out += chars[i].bytes;
  return out;
}

// The name cut to kMaxFileNameBytes between characters; an extension that fits is kept.
std::string shortened(const std::vector<Char>& chars) {
  std::size_t dot = chars.size();
  for (std::size_t i = chars.size(); i-- > 1;) {
    if (chars[i].code == U'.') {
      dot = i;
      break;
    }
  }
  std::string extension = join(chars, dot, chars.size());
  if (extension.size() > kMaxExtensionBytes) {
    dot = chars.size();
    extension.clear();
  }
  const std::size_t budget = kMaxFileNameBytes - extension.size();
  std::size_t stem = 0;
  for (std::size_t used = 0; stem < dot && used + chars[stem].bytes.size() <= budget; ++stem) {
    used += chars[stem].bytes.size();
  }
  return join(chars, 0, without_trailing_blanks(chars, stem)) + extension;
}

// The control files of partial downloads end so; no downloaded name may.
bool ends_with_control_suffix(std::string_view name) {
  if (name.size() < kControlSuffix.size()) return false;
  const std::string_view end = name.substr(name.size() - kControlSuffix.size());
  return std::equal(end.begin(), end.end(), kControlSuffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
  });
}

}  // namespace

Text safe_file_name(const Text& name) {
  if (name.empty()) return {};
  const std::string utf8 = cp936_to_utf8(name);
  std::vector<Char> chars = characters(utf8);
  static constexpr std::string_view kUnderscore = "_";
  for (Char& c : chars) {
    if (is_replaced(c.code)) c = {U'_', kUnderscore};
  }
  const auto first =
      std::find_if(chars.begin(), chars.end(), [](Char c) { return !is_blank(c.code); });
  chars.erase(chars.begin(), first);
  chars.resize(without_trailing_blanks(chars, chars.size()));
  // No hidden name ("." and ".." among them).
  for (Char& c : chars) {
    if (c.code != U'.') break;
    c = {U'_', kUnderscore};
  }

  std::string safe = join(chars, 0, chars.size());
  if (safe.size() > kMaxFileNameBytes) safe = shortened(chars);
  if (safe.empty()) safe.push_back('_');
  if (ends_with_control_suffix(safe)) safe[safe.size() - kControlSuffix.size()] = '_';
  return utf8_to_cp936(safe);
}

}  // namespace dorvane
