/*
 * Keeps an MD5 state in an owned EVP context that drops to null on any libcrypto failure, so a
 * failed digest quietly yields "". Copies duplicate the context, which lets hex() finish a copy
 * while updates go on. hash_file_prefix reads a file in fixed blocks at explicit offsets and feeds
 * each block to its FileHash's digest.
 */
#include "download/md5_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/files.h"
#include "download/digest_hex.h"

namespace dorvane {
namespace {

// Large enough that the per-block cost vanishes, small enough that a stop
// request is seen within a few milliseconds.
constexpr std::size_t kHashBlock = 1 << 20;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void Md5Digest::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) {
  // A context that cannot be set to MD5 is dropped, so usable() is false rather than a context
  // being left uninitialised.
  if (context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) context_.reset();
}

Md5Digest::Md5Digest(const Md5Digest& other) {
  *this = other;
}

Md5Digest& Md5Digest::operator=(const Md5Digest& other) {
  if (this == &other) return *this;
  context_.reset();
  // A source that is not usable gives a copy that is not usable either.
  if (!other.context_) return *this;
  context_.reset(EVP_MD_CTX_new());
  if (context_ && EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1) context_.reset();
  return *this;
}

Md5Digest::Md5Digest(Md5Digest&&) noexcept = default;
Md5Digest& Md5Digest::operator=(Md5Digest&&) noexcept = default;
Md5Digest::~Md5Digest() = default;

bool Md5Digest::usable() const {
  return context_ != nullptr;
}

void Md5Digest::update(std::span<const std::uint8_t> bytes) {
  // After a failed update the state no longer covers every byte given, so it is dropped and hex()
  // returns "".
  if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
    context_.reset();
  }
}

std::string Md5Digest::hex() const {
  // Finishing consumes a context, so a copy is finished and this one goes on.
  const Md5Digest copy(*this);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy.context_ || EVP_DigestFinal_ex(copy.context_.get(), digest, &size) != 1) return "";
  return lower_hex({digest, size});
}

bool is_usable_md5(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool same_md5(std::string_view a, std::string_view b) {
  // Both must be usable, so two empty or malformed texts never count as the same.
  if (!is_usable_md5(a) || !is_usable_md5(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

FileHash hash_file_prefix(std::int32_t file, std::int64_t length, const HashProgress& progress) {
  FileHash result;
  std::vector<std::uint8_t> block(kHashBlock);
  std::int64_t done = 0;
  // A length of 0 or less skips the loop and ends kDone with the digest of no bytes. For 2.5 MiB
  // the reads are 1 MiB, 1 MiB and 0.5 MiB, with progress called at each running total.
  while (done < length) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(block.size())));
    const std::int64_t count = read_bytes_at(file, done, std::span(block.data(), wanted));
    if (count < 0) {
      // status keeps its default, kReadFailed.
      result.error = errno;
      return result;
    }
    if (count == 0) {
      result.status = HashStatus::kShort;
      return result;
    }
    result.state.update(std::span(block.data(), static_cast<std::size_t>(count)));
    done += count;
    if (progress && !progress(done, length)) {
      result.status = HashStatus::kStopped;
      return result;
    }
  }
  result.status = HashStatus::kDone;
  result.digest = result.state.hex();
  return result;
}

}  // namespace dorvane
