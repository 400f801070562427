// The one converter between code page 936 texts and Unicode. A character that
// code page 936 lacks, or malformed Unicode input, becomes "?"; a malformed code
// page 936 sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace dorvane {

std::u16string cp936_to_utf16(std::string_view text);
Text utf16_to_cp936(std::u16string_view text);
std::string cp936_to_utf8(std::string_view text);
Text utf8_to_cp936(std::string_view text);

// How many bytes the code page character at the start of `rest` (not empty) takes,
// as the converter reads it: two for a lead byte 0x81 to 0xFE followed by a trail
// byte 0x40 to 0xFE other than 0x7F, else one (0x80 is the single-byte "€"). Every
// path is split into folder and name by this rule, the one its conversion uses.
std::size_t cp936_char_length(std::string_view rest);

}  // namespace dorvane
