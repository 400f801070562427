// The user's download folder as xdg-user-dirs records it: the line
// XDG_DOWNLOAD_DIR="$HOME/Downloads" of ~/.config/user-dirs.dirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// The folder that XDG_DOWNLOAD_DIR names in the text of a user-dirs.dirs file,
// read as the file's users read it: a double-quoted value that is "$HOME", or
// starts with "$HOME/" or "/", shell escapes undone; the last such line wins;
// a trailing "/" goes. nullopt when no line gives a usable value.
std::optional<std::string> download_dir_in_user_dirs(std::string_view text, std::string_view home);

// The same, read from the file at `path`; nullopt when it cannot be read.
std::optional<std::string> download_dir_in_file(const std::string& path, std::string_view home);

}  // namespace dorvane
