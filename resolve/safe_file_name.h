// Turning an untrusted file name into one plain name inside the chosen folder.
#pragma once

#include <cstddef>

#include "core/text.h"

namespace dorvane {

// The longest file name the file system takes, in bytes of UTF-8.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `name` made one plain file name. It is judged on its characters as the file system
// will see them, after conversion to UTF-8 (so 0x80 is the one character "€", and
// the GBK trail byte 0x5C of '誠' is no backslash):
// - "/", "\", ":" and control characters become "_";
// - blanks at either end are removed;
// - leading dots become "_", as browsers do, so no name is hidden (".bash_profile"
//   becomes "_bash_profile", ".." becomes "__"), and so does a name of blanks alone ("_");
// - a name that ends in ".dorvane" (either case), the mark of the downloader's
//   control files, has that dot made "_" ("a.dorvane" becomes "a_dorvane");
// - a name longer than kMaxFileNameBytes of UTF-8 is shortened between characters,
//   keeping its extension.
// The result is code page 936 again; a byte sequence that is no code page 936
// character comes back as "?". The empty name stays empty.
Text safe_file_name(const Text& name);

}  // namespace dorvane
