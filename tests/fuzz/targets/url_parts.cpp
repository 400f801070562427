// Host, port and path of an arbitrary URL.
#include "http/url_parts.h"

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read in this order: two flags, an optional label count, then the URL text.
  fuzz::FuzzInput input(data, size);
  const bool main_domain = input.take_bool();
  const bool keep_port = input.take_bool();
  const std::optional<std::int32_t> label_count = input.take_optional_int32();
  const Text url = input.take_text();
  // Host and port are only run on odd input; the path is checked, and any URL, the empty one too,
  // yields at least "/".
  url_host(url, main_domain, keep_port, label_count);
  url_port(url);
  fuzz::require(!url_path(url).empty(), "a path, \"/\" at least");
  return 0;
}
