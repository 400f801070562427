// MD5 over OpenSSL libcrypto's EVP interface: an incremental digest of the bytes
// a transfer appends, the checks on an MD5 text from the resolver, and the hash
// of a file's first bytes with progress.
//
//   Md5Digest digest;
//   digest.update(chunk);                 // as often as bytes arrive
//   if (same_md5(digest.hex(), expected)) ...
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace dorvane {

class Md5Digest {
 public:
  Md5Digest();
  Md5Digest(const Md5Digest& other);
  Md5Digest& operator=(const Md5Digest& other);
  Md5Digest(Md5Digest&&) noexcept;
  Md5Digest& operator=(Md5Digest&&) noexcept;
  ~Md5Digest();

  // False when libcrypto could not set up MD5 (out of memory, or MD5 disabled by
  // the system's crypto policy); such a digest takes bytes and gives "".
  bool usable() const;
  void update(std::span<const std::uint8_t> bytes);
  // The digest of every byte given so far, 32 lower-case hex digits ("" when not
  // usable). More bytes may follow afterwards.
  std::string hex() const;

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// True for exactly 32 hexadecimal digits, either case; anything else (blanks,
// quotes, an empty text) is not an MD5 the program can check against.
bool is_usable_md5(std::string_view text);

// True when both are usable and equal, ignoring the case of the letters.
bool same_md5(std::string_view a, std::string_view b);

enum class HashStatus {
  kDone,        // `digest` holds the MD5 of the first `length` bytes
  kStopped,     // the progress callback asked to stop
  kShort,       // the file ended before `length` bytes
  kReadFailed,  // reading failed (a bad file number, or the system refused; errno kept)
};

struct FileHash {
  HashStatus status = HashStatus::kReadFailed;
  int error = 0;       // errno of a failed read, else 0
  std::string digest;  // only for kDone; "" when MD5 is not usable here
  Md5Digest state;     // the bytes hashed so far, ready for more (kDone: all `length` of them)
};

// Called after each block with (bytes hashed, length); returning false stops.
using HashProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Hashes bytes 0 to length-1 of an open file (a number of core/files.h opened
// for reading) in blocks, without moving its position. A null `progress` is fine.
FileHash hash_file_prefix(std::int32_t file, std::int64_t length,
                          const HashProgress& progress = nullptr);

}  // namespace dorvane
