// The MD5 computed on its own thread equals the one of the same bytes in one piece,
// whatever the pieces, and more bytes than its queue holds go through without loss.
#include "download/md5_worker.h"

#include <gtest/gtest.h>

#include "tests/download/transfer_recorder.h"
#include "tests/support/md5.h"

namespace dorvane::testing {
namespace {

TEST(Md5Worker, PiecesInOrderGiveTheWholeDigest) {
  const std::string text = test_payload(3 * Md5Worker::kMaxQueued + 12345);
  const auto bytes = std::make_shared<const Bytes>(text.begin(), text.end());
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{20480}, std::size_t{7777}}) {
    Md5Worker worker;
    for (std::size_t at = 0; at < bytes->size(); at += piece) {
      worker.add(bytes, std::span<const std::uint8_t>(*bytes).subspan(
                            at, std::min(piece, bytes->size() - at)));
    }
    EXPECT_EQ(worker.hex(), md5_hex(text)) << piece;
  }
  EXPECT_EQ(Md5Worker().hex(), md5_hex(""));
}

TEST(Md5Worker, DroppedWithWorkQueued) {
  const auto bytes = std::make_shared<const Bytes>(Md5Worker::kMaxQueued, 7);
  {
    Md5Worker worker;
    worker.add(bytes, *bytes);
  }  // the destructor returns without hashing it all
  EXPECT_EQ(bytes.use_count(), 1);
}

}  // namespace
}  // namespace dorvane::testing
