/*
 * Tests look_at_name, which reports what lies under a name in a real temporary folder and reads
 * our control file beside it, together with save_control and remove_control, which write and
 * delete that file. A control file counts only when it parses, stays under kControlFileLimit, is a
 * regular file rather than a link, and carries a mark that still matches the target it was made
 * for. testing::marked makes such a record. The last test joins the probe to choose_start as a
 * later start would.
 */
#include "download/target_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/download/control_marks.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// One record shared by every test; the probe tests bind it to a particular file with
// testing::marked.
const ControlRecord kRecord = {
    "h:8080", "/files/a.zip", 50000, "5f363e0e58a95f06cbe9bbc662c5dfb6", "\"v1\"",
    "",       std::nullopt};

// Remote facts that agree with the record on host, path, size and MD5 and carry no validators, so
// decide_start sees no change.
RemoteFacts facts_of(const ControlRecord& record) {
  return {record.host, record.path, record.size, record.md5, "", ""};
}

class TargetProbeTest : public ::testing::Test {
 protected:
  // The folder as the program writes it, with its last separator.
  Text folder() const { return dir_.path() + "\\"; }
  // Returns the path of the written file, which the link cases use as a link target.
  std::string write(std::string_view name, std::string_view bytes) const {
    return dir_.write_file(name, bytes);
  }

  testing::TempDir dir_;
};

TEST_F(TargetProbeTest, SeesTheTargetAndOnlyAReadableControlFileOfOurs) {
  // A five-byte target, so every case expects length 5 whatever happens to the control file.
  write("a.zip", "12345");
  const ControlRecord record = testing::marked(kRecord, dir_.file("a.zip"));
  const std::string ours = format_control(record);
  // A valid control file in a subfolder, reached only through the link case.
  const std::string outside = write("outside/.a.zip.dorvane", ours);
  ControlRecord huge = kRecord;
  huge.etag = std::string(kControlFileLimit, 'x');  // valid, but no control file is that large
  struct Case {
    const char* situation;
    std::string bytes;
    bool as_link;  // a link to `outside` instead of the bytes
    bool recognised;
  };
  // Only the marked record in place is recognised: garbage, another version header, an unmarked
  // record, an oversized file and a link to a valid file all leave control empty.
  const Case cases[] = {
      {"ours", ours, false, true},
      {"garbage", "not a control file\n", false, false},
      {"another version", "dorvane-control 1\nhost=h\npath=/p\n", false, false},
      {"ours without a mark", format_control(kRecord), false, false},
      {"too large", format_control(huge), false, false},
      {"a link to a valid one elsewhere", "", true, false},
  };
  const std::string control = dir_.file(".a.zip.dorvane");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // The previous case's file or link is removed first: symlink fails on an existing path, and
    // writing through a leftover link would change outside.
    unlink(control.c_str());
    if (c.as_link) {
      ASSERT_EQ(symlink(outside.c_str(), control.c_str()), 0);
    } else {
      write(".a.zip.dorvane", c.bytes);
    }
    const NameState state = look_at_name(folder(), "a.zip");
    EXPECT_EQ(state.kind, TargetKind::kRegular);
    EXPECT_EQ(state.length, 5);
    // A recognised control file must give back exactly the marked record.
    EXPECT_EQ(state.control, c.recognised ? std::optional(record) : std::nullopt);
  }
  // Nothing was written through the link to the valid file elsewhere.
  EXPECT_EQ(testing::read_file(outside), ours);
}

TEST_F(TargetProbeTest, TellsWhatIsNotARegularFileOrCannotBeReached) {
  symlink(dir_.file("nowhere").c_str(), dir_.file("link.zip").c_str());
  mkfifo(dir_.file("fifo.zip").c_str(), 0600);
  struct Case {
    Text folder;
    Text name;
    TargetKind kind;
  };
  // A dangling link counts as non-regular, not absent. A 300-byte name and a missing folder both
  // give kUnreachable.
  const Case cases[] = {
      {folder(), "missing.zip", TargetKind::kAbsent},
      {folder(), "link.zip", TargetKind::kNotRegular},
      {folder(), "fifo.zip", TargetKind::kNotRegular},
      {folder(), std::string(300, 'n'), TargetKind::kUnreachable},
      {folder() + "missing\\", "a.zip", TargetKind::kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look_at_name(c.folder, c.name).kind, c.kind);
  }
  // Probing the dangling link did not create its target.
  EXPECT_FALSE(testing::file_exists(dir_.file("nowhere")));
}

