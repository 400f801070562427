// The facts a resolver reply gives about a shared file, cut out by their markers.
#pragma once

#include <cstddef>

#include "core/text.h"

namespace dorvane {

struct ShareFacts {
  Text resolver_reply;  // the whole reply body
  Text file_name;       // decoded, as the resolver sent it (not yet made safe)
  Text file_size;       // verbatim
  Text download_url;    // verbatim
  Text file_md5;        // verbatim
  // The name held characters code page 936 lacks; each is a "?" in file_name.
  bool name_lost_characters = false;
};

// The most bytes of each field that are kept; a real reply's fields are far
// shorter. A longer field is cut between characters.
inline constexpr std::size_t kMaxResolvedNameBytes = 1024;  // after decoding
inline constexpr std::size_t kMaxAddressBytes = 8 * 1024;
inline constexpr std::size_t kMaxSizeBytes = 64;
inline constexpr std::size_t kMaxMd5Bytes = 64;

// The four fields cut out of a resolver reply by their markers (a missing field
// is empty); only the name is decoded.
ShareFacts read_share_facts(const Text& reply);

}  // namespace dorvane
