// MD5 through OpenSSL libcrypto's EVP interface.
#include "tests/support/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace dorvane::testing {
namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Context new_md5() {
  Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A missing context or a failed init yields an empty Context, and each caller then returns an
  // empty string.
  if (context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) context.reset();
  return context;
}

std::string finish(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // MD5 gives 16 bytes, so 32 hex digits; a failed final step gives an empty string.
  if (EVP_DigestFinal_ex(context, digest, &size) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char digits[3];
    // Three bytes: two digits and the terminating NUL.
    std::snprintf(digits, sizeof digits, "%02x", digest[i]);
    hex += digits;
  }
  return hex;
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
  const Context context = new_md5();
  // Empty input is still hashed, as the digest of no bytes.
  if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return {};
  return finish(context.get());
}

std::string md5_file(const std::string& path) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                                &std::fclose);
  const Context context = new_md5();
  if (!file || !context) return {};
  char block[1 << 16];
  // fread returns 0 at end of file and on error alike; ferror below tells them apart, and an empty
  // file is hashed as no bytes.
  while (const std::size_t count = std::fread(block, 1, sizeof block, file.get())) {
    if (EVP_DigestUpdate(context.get(), block, count) != 1) return {};
  }
  if (std::ferror(file.get())) return {};
  return finish(context.get());
}

}  // namespace dorvane::testing
