/*
 * Checks the control-file mark in three layers: where the hashed tail of a recorded length begins,
 * how judge_mark rates a mark against a file's identity and its tail, and how ControlKeeper writes
 * marks to disk. The keeper test ties them together on a real file: the recorded mark must pass
 * check_mark against the open file, keep doing so after bytes are appended, and match a fresh
 * mark_of_path once the control file is gone.
 */
#include "download/control_mark.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files.h"
#include "download/sha256_hex.h"
#include "download/target_probe.h"
#include "tests/download/control_marks.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

TEST(ControlMarkTest, TheTailEndsAtTheRecordedLength) {
  // The tail is the last kMarkTailBytes before the length, floored at zero: a length of 100 starts
  // at 0, while kMarkTailBytes + 1 starts at 1.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0},
                                                         {100, 0},
                                                         {kMarkTailBytes, 0},
                                                         {kMarkTailBytes + 1, 1},
                                                         {5LL << 30, (5LL << 30) - kMarkTailBytes}};
  for (const auto& [length, start] : cases) EXPECT_EQ(mark_tail_start(length), start) << length;
}

TEST(ControlMarkTest, OnlyTheVeryFileWithTheRecordedTailIsProven) {
  const std::string tail = sha256_hex("tail");
  const TargetMark mark{7, 42, 1000, tail};
  struct Case {
    const char* situation;
    std::optional<TargetMark> mark;
    FileIdentity file;
    std::string tail_at_mark;
    MarkCheck check;
  };
  // Device and inode must both match, and the file may be longer but not shorter than the recorded
  // 1000 bytes. An empty tail digest or a default FileIdentity both give kUnreadable.
  const Case cases[] = {
      {"as recorded", mark, {true, 7, 42, 1000}, tail, MarkCheck::kProven},
      {"longer: appended after the record", mark, {true, 7, 42, 1500}, tail, MarkCheck::kProven},
      {"no mark", std::nullopt, {true, 7, 42, 1000}, tail, MarkCheck::kNoMark},
      {"another device", mark, {true, 8, 42, 1000}, tail, MarkCheck::kOtherFile},
      {"another inode (a copy)", mark, {true, 7, 43, 1000}, tail, MarkCheck::kOtherFile},
      {"shorter", mark, {true, 7, 42, 999}, tail, MarkCheck::kShorter},
      {"other bytes before the length",
       mark,
       {true, 7, 42, 1000},
       sha256_hex("x"),
       MarkCheck::kTailDiffers},
      {"tail unreadable", mark, {true, 7, 42, 1000}, "", MarkCheck::kUnreadable},
      {"file unknown", mark, {}, tail, MarkCheck::kUnreadable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_mark(c.mark, c.file, c.tail_at_mark), c.check) << c.situation;
  }
}

// The keeper writes the mark of the file as it is, paced, and removes the
// control file once told the file is complete.
TEST(ControlMarkTest, TheKeeperRecordsTheFileAsItIsAtAPaceAndRemovesItAtTheEnd) {
  testing::TempDir dir;
  const std::string target = dir.write_file("a.bin", std::string(30000, 'a'));
  const std::string control = dir.file(".a.bin.dorvane");
  ControlRecord facts;
  facts.host = "h";
  facts.path = "/a.bin";

  ControlKeeper keeper;
  // Until keep() names a file, record_at writes nothing and returns false.
  EXPECT_FALSE(keeper.record_at(facts, 0, false)) << "nothing kept yet";
  EXPECT_FALSE(testing::file_exists(control));

  const OpenedTarget opened = open_target(target, TargetAccess::kResume);
  ASSERT_EQ(opened.outcome.status, EntryStatus::kOk);
  keeper.keep(target, opened.file);
  // This first record, at 1000 ms, sets the time the pacing counts from.
  ASSERT_TRUE(keeper.record_at(facts, 1000, false));
  const auto recorded = [&] { return parse_control(testing::read_file(control)); };
  ASSERT_TRUE(recorded().has_value());
  EXPECT_EQ(recorded()->mark->length, 30000);
  EXPECT_EQ(check_mark(recorded()->mark, opened.file), MarkCheck::kProven);

  seek_to_end(opened.file);
  ASSERT_TRUE(write_bytes(opened.file, {std::span<const std::uint8_t>(
                                           reinterpret_cast<const std::uint8_t*>("more"), 4)}));
  // Only 999 ms have passed since the record at 1000, so nothing is written; the keeper stays
  // pending and the file still shows the old length of 30000.
  EXPECT_FALSE(keeper.record_at(facts, 1999, true)) << "within a second of the last";
  EXPECT_TRUE(keeper.pending());
  EXPECT_EQ(recorded()->mark->length, 30000);
  // The old record still proves the file: the bytes after it are cut on resume.
  EXPECT_EQ(check_mark(recorded()->mark, opened.file), MarkCheck::kProven);
  // At 2000 ms, a full 1000 ms after the last record, the pending state is written with the new
  // length of 30000 + 4.
  EXPECT_TRUE(keeper.record_at(facts, 2000, true));
  EXPECT_FALSE(keeper.pending());
  EXPECT_EQ(recorded()->mark->length, 30004);
  const std::optional<TargetMark> last = recorded()->mark;

  // Removing the control file also ends the keeping, so keeping() turns false.
  keeper.remove_control();
  EXPECT_FALSE(keeper.keeping());
  EXPECT_FALSE(testing::file_exists(control));
  close_file(opened.file);
  // The last record, taken before removal, equals a mark computed afresh from the closed file.
  EXPECT_EQ(last, testing::mark_of_path(target));
  EXPECT_EQ(testing::read_file(target), std::string(30000, 'a') + "more");
}

}  // namespace
}  // namespace dorvane
