/*
 * Tests how download targets are inspected, opened, removed and written as small files, all
 * against a real temporary folder. The fixture fills a downloads folder with one entry of each
 * kind: a regular file, a link, a dangling link, a FIFO and a subfolder. Links point into a
 * separate outside folder. Each test passes Windows-separator paths built by at() to the code
 * under test. It then checks the disk directly through POSIX paths from in(), using lstat so links
 * are seen as links. Most tests end with expect_outside_untouched(), which shows that no call
 * followed a link or replaced a special entry.
 */
#include "core/target_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/files.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// Copies the characters byte for byte, with no encoding conversion, so "hello world" gives 11
// bytes.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Lists names without "." and "..", so comparing with a set shows whether any entry, such as a
// leftover temporary file, was made.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* entries = opendir(folder.c_str());
  // readdir returns null at the end of the folder, which ends the loop.
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(entries);
  return names;
}

// lstat never follows a link, so a link is reported as "link" whatever it points to, and a
// dangling link is "link" rather than "absent". Any lstat failure counts as "absent".
std::string kind_of(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "absent";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISDIR(info.st_mode)) return "folder";
  return "file";
}

// A download folder holding one entry of every kind, and a folder outside it that
// links point into, so a test can see that nothing outside was made or changed.
class TargetFileTest : public ::testing::Test {
 protected:
  // "dangling" points at outside/created, which does not exist. Any open that followed it and
  // created the target would add a second name in outside, and expect_outside_untouched would
  // catch it.
  void SetUp() override {
    folder_ = dir_.make_dir("downloads");
    outside_ = dir_.make_dir("outside");
    dir_.write_file("outside/victim", "keep me");
    dir_.write_file("downloads/file", "0123456789");
    symlink((outside_ + "/victim").c_str(), in("link").c_str());
    symlink((outside_ + "/created").c_str(), in("dangling").c_str());
    mkfifo(in("fifo").c_str(), 0600);
    mkdir(in("folder").c_str(), 0700);
  }

  // The native form of the same entry, used to check the disk without going through the code under
  // test.
  std::string in(std::string_view name) const { return folder_ + "/" + std::string(name); }
  // The program's form of the path: Windows separators.
  Text at(std::string_view name) const { return folder_ + "\\" + Text(name); }

  // Nothing outside the folder was made or changed, and the special entries stand.
  void expect_outside_untouched() const {
    // Only "victim" may exist outside, and its contents must stay as SetUp wrote them.
    EXPECT_EQ(names_in(outside_), std::set<std::string>{"victim"});
    EXPECT_EQ(testing::read_file(outside_ + "/victim"), "keep me");
    // The special entries must still be what SetUp made, not replaced by regular files.
    EXPECT_EQ(kind_of(in("link")), "link");
    EXPECT_EQ(kind_of(in("dangling")), "link");
    EXPECT_EQ(kind_of(in("fifo")), "fifo");
    EXPECT_EQ(kind_of(in("folder")), "folder");
  }

  // Holds both "downloads" and "outside", so they are siblings and links in one lead out of the
  // other.
  testing::TempDir dir_;
  std::string folder_;
  std::string outside_;
};

TEST_F(TargetFileTest, InspectTellsEveryKindOfEntryApart) {
  struct Case {
    Text path;
    EntryStatus status;
    std::int64_t length;
  };
  // Length is nonzero only for kOk, where it is the 10 bytes of "0123456789". An empty name (the
  // folder itself) and ".." are folders, hence kNotRegular. A regular file where a folder is
  // expected ("file\\x") counts as a missing folder.
  const Case cases[] = {
      {at("file"), EntryStatus::kOk, 10},
      {at("missing"), EntryStatus::kAbsent, 0},
      {at("link"), EntryStatus::kNotRegular, 0},
      {at("dangling"), EntryStatus::kNotRegular, 0},
      {at("fifo"), EntryStatus::kNotRegular, 0},
      {at("folder"), EntryStatus::kNotRegular, 0},
      {at(""), EntryStatus::kNotRegular, 0},  // the folder itself
      {at(".."), EntryStatus::kNotRegular, 0},
      {at(std::string(300, 'n')), EntryStatus::kNameTooLong, 0},
      {at("missing\\file"), EntryStatus::kFolderMissing, 0},
      {at("file\\x"), EntryStatus::kFolderMissing, 0},
  };
  for (const Case& c : cases) {
    // Labels any failure with the path of the case that failed.
    SCOPED_TRACE(c.path);
    const TargetEntry entry = inspect_target(c.path);
    EXPECT_EQ(entry.outcome.status, c.status);
    EXPECT_EQ(entry.length, c.length);
  }
  // Inspection alone must not follow links or create anything.
  expect_outside_untouched();
}

