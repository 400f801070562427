#include "core/user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace dorvane {
namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
constexpr std::string_view kHome = "$HOME";

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// A zero byte would end the path early at the file-system boundary, and a
// line break or other control byte would show the user another folder than
// the one used.
bool has_control_byte(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// `path` (starting with "/") with its steps resolved: "." and empty steps go,
// ".." takes back the step before it. A ".." above the start stays at the root
// when `at_root`, else gives nullopt. "/" for no step at all.
std::optional<std::string> normalised_steps(std::string_view path, bool at_root) {
  std::vector<std::string_view> steps;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view step = path.substr(0, end);
    if (step == "..") {
      if (!steps.empty()) {
        steps.pop_back();
      } else if (!at_root) {
        return std::nullopt;
      }
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  std::string out;
  for (std::string_view step : steps) out.append("/").append(step);
  return out.empty() ? "/" : out;
}

// The folder a value names, or nullopt when it is no usable folder.
std::optional<std::string> folder_of(std::string_view value, std::string_view home) {
  if (has_control_byte(value)) return std::nullopt;
  if (take(value, kHome)) {
    if (!value.empty() && value.front() != '/') return std::nullopt;  // "$HOMEX"
    // Inside the home: a ".." that climbs out of it is refused.
    const std::optional<std::string> inside = normalised_steps(value, false);
    if (!inside) return std::nullopt;
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") return *inside;
    return *inside == "/" ? folder : folder + *inside;
  }
  if (!value.starts_with('/')) return std::nullopt;
  // An absolute folder is the user's own choice.
  return normalised_steps(value, true);
}

// After the key and "=": the value between double quotes, a backslash keeping
// the character after it, as the shell that may source the file reads it.
std::optional<std::string> quoted_value(std::string_view rest) {
  rest = skip_blanks(rest);
  if (!take(rest, "\"")) return std::nullopt;
  std::string raw;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      raw += rest[++i];
    } else if (rest[i] == '"') {
      return raw;
    } else {
      raw += rest[i];
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<std::string> download_dir_in_user_dirs(std::string_view text, std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = skip_blanks(text.substr(0, end));
    if (take(line, kKey)) {
      line = skip_blanks(line);
      if (take(line, "=")) {
        // Every assignment replaces the one before, a bad one included.
        const std::optional<std::string> value = quoted_value(line);
        found = value ? folder_of(*value, home) : std::nullopt;
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::optional<std::string> download_dir_in_file(const std::string& path, std::string_view home) {
  // Non-blocking, so that opening a FIFO never waits for a writer; its type is
  // then judged on the open file itself.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string text;
  bool whole = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kUserDirsMostBytes) {
    // One byte beyond the bound tells a file that grew since it was measured.
    text.resize(kUserDirsMostBytes + 1);
    std::size_t length = 0;
    for (;;) {
      const ssize_t n = read(fd, text.data() + length, text.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      length += static_cast<std::size_t>(n);
      if (n == 0 || length == text.size()) {
        whole = n == 0;
        break;
      }
    }
    text.resize(length);
  }
  close(fd);
  if (!whole || text.size() > kUserDirsMostBytes) return std::nullopt;
  return download_dir_in_user_dirs(text, home);
}

}  // namespace dorvane
