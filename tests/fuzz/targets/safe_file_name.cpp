// Making any text one plain file name, judged as the file system sees it.
#include "resolve/safe_file_name.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/codepage.h"
#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

namespace {

// The two blanks a name must neither start nor end with: an ASCII space and the three-byte
// ideographic space.
bool is_blank_start(const std::string& s) {
  return s.starts_with(' ') || s.starts_with("\xE3\x80\x80");  // U+3000
}
bool is_blank_end(const std::string& s) {
  return s.ends_with(' ') || s.ends_with("\xE3\x80\x80");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text name(reinterpret_cast<const char*>(data), size);
  const Text safe = safe_file_name(name);
  require(safe.empty() == name.empty(), "empty only for the empty name");
  // The checks run on the UTF-8 form, since the length cap and the forbidden bytes apply to what
  // the file system stores.
  const std::string utf8 = cp936_to_utf8(safe);
  // The cap counts UTF-8 bytes, not Text bytes: a two-byte CP936 character can take three bytes in
  // UTF-8.
  require(utf8.size() <= kMaxFileNameBytes, "fits the file system");
  require(utf8.find_first_of("/\\:") == std::string::npos, "no separator");
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Every byte of a multibyte UTF-8 character is 0x80 or above, so only single-byte controls and
    // DEL fail this test.
    require(byte >= 0x20 && byte != 0x7F, "no control character");
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      require(static_cast<unsigned char>(utf8[i + 1]) > 0x9F, "no C1 control character");
    }
  }
  require(utf8 != "." && utf8 != "..", "no folder of its own");
  require(safe.empty() || (!is_blank_start(utf8) && !is_blank_end(utf8)), "no blank at an end");
  // Running the result through again must give it back unchanged.
  require(safe_file_name(safe) == safe, "a safe name stays as it is");
  return 0;
}