TEST_F(TargetFileTest, OpensOnlyRegularFilesAndTouchesNothingElse) {
  using enum TargetAccess;
  using enum EntryStatus;
  struct Case {
    const char* name;
    TargetAccess access;
    EntryStatus status;
  };
  const Case cases[] = {
      {"file", kResume, kOk},
      {"file", kRead, kOk},
      {"file", kCreateNew, kExists},
      {"missing", kResume, kAbsent},
      {"missing", kRead, kAbsent},
      {"link", kResume, kNotRegular},
      {"link", kRead, kNotRegular},
      {"link", kCreateNew, kNotRegular},
      {"dangling", kResume, kNotRegular},
      {"dangling", kCreateNew, kNotRegular},
      {"fifo", kResume, kNotRegular},
      {"fifo", kRead, kNotRegular},
      {"fifo", kCreateNew, kNotRegular},
      {"folder", kResume, kNotRegular},
      {"folder", kRead, kNotRegular},
      {"folder", kCreateNew, kNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " access " << static_cast<int>(c.access));
    const OpenedTarget opened = open_target(at(c.name), c.access);
    EXPECT_EQ(opened.outcome.status, c.status);
    // A nonzero handle comes back exactly when the status is kOk.
    EXPECT_EQ(opened.file != 0, c.status == kOk);
    close_file(opened.file);
  }
  // Opening for kResume or kRead left the ten bytes as they were.
  EXPECT_EQ(testing::read_file(in("file")), "0123456789");
  EXPECT_EQ(kind_of(in("missing")), "absent");
  expect_outside_untouched();
}

TEST_F(TargetFileTest, ANewTargetWorksWithTheFileOperationsAndKeepsOthersOut) {
  // The name is a code page 936 text in the program. On disk it is stored as UTF-8, so the checks
  // below build the native name from a u8 literal.
  const Text name = at("名字.bin");  // code page 936 in the program, UTF-8 on disk
  const OpenedTarget made = open_target(name, TargetAccess::kCreateNew);
  ASSERT_EQ(made.outcome.status, EntryStatus::kOk);
  EXPECT_TRUE(write_bytes(made.file, {bytes_of("hello world")}));
  EXPECT_EQ(file_length(made.file), 11);
  // Cutting the 11 bytes to 5 leaves "hello".
  EXPECT_TRUE(truncate_file(made.file, 5));
  // While the created handle is open, other opens of the same name fail: open_file returns 0 and
  // kRead reports kInUse.
  EXPECT_EQ(open_file(name, 5, 4), 0);  // nobody else meanwhile
  EXPECT_EQ(open_file(name, 1, 1), 0);
  EXPECT_EQ(open_target(name, TargetAccess::kRead).outcome.status, EntryStatus::kInUse);
  close_file(made.file);
  EXPECT_EQ(testing::read_file(in(reinterpret_cast<const char*>(u8"名字.bin"))), "hello");

  // Resumed: the contents stay, can be read back, and bytes go after them.
  const OpenedTarget resumed = open_target(name, TargetAccess::kResume);
  ASSERT_EQ(resumed.outcome.status, EntryStatus::kOk);
  Bytes head(8);
  // The offset counts bytes from 0. Only 4 bytes remain after offset 1 of "hello", so the 8-byte
  // buffer is filled only in part and the count read is returned.
  EXPECT_EQ(read_bytes_at(resumed.file, 1, head), 4);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "ello");
  // After seek_to_end, the "!" lands after the five kept bytes, giving "hello!".
  EXPECT_TRUE(seek_to_end(resumed.file));
  EXPECT_TRUE(write_bytes(resumed.file, {bytes_of("!")}));
  close_file(resumed.file);
  EXPECT_EQ(testing::read_file(in(reinterpret_cast<const char*>(u8"名字.bin"))), "hello!");

  // Readers share with readers.
  const OpenedTarget first = open_target(name, TargetAccess::kRead);
  const OpenedTarget second = open_target(name, TargetAccess::kRead);
  EXPECT_NE(first.file, 0);
  EXPECT_NE(second.file, 0);
  // Any number of readers may share the file, but a writer opening for kResume is refused while
  // they hold it.
  EXPECT_EQ(open_target(name, TargetAccess::kResume).outcome.status, EntryStatus::kInUse);
  close_file(first.file);
  close_file(second.file);
}

TEST_F(TargetFileTest, AFileThatAppearsMeanwhileIsNeverTakenOver) {
  ASSERT_EQ(inspect_target(at("late")).outcome.status, EntryStatus::kAbsent);
  // A file made after inspect_target saw the name as absent, as another program might do between
  // the check and the open.
  dir_.write_file("downloads/late", "someone else's");  // between the look and the open
  const OpenedTarget opened = open_target(at("late"), TargetAccess::kCreateNew);
  EXPECT_EQ(opened.outcome.status, EntryStatus::kExists);
  // The system error is kept beside the status.
  EXPECT_EQ(opened.outcome.error, EEXIST);
  EXPECT_EQ(opened.file, 0);
  EXPECT_EQ(testing::read_file(in("late")), "someone else's");

  // The same with a link appearing: it is named for what it is.
  symlink((outside_ + "/victim").c_str(), in("late link").c_str());
  // A link that takes the name is reported as kNotRegular, not kExists. Its target in outside must
  // not be created or changed.
  EXPECT_EQ(open_target(at("late link"), TargetAccess::kCreateNew).outcome.status,
            EntryStatus::kNotRegular);
  expect_outside_untouched();
}

