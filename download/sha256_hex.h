// SHA-256 of a few bytes, as 64 lower-case hex digits: the fingerprint of the
// bytes a control file vouches for, and of a name too long to carry whole.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// "" when libcrypto cannot compute it (out of memory).
std::string sha256_hex(std::string_view bytes);

}  // namespace dorvane
