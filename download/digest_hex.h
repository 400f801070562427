// Digests as lower-case hex digits: the MD5 a resolver names, and SHA-256, the
// fingerprint of the bytes a control file vouches for and of a name too long to
// carry whole.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dorvane {

std::string lower_hex(std::span<const unsigned char> bytes);

// "" when libcrypto cannot compute it (out of memory).
std::string sha256_hex(std::string_view bytes);

}  // namespace dorvane
