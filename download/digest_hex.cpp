/*
 * Turns digest bytes into lower-case hex text, and computes SHA-256 of a byte string with
 * libcrypto's one-shot EVP_Digest, formatted by lower_hex.
 */
#include "download/digest_hex.h"

#include <openssl/evp.h>

namespace dorvane {

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    // High nibble first, so the byte 0xA5 gives "a5".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  return lower_hex({digest, size});
}

}  // namespace dorvane