TEST_F(TargetProbeTest, SavesAndRemovesTheControlFileBesideTheTarget) {
  const Text target = folder() + "a.zip";
  ASSERT_EQ(save_control(target, kRecord).status, EntryStatus::kOk);
  EXPECT_EQ(testing::read_file(dir_.file(".a.zip.dorvane")), format_control(kRecord));
  ASSERT_EQ(remove_control(target).status, EntryStatus::kOk);
  EXPECT_FALSE(testing::file_exists(dir_.file(".a.zip.dorvane")));
  // A second removal finds nothing and reports kAbsent rather than kOk.
  EXPECT_EQ(remove_control(target).status, EntryStatus::kAbsent);

  // A link in the control file's place is neither written through nor removed.
  const std::string outside = write("outside/victim", "keep me");
  // A link now stands where the control file goes; both calls must refuse it and leave its target
  // untouched.
  ASSERT_EQ(symlink(outside.c_str(), dir_.file(".a.zip.dorvane").c_str()), 0);
  EXPECT_EQ(save_control(target, kRecord).status, EntryStatus::kNotRegular);
  EXPECT_EQ(remove_control(target).status, EntryStatus::kNotRegular);
  EXPECT_EQ(testing::read_file(outside), "keep me");
}

// A control file proves only the very file this program left: a record planted
// beside another file, one copied with its folder, or one whose bytes before the
// recorded length were changed proves nothing. Bytes past the recorded length
// (appended after the last record) do not spoil the proof; they are not counted.
TEST_F(TargetProbeTest, AControlFileProvesOnlyTheFileItsMarkNames) {
  // A 100000-byte partial; proven cases report this recorded length, even after bytes are
  // appended.
  const std::string partial(100000, 'p');
  struct Case {
    const char* situation;
    std::function<void(const std::string& file)> after_record;  // what happens to a.zip
    std::optional<std::int64_t> proven_length;
  };
  const auto append = [](const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
  };
  // Overwrites one byte in place without changing the file's length.
  const auto replace_byte = [](const std::string& file, std::size_t at) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.put('X');
  };
  const std::string elsewhere = dir_.file("elsewhere.zip");
  // A change to the first byte still proves the file, but the last byte, one 65536 bytes before
  // the end, a truncation, or a byte-identical copy renamed into place does not, so the mark rests
  // on more than the bytes.
  const Case cases[] = {
      {"as left", [](const std::string&) {}, 100000},
      {"appended after the record", [&](const std::string& f) { append(f, "more"); }, 100000},
      {"its first byte changed (outside the hashed tail)",
       [&](const std::string& f) { replace_byte(f, 0); }, 100000},
      {"its last byte changed", [&](const std::string& f) { replace_byte(f, 99999); },
       std::nullopt},
      {"a byte 64 KiB before the end changed",
       [&](const std::string& f) { replace_byte(f, 100000 - 65536); }, std::nullopt},
      {"cut shorter", [](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 99999), 0); },
       std::nullopt},
      {"replaced by a copy of itself (a copied folder)",
       [&](const std::string& f) {
         write("elsewhere.zip", testing::read_file(f));
         ASSERT_EQ(rename(elsewhere.c_str(), f.c_str()), 0);
       },
       std::nullopt},
      {"replaced by another file of the same size",
       [&](const std::string& f) {
         write("elsewhere.zip", std::string(100000, 'q'));
         ASSERT_EQ(rename(elsewhere.c_str(), f.c_str()), 0);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // Each case rewrites a.zip and marks a fresh record for it, so no case inherits another's
    // changes.
    const std::string file = write("a.zip", partial);
    const ControlRecord record = testing::marked(kRecord, file);
    write(".a.zip.dorvane", format_control(record));
    c.after_record(file);
    const NameState state = look_at_name(folder(), "a.zip");
    EXPECT_EQ(state.kind, TargetKind::kRegular);
    // Length is checked only when the file is proven; an appended file still reports the recorded
    // 100000, not its size on disk.
    EXPECT_EQ(state.control.has_value(), c.proven_length.has_value());
    if (c.proven_length) {
      EXPECT_EQ(state.length, *c.proven_length);
    }
    // The file is removed so the next case starts with no a.zip.
    unlink(file.c_str());
  }
}

// The pieces together: a foreign file under the name, our partial under the
// first numbered name, found again as a later start would find it.
TEST_F(TargetProbeTest, ALaterStartFindsOurPartialUnderItsNumberedName) {
  // A 14-byte foreign file under the plain name, which does not match the recorded 50000, so the
  // search moves on.
  write("a.zip", "someone else's");
  write("a (1).zip", "partial");
  ASSERT_EQ(
      save_control(folder() + "a (1).zip", testing::marked(kRecord, dir_.file("a (1).zip"))).status,
      EntryStatus::kOk);
  // The probe looks at the real folder, so choose_start meets the marked control file saved just
  // above.
  const StartChoice choice = choose_start("a.zip", facts_of(kRecord), [this](const Text& name) {
    return look_at_name(folder(), name);
  });
  EXPECT_EQ(choice.name, "a (1).zip");
  EXPECT_EQ(choice.decision, (StartDecision{StartAction::kResume, StartReason::kOwnPartial}));
}

}  // namespace
}  // namespace dorvane
