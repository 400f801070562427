#include "core/windows_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "core/codepage.h"
#include "core/user_dirs.h"

namespace dorvane {
namespace {

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lower_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An absolute path without its trailing slashes ("/" stays "/"); empty when the
// path is not absolute.
std::string absolute_folder(const char* path) {
  if (path == nullptr || path[0] != '/') return {};
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// $XDG_DATA_HOME when it is set to an absolute path, as the XDG rules ask; else
// ~/.local/share. Empty without a usable home.
std::string data_home() {
  if (std::string xdg = absolute_folder(std::getenv("XDG_DATA_HOME")); !xdg.empty()) return xdg;
  const std::string home = home_folder();
  return home.empty() ? home : home + "/.local/share";
}

bool is_inside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return path.starts_with('/');
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// The folder that holds `path` ("/" for one at the top).
std::string parent_folder(const std::string& path) {
  return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

// A folder of the user's alone: owned by the user and not writable by group or others.
bool is_own_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config.
std::string config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  return home_folder() + "/.config";
}

// Makes the folder and any missing parents, private to the user as XDG asks.
void make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

// The drive folders made so far, so the downloader's open per chunk costs no
// extra system calls. Keyed by the full folder, since the environment may change.
void ensure_drive_folder(char letter, const std::string& folder) {
  static std::mutex mutex;
  static std::array<std::string, 26> made;
  std::lock_guard lock(mutex);
  std::string& known = made[letter - 'a'];
  if (known == folder) return;
  make_folders(folder);
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) known = folder;
}

}  // namespace

std::string home_folder() {
  if (std::string home = absolute_folder(std::getenv("HOME")); !home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return absolute_folder(found->pw_dir);
  }
  return {};
}

std::string download_folder() {
  const std::string home = home_folder();
  if (home.empty()) return {};  // no home, no download folder: never a shared one
  return download_dir_in_file(config_home() + "/user-dirs.dirs", home)
      .value_or(home + "/Downloads");
}

std::string drive_folder(char letter) {
  if (lower_letter(letter) == 'd') return download_folder();
  const std::string data = data_home();
  if (data.empty()) return {};
  return data + "/dorvane/drive_" + lower_letter(letter);
}

bool is_private_folder(const std::string& folder) {
  // The walk ends at the home when the folder lies in it, else at the data home.
  std::string top = home_folder();
  if (!is_inside(folder, top)) top = data_home();
  if (!is_inside(folder, top)) return false;
  for (std::string path = folder;; path = parent_folder(path)) {
    if (!is_own_folder(path)) return false;
    if (path == top) return true;
    if (path == "/") return false;
  }
}

std::string to_native_path(std::string_view windows_path) {
  std::string native;
  if (windows_path.size() >= 2 && windows_path[1] == ':' && is_drive_letter(windows_path[0])) {
    const char letter = lower_letter(windows_path[0]);
    native = drive_folder(letter);
    if (native.empty()) return {};  // no drive without a home: the operation fails
    ensure_drive_folder(letter, native);
    windows_path.remove_prefix(2);
    // "C:name" is relative to the drive's root here: there is no per-drive current folder.
    if (!windows_path.empty() && windows_path[0] != '\\' && windows_path[0] != '/') native += '/';
  }
  // Converted before the separators are replaced: a code page 936 character may
  // have "\\" as its second byte, while in UTF-8 that byte is always a separator.
  std::string rest = cp936_to_utf8(windows_path);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return native + rest;
}

}  // namespace dorvane
