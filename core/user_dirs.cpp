#include "core/user_dirs.h"

#include <fstream>

namespace dorvane {
namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
constexpr std::string_view kHome = "$HOME";
// The file holds a handful of short lines; anything beyond this is not one.
constexpr std::size_t kMostBytes = 64 * 1024;

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// The value of one line, or nullopt when the line is not a usable XDG_DOWNLOAD_DIR.
std::optional<std::string> value_of(std::string_view line, std::string_view home) {
  line = skip_blanks(line);
  if (!take(line, kKey)) return std::nullopt;
  line = skip_blanks(line);
  if (!take(line, "=")) return std::nullopt;
  line = skip_blanks(line);
  if (!take(line, "\"")) return std::nullopt;
  // Up to the closing quote; a backslash keeps the character after it, as the
  // shell that may source the file reads it.
  std::string raw;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      raw += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      raw += line[i];
    }
  }
  if (!closed) return std::nullopt;
  std::string_view value = raw;
  std::string folder;
  if (take(value, kHome)) {
    if (!value.empty() && value.front() != '/') return std::nullopt;  // "$HOMEX"
    folder = std::string(home) + std::string(value);
  } else if (value.starts_with('/')) {
    folder = value;
  } else {
    return std::nullopt;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::optional<std::string> download_dir_in_user_dirs(std::string_view text, std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto value = value_of(text.substr(0, end), home)) found = std::move(value);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::optional<std::string> download_dir_in_file(const std::string& path, std::string_view home) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(kMostBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return download_dir_in_user_dirs(text, home);
}

}  // namespace dorvane
