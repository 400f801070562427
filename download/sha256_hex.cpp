/*
 * Computes SHA-256 of a byte string in one EVP_Digest call and spells it as lower-case hex, high
 * nibble of each byte first; "" on failure.
 */
#include "download/sha256_hex.h"

#include <openssl/evp.h>

namespace dorvane {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace dorvane
