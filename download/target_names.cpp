/*
 * Splits a target path into folder and name by walking code-page characters, builds the hidden
 * control-file name beside a target, and builds the numbered names tried when a name is taken. The
 * control-file name is shortened between characters, with a hash of the whole name appended, when
 * its UTF-8 form would pass kMaxNameBytes. numbered_name puts " (n)" where extension_start finds
 * the extension.
 */
#include "download/target_names.h"

#include <string>

#include "core/codepage.h"
#include "download/sha256_hex.h"

namespace dorvane {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A–Z move, by 32 to lower case; every other byte, including those of double-byte
    // characters, is compared as it is.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool is_tar_compression(std::string_view suffix) {
  for (const std::string_view known : {"gz", "bz2", "xz", "zst", "lz", "lzma", "z"}) {
    if (equal_ignoring_case(suffix, known)) return true;
  }
  return false;
}

// Where the extension starts in `name` (at its dot), or name.size() for none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Example "a.tar.gz": the last dot is at 5 and "gz" is a known suffix, and "a.tar" (5 bytes,
  // over 4) ends in ".tar", so the extension starts at 1. For ".tar.gz" the part before is only 4
  // bytes, so the extension starts at 4.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
      name.find(' ', dot) != std::string_view::npos) {
    return name.size();
  }
  const std::string_view before = name.substr(0, dot);
  if (is_tar_compression(name.substr(dot + 1)) && before.size() > 4 &&
      equal_ignoring_case(before.substr(before.size() - 4), ".tar")) {
    return dot - 4;
  }
  return dot;
}

}  // namespace

TargetPath split_target_path(std::string_view path) {
  // A double-byte character's second byte may be 0x5C ("\\"), while 0x80 ("€")
  // stands alone: walk characters as the conversion to a system name does.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = cp936_char_length(path.substr(i));
    // Only a one-byte character can be a separator, so a trailing byte of 0x5C inside a
    // double-byte character never cuts the path.
    if (length == 1 && is_separator(path[i])) cut = i + 1;
    i += length;
  }
  // With no separator, a leading drive such as "C:x" still splits into folder "C:" and name "x".
  if (cut == 0 && path.size() >= 2 && path[1] == ':' && is_letter(path[0])) cut = 2;
  return {Text(path.substr(0, cut)), Text(path.substr(cut))};
}

Text control_file_name(std::string_view name) {
  Text whole = "." + Text(name) + Text(kControlSuffix);
  if (cp936_to_utf8(whole).size() <= kMaxNameBytes) return whole;
  constexpr std::size_t kHashDigits = 16;
  // The budget leaves room for the leading "." and the "~" (2 bytes), the 16 hash digits and the
  // suffix. It is counted in UTF-8 bytes, as the limit is.
  const std::size_t budget = kMaxNameBytes - 2 - kHashDigits - kControlSuffix.size();
  std::size_t cut = 0;
  for (std::size_t used = 0; cut < name.size();) {
    const std::size_t length = cp936_char_length(name.substr(cut));
    used += cp936_to_utf8(name.substr(cut, length)).size();
    // Stopping before the character that would overflow keeps the cut between whole characters.
    if (used > budget) break;
    cut += length;
  }
  // The hash is of the whole name, so two long names with the same start still get different
  // control files.
  return "." + Text(name.substr(0, cut)) + "~" + sha256_hex(name).substr(0, kHashDigits) +
         Text(kControlSuffix);
}

bool is_control_file_name(std::string_view name) {
  return name.size() >= kControlSuffix.size() &&
         equal_ignoring_case(name.substr(name.size() - kControlSuffix.size()), kControlSuffix);
}

Text numbered_name(std::string_view name, int number) {
  const std::size_t extension = extension_start(name);
  // Example: "a.txt" with number 2 has its extension at 1, giving "a (2).txt".
  return Text(name.substr(0, extension)) + " (" + std::to_string(number) + ")" +
         Text(name.substr(extension));
}

}  // namespace dorvane
