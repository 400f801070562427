/*
 * Checks Md5Digest and the file hashing built on it against the independent MD5 in tests/support.
 * The digest must not depend on how input is split into updates, and reading hex() must leave it
 * open to more bytes. Copies and moves must keep their own state. The 32-hex-digit text check and
 * its case-blind comparison are covered too. hash_file_prefix must hash exactly the first bytes of
 * a file, report rising progress, and hand back a state that goes on with the rest.
 */
#include "download/md5_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/target_file.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

std::span<const std::uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytes that differ from block to block, so a skipped or repeated block shows.
std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  // The i / 4093 term shifts the byte values by one every 4093 bytes, an odd period, so no
  // power-of-two block repeats another exactly.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + i / 4093);
  return bytes;
}

// tests/support/md5 is checked against known digests and md5sum on its own.
TEST(Md5DigestTest, SameDigestWhateverTheSplitOfTheInput) {
  for (const std::string& input : {std::string(), std::string("abc"), pattern(200)}) {
    // The cut runs from 0 to size inclusive, so both an empty first update and an empty second
    // update are tried; "abc" gives four splits.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << input.size() << " bytes cut at " << cut);
      Md5Digest digest;
      ASSERT_TRUE(digest.usable());
      digest.update(span_of(std::string_view(input).substr(0, cut)));
      digest.update(span_of(std::string_view(input).substr(cut)));
      EXPECT_EQ(digest.hex(), testing::md5_hex(input));
    }
  }
  // A fixed digest pins the result without relying on the support helper alone.
  Md5Digest known;
  known.update(span_of("abc"));
  EXPECT_EQ(known.hex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5DigestTest, ReadingTheDigestLetsMoreBytesFollowAndCopiesGoTheirOwnWay) {
  Md5Digest digest;
  digest.update(span_of("ab"));
  EXPECT_EQ(digest.hex(), testing::md5_hex("ab"));
  // The copy is taken after hex() was read, so reading must not have closed the state.
  Md5Digest copy = digest;
  digest.update(span_of("c"));
  copy.update(span_of("x"));
  EXPECT_EQ(digest.hex(), testing::md5_hex("abc"));
  EXPECT_EQ(copy.hex(), testing::md5_hex("abx"));
  copy = digest;
  EXPECT_EQ(copy.hex(), testing::md5_hex("abc"));
  Md5Digest moved = std::move(digest);
  moved.update(span_of("d"));
  EXPECT_EQ(moved.hex(), testing::md5_hex("abcd"));
}

TEST(Md5DigestTest, UsableMd5TextsAndTheirComparison) {
  const std::string lower = "900150983cd24fb0d6963f7d28e17f72";
  const std::string upper = "900150983CD24FB0D6963F7D28E17F72";
  struct Case {
    std::string text;
    bool usable;
    bool same_as_lower;
  };
  const Case cases[] = {
      {lower, true, true},
      {upper, true, true},
      {"900150983cD24Fb0d6963f7d28e17F72", true, true},
      {"d41d8cd98f00b204e9800998ecf8427e", true, false},
      {"", false, false},
      {lower.substr(1), false, false},  // 31 digits
      {lower + "0", false, false},      // 33 digits
      {" " + lower.substr(1), false, false},
      {lower.substr(0, 31) + "g", false, false},
      {"\"" + lower.substr(2) + "\"", false, false},
      {std::string(32, 'M'), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_usable_md5(c.text), c.usable);
    EXPECT_EQ(same_md5(c.text, lower), c.same_as_lower);
    EXPECT_EQ(same_md5(lower, c.text), c.same_as_lower);
  }
  // An empty text is not a usable MD5, so two unknown values never compare equal.
  EXPECT_FALSE(same_md5("", ""));  // two unknown MD5s are not a match
}

class HashFilePrefixTest : public ::testing::Test {
 protected:
  // Larger than two hash blocks, and not a multiple of anything.
  const std::string bytes_ = pattern(2 * 1024 * 1024 + 12345);
  testing::TempDir dir_;
  // dir_ is declared before path_, and members are initialised in declaration order, so the
  // directory exists before the file is written into it.
  const std::string path_ = dir_.write_file("partial.bin", bytes_);
};

TEST_F(HashFilePrefixTest, HashesExactlyTheFirstBytesAndReportsProgress) {
  const OpenedTarget opened = open_target(path_, TargetAccess::kResume);
  ASSERT_EQ(opened.outcome.status, EntryStatus::kOk);
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  // The lengths cover nothing, one byte, exactly 1 MiB and one past it, and the file's size and
  // one less, so both block edges and the end are met.
  for (const std::int64_t length : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1} << 20,
                                    (std::int64_t{1} << 20) + 1, size - 1, size}) {
    SCOPED_TRACE(length);
    std::vector<std::int64_t> reports;
    const FileHash hash =
        hash_file_prefix(opened.file, length, [&](std::int64_t done, std::int64_t total) {
          EXPECT_EQ(total, length);
          reports.push_back(done);
          return true;
        });
    EXPECT_EQ(hash.status, HashStatus::kDone);
    EXPECT_EQ(hash.digest, testing::md5_hex(std::string_view(bytes_).substr(0, length)));
    // For length 0 there may be no report at all, so the last value defaults to 0.
    const std::int64_t last = reports.empty() ? 0 : reports.back();
    EXPECT_EQ(last, length);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // The state goes on with the bytes that follow, as a resumed transfer does.
    Md5Digest state = hash.state;
    state.update(span_of(std::string_view(bytes_).substr(length)));
    EXPECT_EQ(state.hex(), testing::md5_hex(bytes_));
  }
  close_file(opened.file);
}

TEST_F(HashFilePrefixTest, StopsWhenAskedAndTellsShortFilesAndBadNumbers) {
  const OpenedTarget opened = open_target(path_, TargetAccess::kRead);
  ASSERT_EQ(opened.outcome.status, EntryStatus::kOk);
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  int calls = 0;
  // Returning false from the first progress call stops the hash: status is kStopped and no digest
  // is given.
  const FileHash stopped = hash_file_prefix(opened.file, size, [&](std::int64_t, std::int64_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(stopped.status, HashStatus::kStopped);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stopped.digest, "");

  // Asking for one byte more than the file holds gives kShort rather than a digest of fewer bytes.
  const FileHash shorter = hash_file_prefix(opened.file, size + 1);
  EXPECT_EQ(shorter.status, HashStatus::kShort);
  EXPECT_EQ(shorter.digest, "");
  close_file(opened.file);

  // The file was closed above, so the read fails and the error carried back is EBADF.
  const FileHash closed = hash_file_prefix(opened.file, size);
  EXPECT_EQ(closed.status, HashStatus::kReadFailed);
  EXPECT_EQ(closed.error, EBADF);
}

}  // namespace
}  // namespace dorvane
