/*
 * Converts between the program's UTF-16 strings and wire bytes: UTF-16 to UTF-8, reply-head bytes
 * back to text, and request addresses to percent-encoded UTF-8. decode_wire_text uses the strict
 * decode_utf8 to decide between UTF-8 and its Latin-1 fallback, and encode_request_url builds on
 * utf16_to_utf8.
 */
#include "http/wire_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace dorvane {
namespace {

// Picks 1 to 4 bytes by code point range; U+00E9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// nullopt when the bytes are not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u16string> decode_utf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    int extra = 0;
    char32_t c = 0;
    // `least` is the smallest value each length may encode, so the overlong C0 80 decodes to 0,
    // below 0x80, and is rejected.
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // The lead at `i` needs `extra` more bytes, and the last of these sits at i + extra, which
    // must be inside the input.
    if (i + extra >= bytes.size()) return std::nullopt;  // cut off at the end
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    append_utf16(out, c);
    i += extra + 1;
  }
  return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  // With pure ASCII each code unit is the byte itself, so no encoding pass is needed.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());  // the usual case: plain ASCII
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate of either half is written as U+FFFD, the bytes EF BF BD.
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string decode_wire_text(std::string_view bytes) {
  if (std::optional<std::u16string> text = decode_utf8(bytes)) return *std::move(text);
  // Each byte is widened as unsigned, so a lone 0xE9, invalid as UTF-8, becomes U+00E9.
  return std::u16string(reinterpret_cast<const unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
}

std::string encode_request_url(std::u16string_view url) {
  const std::string utf8 = utf16_to_utf8(url);
  // Only bytes at or below 0x20 are trimmed at the ends; UTF-8 bytes of non-ASCII characters are
  // all 0x80 or above and stay.
  const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  std::size_t last = utf8.size();
  while (first < last && outer(utf8[first])) ++first;
  while (last > first && outer(utf8[last - 1])) --last;

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Tabs and line ends inside are dropped, while any other inner space or control is encoded, so
    // "a b" becomes "a%20b".
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // '%' is not in this set, so an existing %XX passes unchanged; "é", as UTF-8 bytes C3 A9,
    // becomes "%C3%A9".
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace dorvane
