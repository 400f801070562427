// Texts between the program (code page 936) and the terminal (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace dorvane {

// UTF-8 text with every control character (line breaks included) replaced by
// "?", so that a text from a server can neither move the cursor nor send the
// terminal commands.
std::string printable(std::string_view utf8);

// A program text as the terminal shows it: printable UTF-8.
std::string terminal_text(std::string_view text);

// A UTF-8 argument as a program text; nullopt when code page 936 cannot hold it
// all (a folder or name would silently become another one).
std::optional<Text> program_text(std::string_view utf8);

}  // namespace dorvane
