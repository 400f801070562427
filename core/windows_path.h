// The one place where a path of the program's texts becomes the path the
// operating system sees. The program keeps, shows and compares its paths as
// Windows paths in code page 936 ("C:\\Windows\\jedata.dll", "D:\\tessory\\");
// every file, folder and library call maps them here, at the last moment.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// The path as the operating system names it, in UTF-8:
// - a leading drive "X:" (either case) becomes the drive folder of that letter
//   (drive_folder below), which is made on first use so a drive root always exists;
//   without a drive folder the whole result is empty, so the operation fails;
// - every "\\" becomes "/";
// - anything else passes through, so a relative path stays relative to the
//   current directory.
// The text is code page 936; Linux file names are UTF-8, so it is converted too.
std::string to_native_path(std::string_view windows_path);

// The folder of a drive, the letter in either case. Nothing is created.
// D: is the user's download folder (download_folder); every other drive is
// $XDG_DATA_HOME/dorvane/drive_<letter> (default ~/.local/share/dorvane/drive_<letter>),
// the letter in lower case. Empty without a usable home ($HOME absolute, else the
// account's home): there is no shared folder to fall back on.
std::string drive_folder(char letter);

// The user's home folder: $HOME when it is an absolute path, else the home of the
// user's account entry; empty when neither is usable. No shared folder stands in:
// another user could have put anything there.
std::string home_folder();

// Where a Linux user looks for downloads: XDG_DOWNLOAD_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs), else ~/Downloads.
// Empty without a usable home.
std::string download_folder();

// True when `folder` (absolute, as the operating system names it) and every folder
// above it up to the home (or, outside the home, up to $XDG_DATA_HOME) belong to
// the user and are writable by nobody else: what lies there only the user put there.
bool is_private_folder(const std::string& folder);

}  // namespace dorvane
