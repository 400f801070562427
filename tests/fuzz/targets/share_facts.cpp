// Cutting the fields out of a resolver reply, and making its name a file name.
#include "resolve/share_facts.h"

#include <cstddef>
#include <cstdint>

#include "resolve/safe_file_name.h"
#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text reply = to_text(Bytes(data, data + size));
  const ShareFacts facts = read_share_facts(reply);
  require(facts.file_name.size() <= kMaxResolvedNameBytes, "name capped");
  require(facts.download_url.size() <= kMaxAddressBytes, "address capped");
  require(facts.file_size.size() <= kMaxSizeBytes, "size capped");
  require(facts.file_md5.size() <= kMaxMd5Bytes, "MD5 capped");
  safe_file_name(facts.file_name);
  return 0;
}
