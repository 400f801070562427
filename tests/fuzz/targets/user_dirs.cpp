// Reading the download folder out of a user-dirs.dirs text.
#include "core/user_dirs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

namespace {

constexpr std::string_view kHome = "/home/user";

bool has_control_byte(std::string_view s) {
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// No empty, "." or ".." step, and no "/" at the end but for the root itself.
bool is_normalised(std::string_view path) {
  if (path == "/") return true;
  if (path.ends_with('/')) return false;
  std::string_view rest = path.substr(1);
  while (true) {
    const std::size_t end = rest.find('/');
    const std::string_view step = rest.substr(0, end);
    if (step.empty() || step == "." || step == "..") return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> folder = download_dir_in_user_dirs(text, kHome);
  if (!folder) return 0;
  require(folder->starts_with('/'), "an absolute folder");
  require(!has_control_byte(*folder), "no zero or control byte");
  require(is_normalised(*folder), "normalised");
  // A "$HOME" value never leaves the home: only an absolute value may ("/..." or,
  // escaped, "\/...").
  if (text.find("\"/") == std::string_view::npos && text.find("\"\\") == std::string_view::npos) {
    require(*folder == kHome || folder->starts_with(std::string(kHome) + "/"), "inside the home");
  }
  return 0;
}
