// The names around a download target: its folder part and final name, the
// control file beside it, and the numbered names tried when the name is taken.
// Names are texts of the program (code page 936). The bytes looked for here
// (separators aside) are ASCII below 0x40, which is never the second byte of a
// double-byte character, so byte searches for them are safe.
#pragma once

#include <string_view>

#include "core/text.h"

namespace dorvane {

// folder + name == the path; the folder keeps its last separator ("\\" or "/",
// or a drive "X:"), and is empty for a bare name.
struct TargetPath {
  Text folder;
  Text name;
};
TargetPath split_target_path(std::string_view path);

// ".NAME.dorvane": hidden beside the target on Linux, plain bytes anywhere.
Text control_file_name(std::string_view name);

// "NAME (n).ext", as desktop browsers name a second download of the same file:
//   "a.txt" -> "a (1).txt"        "a" -> "a (1)"           ".bashrc" -> ".bashrc (1)"
//   "a.tar.gz" -> "a (1).tar.gz"  ".cfg.json" -> ".cfg (1).json"
//   "v1.2 final" -> "v1.2 final (1)"   "a." -> "a. (1)"
// The extension is what follows the last ".", unless that dot starts the name,
// ends it, or is followed by a blank; a compression suffix after ".tar" (gz,
// bz2, xz, zst, lz, lzma, z) keeps the ".tar" with it.
Text numbered_name(std::string_view name, int number);

}  // namespace dorvane
