// The names around a download target: its folder part and final name, the
// control file beside it, and the numbered names tried when the name is taken.
// Names are texts of the program (code page 936). A path is split by the code
// page's own character rule (core/codepage.h), the one its conversion to the
// system's name uses, so folder and name are the same here as on disk. The other
// bytes looked for here are ASCII below 0x40, never the second byte of a
// double-byte character, so byte searches for them are safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/target_file.h"
#include "core/text.h"

namespace dorvane {

// folder + name == the path; the folder keeps its last separator ("\\" or "/",
// or a drive "X:"), and is empty for a bare name.
struct TargetPath {
  Text folder;
  Text name;
};
TargetPath split_target_path(std::string_view path);

// The longest name the file system takes, in bytes of UTF-8 (NAME_MAX).
inline constexpr std::size_t kMaxNameBytes = 255;

// ".NAME.dorvane": hidden beside the target on Linux, plain bytes anywhere. When
// that would be longer than kMaxNameBytes of UTF-8, the name is cut between
// characters and a hash of the whole name follows it: ".NAME-START~0123456789abcdef.dorvane",
// so every name that fits the file system has a control file, always the same one.
Text control_file_name(std::string_view name);

// True for a name that ends in ".dorvane" (letters in either case): every
// control file's name does, so such a name is never a download's.
bool is_control_file_name(std::string_view name);

// "NAME (n).ext", as desktop browsers name a second download of the same file:
//   "a.txt" -> "a (1).txt"        "a" -> "a (1)"           ".bashrc" -> ".bashrc (1)"
//   "a.tar.gz" -> "a (1).tar.gz"  ".cfg.json" -> ".cfg (1).json"
//   "v1.2 final" -> "v1.2 final (1)"   "a." -> "a. (1)"
// The extension is what follows the last ".", unless that dot starts the name,
// ends it, or is followed by a blank; a compression suffix after ".tar" (gz,
// bz2, xz, zst, lz, lzma, z) keeps the ".tar" with it.
Text numbered_name(std::string_view name, int number);

}  // namespace dorvane
