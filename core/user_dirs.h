// The user's download folder as xdg-user-dirs records it: the line
// XDG_DOWNLOAD_DIR="$HOME/Downloads" of ~/.config/user-dirs.dirs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// The most bytes a user-dirs.dirs file may hold; a longer file is no such file.
inline constexpr std::size_t kUserDirsMostBytes = 64 * 1024;

// The folder that XDG_DOWNLOAD_DIR names in the text of a user-dirs.dirs file,
// read as the file's users read it: a double-quoted value that is "$HOME", or
// starts with "$HOME/" or "/", shell escapes undone; the last assignment wins.
// The folder comes back normalised ("." and ".." steps and doubled or trailing
// "/" gone). nullopt when the last assignment is unusable: malformed, holding a
// zero or other control byte, or leaving the home by ".." steps after "$HOME".
std::optional<std::string> download_dir_in_user_dirs(std::string_view text, std::string_view home);

// The same, read from the file at `path` (a link to one is followed); nullopt
// when it is missing, unreadable, not a regular file (a FIFO is never waited
// on) or longer than kUserDirsMostBytes.
std::optional<std::string> download_dir_in_file(const std::string& path, std::string_view home);

}  // namespace dorvane
