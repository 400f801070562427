#include "core/native_text.h"

#include "core/codepage.h"

namespace dorvane {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kDigits = kNativeEscapeLength - 1;

std::string utf8_of(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// One well-formed UTF-8 character at the start of `rest`: its code and length;
// length 0 when malformed (overlong, a surrogate, beyond U+10FFFF, cut short).
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Char read_utf8(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (rest.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(rest[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// The code page's bytes for one character, when it has the character.
std::optional<Text> code_page_form(std::string_view utf8_char) {
  Text bytes = utf8_to_cp936(utf8_char);
  if (cp936_to_utf8(bytes) != utf8_char) return std::nullopt;
  return bytes;
}

// Only what an escape may stand for: a character beyond the C1 controls that the
// code page lacks. So no escape names a separator, a dot or a control character.
bool is_escapable(char32_t code) {
  return code >= 0xA0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
         !code_page_form(utf8_of(code));
}

std::string escape_of(char32_t code) {
  std::string out(kNativeEscapeLength, kNativeEscape);
  for (std::size_t i = kDigits; i >= 1; --i, code >>= 4) out[i] = kHexDigits[code & 0xF];
  return out;
}

// The character of an escape at the start of `rest`; 0 when there is none.
char32_t escaped_code(std::string_view rest) {
  if (rest.size() < kNativeEscapeLength || rest[0] != kNativeEscape) return 0;
  char32_t code = 0;
  for (std::size_t i = 1; i <= kDigits; ++i) {
    const char c = rest[i];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'A' && c <= 'F')) return 0;
    code = (code << 4) | static_cast<char32_t>(digit ? c - '0' : c - 'A' + 10);
  }
  return is_escapable(code) ? code : 0;
}

void append_utf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
  } else {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
}

}  // namespace

std::optional<Text> native_to_text(std::string_view utf8) {
  Text text;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Char c = read_utf8(utf8.substr(pos));
    if (c.length == 0 || c.code == 0) return std::nullopt;
    const std::string_view bytes = utf8.substr(pos, c.length);
    pos += c.length;
    if (c.code < 0x80) {
      text += bytes;
    } else if (std::optional<Text> own = code_page_form(bytes)) {
      text += *own;
    } else if (is_escapable(c.code)) {
      text += escape_of(c.code);
    } else {
      return std::nullopt;  // a C1 control character
    }
  }
  return text;
}

std::string text_to_native(std::string_view text) {
  std::string out;
  std::size_t run = 0;  // start of the code page characters not yet converted
  for (std::size_t pos = 0; pos < text.size();) {
    if (const char32_t code = escaped_code(text.substr(pos))) {
      out += cp936_to_utf8(text.substr(run, pos - run));
      out += utf8_of(code);
      pos += kNativeEscapeLength;
      run = pos;
    } else {
      pos += cp936_char_length(text.substr(pos));
    }
  }
  out += cp936_to_utf8(text.substr(run));
  return out;
}

Text utf16_to_text_native(std::u16string_view utf16) {
  std::string utf8;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = U'?';
    }
    // No text holds a zero; a C1 control has no escape and the code page lacks it.
    if (code == 0) continue;
    utf8 += code >= 0x80 && code < 0xA0 ? std::string("?") : utf8_of(code);
  }
  return native_to_text(utf8).value_or(Text());
}

std::u16string text_to_utf16_native(std::string_view text) {
  const std::string utf8 = text_to_native(text);
  std::u16string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Char c = read_utf8(utf8.substr(pos));
    append_utf16(out, c.length == 0 ? U'\uFFFD' : c.code);
    pos += c.length == 0 ? 1 : c.length;
  }
  return out;
}

std::size_t text_char_length(std::string_view rest) {
  return escaped_code(rest) != 0 ? kNativeEscapeLength : cp936_char_length(rest);
}

}  // namespace dorvane
