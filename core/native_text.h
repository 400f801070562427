// Names from the user's own system inside the program's texts. A folder or file
// name the user chose (an argument, a folder chooser, the folder and name boxes)
// may hold characters code page 936 lacks ("Straße", "😀"); such a character is
// kept in the text as a native escape, so the name reaches the file system as the
// user wrote it and is shown so, and the program's texts stay code page 936:
//
//   0xFF followed by the character's code point as six upper-case hex digits
//   ("ß" is "\xFF" "0000DF", "😀" is "\xFF" "01F600").
//
// 0xFF starts no character of code page 936 and is no trail byte, and the digits
// are ASCII, so a text holding escapes still splits at its separators and dots by
// the code page's character rule. Only a character the code page lacks is written
// so, every other one as its code page bytes: a name has exactly one text form,
// and texts compare as the names do. Anything else after 0xFF (fewer digits, a
// character the code page has, a surrogate, a control character) is no escape and
// reads as the converter reads 0xFF: U+FFFD.
//
// Texts from servers never hold escapes: the converters of core/codepage.h write
// "?" for what the code page lacks and never write 0xFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace dorvane {

inline constexpr char kNativeEscape = '\xFF';
inline constexpr std::size_t kNativeEscapeLength = 7;  // 0xFF and six hex digits

// The text form of a UTF-8 name: code page 936 where it can, escapes elsewhere.
// nullopt for malformed UTF-8 or a zero byte, which no file name holds.
std::optional<Text> native_to_text(std::string_view utf8);

// The UTF-8 name a text stands for: escapes become their characters, the rest is
// converted as cp936_to_utf8 converts it.
std::string text_to_native(std::string_view text);

// The same between the program's texts and UTF-16 (Qt's strings). From UTF-16,
// an unpaired surrogate becomes "?" as utf16_to_cp936 makes it.
Text utf16_to_text_native(std::u16string_view utf16);
std::u16string text_to_utf16_native(std::string_view text);

// How many bytes the character at the start of `rest` (not empty) takes: an
// escape's seven, else as cp936_char_length.
std::size_t text_char_length(std::string_view rest);

}  // namespace dorvane