TEST_F(TargetFileTest, TheFolderMayBeALinkTheUserMade) {
  const std::string linked = dir_.path() + "/my downloads";
  ASSERT_EQ(symlink(folder_.c_str(), linked.c_str()), 0);
  // Links in the folder part are followed; only the final entry must not be a link. The native
  // prefix is mixed with a Windows separator before the name.
  const OpenedTarget opened = open_target(linked + "\\new.bin", TargetAccess::kCreateNew);
  ASSERT_EQ(opened.outcome.status, EntryStatus::kOk);
  close_file(opened.file);
  EXPECT_EQ(kind_of(in("new.bin")), "file");
}

TEST_F(TargetFileTest, LongNamesAndMissingFoldersHaveTheirOwnOutcome) {
  const std::string too_long(256, 'x');
  // 256 bytes is one more than the longest name the file system takes.
  const OpenedTarget opened = open_target(at(too_long), TargetAccess::kCreateNew);
  EXPECT_EQ(opened.outcome.status, EntryStatus::kNameTooLong);
  EXPECT_EQ(opened.outcome.error, ENAMETOOLONG);
  EXPECT_EQ(write_small_file(at(too_long), "x").status, EntryStatus::kNameTooLong);
  // The longest name the file system takes is fine, its temporary name too.
  EXPECT_EQ(write_small_file(at(std::string(255, 'x')), "x").status, EntryStatus::kOk);
  EXPECT_EQ(open_target(at("none\\a.bin"), TargetAccess::kCreateNew).outcome.status,
            EntryStatus::kFolderMissing);
  EXPECT_EQ(kind_of(in("none")), "absent");
}

TEST_F(TargetFileTest, OnlyAnEmptyTargetThatIsStillTheSameFileIsRemoved) {
  struct Case {
    const char* name;
    const char* written;
    bool replaced;  // another file takes the name before the removal
    bool removed;
  };
  // "replaced" puts a different empty file under the name while the handle still refers to the
  // first one. Removal must then leave the new file in place, even though it is also empty.
  const Case cases[] = {
      {"empty", "", false, true},
      {"written", "abc", false, false},
      {"replaced", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedTarget opened = open_target(at(c.name), TargetAccess::kCreateNew);
    ASSERT_EQ(opened.outcome.status, EntryStatus::kOk);
    EXPECT_TRUE(write_bytes(opened.file, {bytes_of(c.written)}));
    if (c.replaced) {
      dir_.write_file("downloads/other", "");
      // rename replaces the entry under the name, but the open handle keeps referring to the old
      // file.
      ASSERT_EQ(rename(in("other").c_str(), in(c.name).c_str()), 0);
    }
    // Returns true only when the file was removed.
    EXPECT_EQ(close_and_remove_if_empty(opened.file, at(c.name)), c.removed);
    EXPECT_EQ(kind_of(in(c.name)), c.removed ? "absent" : "file");
    // The handle no longer refers to an open file after the call, so file_length reports -1.
    EXPECT_EQ(file_length(opened.file), -1);  // closed either way
  }
}

TEST_F(TargetFileTest, SmallFilesAreReplacedWholeAndNeverThroughALink) {
  EXPECT_EQ(write_small_file(at(".a.dorvane"), "first").status, EntryStatus::kOk);
  // The second, longer text fully replaces the first, as the read below shows.
  EXPECT_EQ(write_small_file(at(".a.dorvane"), "second, longer").status, EntryStatus::kOk);
  const SmallFile read = read_small_file(at(".a.dorvane"), 100);
  EXPECT_EQ(read.outcome.status, EntryStatus::kOk);
  EXPECT_EQ(read.bytes, "second, longer");
  // The 14 stored bytes exceed the 5-byte limit, so the read is refused rather than cut short.
  EXPECT_EQ(read_small_file(at(".a.dorvane"), 5).outcome.status, EntryStatus::kTooLarge);

  for (const char* name : {"link", "dangling", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(write_small_file(at(name), "x").status, EntryStatus::kNotRegular);
    EXPECT_EQ(read_small_file(at(name), 100).outcome.status, EntryStatus::kNotRegular);
    // Removing through a special entry is refused, so the link, FIFO and folder still stand for
    // the check below.
    EXPECT_EQ(remove_small_file(at(name)).status, EntryStatus::kNotRegular);
  }
  expect_outside_untouched();
  EXPECT_EQ(read_small_file(at("missing"), 100).outcome.status, EntryStatus::kAbsent);
  EXPECT_EQ(remove_small_file(at("missing")).status, EntryStatus::kAbsent);
  // A regular small file is removed, so only the five entries made in SetUp remain.
  EXPECT_EQ(remove_small_file(at(".a.dorvane")).status, EntryStatus::kOk);
  // No temporary file is left behind by any of it.
  EXPECT_EQ(names_in(folder_),
            (std::set<std::string>{"file", "link", "dangling", "fifo", "folder"}));
}

}  // namespace
}  // namespace dorvane
