// Folding a server's cookies into the caller's.
#include "http/cookie_merge.h"

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three zero-separated texts, the caller's cookies, the server's cookies and a separator; any of
  // them missing reads as empty.
  fuzz::FuzzInput input(data, size);
  Text cookies = input.take_text();
  Text new_cookies = input.take_text();
  const Text separator = input.take_text();
  const Text merged = merge_cookies(cookies, new_cookies);
  // The returned text must equal `cookies` as it stands after the call.
  fuzz::require(merged == cookies, "the result is the merged cookies");
  // Stripping the server's cookies again must change nothing.
  fuzz::require(strip_spaces(new_cookies) == new_cookies, "the server's cookies lose their blanks");
  // These two calls are run only so that odd input reaches them; their results are not checked.
  join_unique(new_cookies, separator);
  pair_name(new_cookies);
  return 0;
}
