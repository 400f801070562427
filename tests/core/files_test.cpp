/*
 * Checks the file layer in core/files.h against a temporary folder, passing it paths written with
 * Windows backslashes and checking the results through native POSIX calls. The tests cover
 * wildcard existence checks, one-level folder creation, whole-file writes and numbered open files.
 * For open files they check each open mode and sharing value, position handling across reads,
 * writes and truncation, and 64-bit lengths. Sharing is checked between opens in this process and
 * against flock(1) in another. They also check that stale or invalid file numbers are refused and
 * that no failing path leaks a descriptor. FileSizeLimit makes writes fail partway so the tests
 * can check what survives a failure.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::utf8;

// Copies the characters byte for byte, so an embedded NUL in the view is kept.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
// Each test gets a fresh temporary folder in dir_. Paths go to the code under test through at(),
// and results are checked through native() and contents(), which use the host's own separator.
class FilesTest : public ::testing::Test {
 protected:
  // The program's form of a path in the folder: a Windows separator on purpose.
  Text at(std::string_view name) const { return dir_.path() + "\\" + Text(name); }
  // dir_.file gives the host-side path of the same entry that at() names.
  std::string native(std::string_view name) const { return dir_.file(name); }
  std::string contents(std::string_view name) const { return testing::read_file(native(name)); }

  testing::TempDir dir_;
};

// The count includes ".", ".." and the descriptor opendir itself holds, but that offset is the
// same on every call, so only a difference between two counts means anything.
int open_descriptor_count() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// Lowers the file size limit so that writes beyond it fail with EFBIG, as they
// would on a full disk, and puts everything back afterwards.
class FileSizeLimit {
 public:
  // The SIGXFSZ handler is set to ignore before the limit is lowered. Otherwise the first write
  // past the limit would kill the test process instead of failing with EFBIG.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The old limit goes back before the old handler, so no write in between can raise a signal
  // under the default action.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// Two files and a folder give the wildcard patterns something to match. A match on any entry, file
// or folder, counts as found.
TEST_F(FilesTest, FileExistsFindsEntriesByFirstMatch) {
  dir_.write_file("a.txt", "x");
  dir_.make_dir("sub");
  dir_.write_file(utf8(u8"名字.txt"), "x");
  struct Case {
    Text path;
    bool exists;
  };
  const Case cases[] = {
      {"", false},
      {at("a.txt"), true},
      {at("sub"), true},
      {at("sub\\"), false},  // a folder named with a trailing separator
      {at("sub/"), false},
      {dir_.path(), true},
      {dir_.path() + "\\", false},
      {at("missing"), false},
      {at("sub\\missing"), false},
      {at("*.txt"), true},
      {at("?.txt"), true},
      {at("??.txt"), true},  // "名字.txt": "?" is one character, not one byte
      {at("???.txt"), false},
      {at("s*"), true},  // a folder found by wildcard
      {at("*.bin"), false},
      {at("[a].txt"), false},  // brackets are plain characters in Windows names
      {at("名字.txt"), true},
      {at("名?.txt"), true},
      {at("名??.txt"), false},
      {at("missing\\*"), false},
  };
  // SCOPED_TRACE names the failing path in the output, since every case runs through the same
  // EXPECT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_exists(c.path), c.exists);
  }
}

// The case list runs in order and some cases depend on earlier ones. The second a.txt is refused
// because the first one made it a folder.
TEST_F(FilesTest, MakeDirectoryMakesExactlyOneLevel) {
  dir_.make_dir("present");
  dir_.write_file("present/keep", "k");
  struct Case {
    Text path;
    bool made;
    std::string folder_after;  // native name that must be a folder afterwards, or ""
    std::string absent_after;  // native name that must not exist afterwards, or ""
  };
  // The missing\child case must fail without creating "missing", which shows that parents are
  // never made.
  const Case cases[] = {
      {at("new"), true, native("new"), ""},
      {at("slash\\"), true, native("slash"), ""},
      {at("present"), false, native("present"), ""},
      {at("missing\\child"), false, "", native("missing")},
      {at("a.txt"), true, native("a.txt"), ""},
      {at("a.txt"), false, native("a.txt"), ""},
      {at("目录"), true, native(utf8(u8"目录")), ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(make_directory(c.path), c.made);
    // Only the fields that are named are checked. An empty string in either of them skips that
    // check.
    struct stat info {};
    if (!c.folder_after.empty()) {
      EXPECT_TRUE(stat(c.folder_after.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    }
    if (!c.absent_after.empty()) {
      EXPECT_NE(stat(c.absent_after.c_str(), &info), 0);
    }
  }
  // Asking to make "present" again leaves what is inside it alone.
  EXPECT_EQ(contents("present/keep"), "k");
}

// A part list can hold empty Bytes, and zero bytes must reach the file unchanged.
TEST_F(FilesTest, WriteWholeFileCreatesOrEmptiesAndWritesEveryPart) {
  dir_.write_file("old.bin", std::string(5000, 'o'));
  const Bytes head = bytes_of("head-");
  const Bytes zeros(3, 0);
  EXPECT_TRUE(write_whole_file(at("new.bin"), {head, Bytes{}, zeros, bytes_of("tail")}));
  // The length 12 is given so that the three embedded NULs stay in the expected string.
  EXPECT_EQ(contents("new.bin"), std::string("head-\0\0\0tail", 12));
  // The 5000-byte file shrinks to 5, so the old contents are emptied first, not overwritten in
  // place.
  EXPECT_TRUE(write_whole_file(at("old.bin"), {bytes_of("short")}));
  EXPECT_EQ(contents("old.bin"), "short");
  EXPECT_TRUE(write_whole_file(at("empty.bin"), {}));
  EXPECT_EQ(testing::file_size(native("empty.bin")), 0);
  EXPECT_TRUE(write_whole_file(at("文件.txt"), {bytes_of("x")}));
  EXPECT_EQ(contents(utf8(u8"文件.txt")), "x");  // named in UTF-8 on disk

  // These fail because of the empty path, the missing parent folder, and the name of an existing
  // folder.
  EXPECT_FALSE(write_whole_file("", {head}));
  EXPECT_FALSE(write_whole_file(at("missing\\file"), {head}));
  dir_.make_dir("folder");
  EXPECT_FALSE(write_whole_file(at("folder"), {head}));
}

// With the limit at 1000, the first 600-byte part fits. The second part stops after 400 bytes, and
// those 1000 bytes stay on disk although the call returns false.
TEST_F(FilesTest, WriteWholeFileKeepsWhatWasWrittenBeforeAFailure) {
  FileSizeLimit limit(1000);
  EXPECT_FALSE(write_whole_file(at("cut.bin"), {Bytes(600, 'a'), Bytes(600, 'b')}));
  EXPECT_EQ(contents("cut.bin"), std::string(600, 'a') + std::string(400, 'b'));
  // Mode 1 with sharing 4 only opens if no other holder is left, so it proves that the failed
  // write still closed its file.
  const std::int32_t file = open_file(at("cut.bin"), 1, 4);  // closed: a no-sharing open gets in
  EXPECT_NE(file, 0);
  close_file(file);
}

TEST_F(FilesTest, OpenModesCreateEmptyOrKeepAsTheirTableSays) {
  struct Case {
    std::int32_t mode;
    bool present;
    bool opened;
    std::int32_t length;  // after opening
    bool writable;
  };
  // Each mode is tried on a missing file and on a 4-byte one. Modes 1 to 3 need the file to exist,
  // and mode 4 always empties it. Modes 5 and 6 create the file if it is missing and keep it if
  // present. Only mode 1 refuses writes.
  const Case cases[] = {
      {1, false, false, 0, false}, {1, true, true, 4, false},  //
      {2, false, false, 0, false}, {2, true, true, 4, true},   //
      {3, false, false, 0, false}, {3, true, true, 4, true},   //
      {4, false, true, 0, true},   {4, true, true, 0, true},   //
      {5, false, true, 0, true},   {5, true, true, 4, true},   //
      {6, false, true, 0, true},   {6, true, true, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << c.mode << (c.present ? " present" : " missing"));
    // Each case gets its own file name, such as "m4p", so no case sees another's file.
    const std::string name = "m" + std::to_string(c.mode) + (c.present ? "p" : "m");
    if (c.present) dir_.write_file(name, "abcd");
    const std::int32_t file = open_file(at(name), c.mode, 1);
    EXPECT_EQ(file != 0, c.opened);
    EXPECT_EQ(testing::file_exists(native(name)), c.present || c.opened);
    if (file == 0) continue;
    EXPECT_EQ(file_length(file), c.length);
    // Writes go to the position, which starts at the beginning.
    EXPECT_EQ(write_bytes(file, {bytes_of("XY")}), c.writable);
    close_file(file);
    // For a kept file, "XY" overwrites "ab" and gives "XYcd". For an emptied or new file, the
    // result is just "XY".
    const std::string before = c.length == 4 ? "abcd" : "";
    EXPECT_EQ(contents(name),
              c.writable ? "XY" + before.substr(std::min<std::size_t>(2, before.size())) : before);
  }
}

TEST_F(FilesTest, OpenRefusesBadArgumentsAndWhatIsNotARegularFile) {
  dir_.write_file("f", "abcd");
  dir_.make_dir("folder");
  ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
  struct Case {
    Text path;
    std::int32_t mode;
    std::int32_t sharing;
  };
  // Modes 0, 7 and -1 and sharing values 0 and 5 are outside the accepted ranges. A FIFO opened
  // for reading could block with no writer, so it must be refused before any blocking open.
  const Case cases[] = {
      {at("f"), 0, 1},      {at("f"), 7, 1},    {at("f"), 3, 0},
      {at("f"), 3, 5},      {at("f"), -1, 1},   {"", 5, 4},
      {at("folder"), 1, 1}, {at("fifo"), 1, 1}, {at("fifo"), 2, 1},  // neither may hang nor open
      {at("f\\"), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << " mode " << c.mode << " sharing " << c.sharing);
    EXPECT_EQ(open_file(c.path, c.mode, c.sharing), 0);
  }
  // None of the refused opens of f emptied or changed it.
  EXPECT_EQ(contents("f"), "abcd");
}

TEST_F(FilesTest, AppendAfterSeekToEndKeepsTheOldContents) {
  const std::string old(1000, 'o');
  dir_.write_file("part", old);
  // Mode 5 opens at the start of the file. seek_to_end is what keeps the write from overwriting
  // the first bytes.
  const std::int32_t file = open_file(at("part"), 5, 4);
  ASSERT_NE(file, 0);
  EXPECT_EQ(file_length(file), 1000);
  EXPECT_TRUE(seek_to_end(file));
  EXPECT_TRUE(write_bytes(file, {bytes_of("0123456789")}));
  EXPECT_EQ(file_length(file), 1010);
  // Writing no parts, or only empty parts, writes nothing, succeeds, and leaves the position
  // alone. This is why "abc" follows "0123456789" directly.
  EXPECT_TRUE(write_bytes(file, {}));  // empty parts write nothing and succeed
  EXPECT_TRUE(write_bytes(file, {Bytes{}}));
  EXPECT_TRUE(write_bytes(file, {bytes_of("ab"), Bytes{}, bytes_of("c")}));
  close_file(file);
  EXPECT_EQ(contents("part"), old + "0123456789abc");

  const std::int32_t created = open_file(at("fresh"), 5, 4);
  ASSERT_NE(created, 0);
  EXPECT_EQ(file_length(created), 0);
  close_file(created);
  EXPECT_EQ(testing::file_size(native("fresh")), 0);
}

TEST_F(FilesTest, ReadAtLeavesThePositionWhereItWas) {
  dir_.write_file("data", "abcdef");
  const std::int32_t file = open_file(at("data"), 6, 4);
  ASSERT_NE(file, 0);
  Bytes buffer(3);
  // Reading from offset 2 fills all three slots. From offset 5 only "f" is left, so the count is
  // 1.
  EXPECT_EQ(read_bytes_at(file, 2, buffer), 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "cde");
  EXPECT_EQ(read_bytes_at(file, 5, buffer), 1);
  EXPECT_EQ(read_bytes_at(file, 6, buffer), 0);   // the end
  EXPECT_EQ(read_bytes_at(file, 60, buffer), 0);  // beyond it
  EXPECT_EQ(read_bytes_at(file, -1, buffer), -1);
  // The X lands at offset 0, which shows that read_bytes_at moved no shared position.
  EXPECT_TRUE(write_bytes(file, {bytes_of("X")}));  // still at the start
  close_file(file);
  EXPECT_EQ(contents("data"), "Xbcdef");

  const std::int32_t write_only = open_file(at("data"), 5, 4);
  // A mode-5 file is write-only here, so a read fails with -1 instead of returning 0.
  EXPECT_EQ(read_bytes_at(write_only, 0, buffer), -1);
  close_file(write_only);
}

// The file starts at 900 bytes, so only 100 more fit under the limit.
TEST_F(FilesTest, FailedWriteMovesThePositionBackToWhereTheCallBegan) {
  dir_.write_file("limited", std::string(900, 'o'));
  FileSizeLimit limit(1000);
  const std::int32_t file = open_file(at("limited"), 5, 4);
  ASSERT_NE(file, 0);
  ASSERT_TRUE(seek_to_end(file));
  // 50 bytes fit, the second part is cut short at the limit and then refused.
  EXPECT_FALSE(write_bytes(file, {Bytes(50, 'a'), Bytes(100, 'b')}));
  // 50 'a' and 50 'b' made it to disk, so the length is 1000.
  EXPECT_EQ(file_length(file), 1000);  // what was written stays
  // The position went back to 900, so the digits overwrite the first ten 'a'. The file ends as 900
  // 'o', 10 digits, 40 'a' and 50 'b'.
  EXPECT_TRUE(write_bytes(file, {bytes_of("0123456789")}));
  close_file(file);
  EXPECT_EQ(contents("limited"),
            std::string(900, 'o') + "0123456789" + std::string(40, 'a') + std::string(50, 'b'));
}

TEST_F(FilesTest, TruncateCutsBackAndPutsThePositionAtTheNewEnd) {
  dir_.write_file("cut", "0123456789");
  const std::int32_t file = open_file(at("cut"), 5, 4);
  ASSERT_NE(file, 0);
  ASSERT_TRUE(seek_to_end(file));
  // A negative length is refused. The position stays at 10 until the next call cuts the file.
  EXPECT_FALSE(truncate_file(file, -1));
  EXPECT_TRUE(truncate_file(file, 4));
  EXPECT_EQ(file_length(file), 4);
  // The position was at the old end, 10, and now sits at 4, so "ab" follows "0123" with no gap.
  EXPECT_TRUE(write_bytes(file, {bytes_of("ab")}));  // lands right after the cut
  close_file(file);
  EXPECT_FALSE(truncate_file(file, 0));  // a closed number
  EXPECT_EQ(contents("cut"), "0123ab");
}

// The sizes are above 2^32, so any 32-bit handling of a length or offset would give the wrong
// numbers.
TEST_F(FilesTest, LengthsAndCutsBeyondFourGiB) {
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  dir_.write_file("big", "");
  ASSERT_EQ(truncate(native("big").c_str(), kFiveGiB), 0);  // sparse: no disk space used
  const std::int32_t file = open_file(at("big"), 5, 4);
  ASSERT_NE(file, 0);
  EXPECT_EQ(file_length(file), kFiveGiB);
  // After the cut the position is at 2^32+3, so one more byte makes the length 2^32+4.
  EXPECT_TRUE(truncate_file(file, (std::int64_t{1} << 32) + 3));
  EXPECT_TRUE(write_bytes(file, {bytes_of("z")}));
  EXPECT_EQ(file_length(file), (std::int64_t{1} << 32) + 4);
  close_file(file);
}

TEST_F(FilesTest, SharingDecidesWhetherASecondOpenGetsIn) {
  struct Case {
    std::int32_t first_mode, first_sharing, second_mode, second_sharing;
    bool second_opens;
  };
  // Each case gives the first and second open as mode/sharing pairs. The second open is refused
  // when either side's sharing denies what the other asks for. A mode-4 open is refused even
  // beside a plain reader.
  const Case cases[] = {
      {5, 4, 5, 4, false},  // the downloader's open twice
      {5, 4, 1, 1, false}, {1, 1, 5, 4, false}, {1, 1, 1, 1, true},
      {1, 1, 3, 1, true},  {1, 3, 2, 1, false},  // writing denied
      {1, 3, 1, 1, true},                        // a second reader is fine
      {1, 3, 1, 3, true},  {2, 2, 1, 1, false},  // reading denied
      {2, 2, 2, 2, true},  {3, 1, 1, 3, false},  // a writer is present, the second denies it
      {1, 2, 2, 1, true},                        // denying reading still lets a writer in
      {1, 1, 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first_mode << "/" << c.first_sharing << " then "
                                      << c.second_mode << "/" << c.second_sharing);
    dir_.write_file("shared", "data");
    const std::int32_t first = open_file(at("shared"), c.first_mode, c.first_sharing);
    ASSERT_NE(first, 0);
    const std::int32_t second = open_file(at("shared"), c.second_mode, c.second_sharing);
    EXPECT_EQ(second != 0, c.second_opens);
    // A refused mode-4 open must not empty the file, so the emptying only happens once the open is
    // allowed.
    EXPECT_EQ(contents("shared"), "data");  // a refused mode 4 empties nothing
    // Closing 0 after a refused open does nothing.
    close_file(second);
    close_file(first);
    const std::int32_t after = open_file(at("shared"), c.second_mode, c.second_sharing);
    EXPECT_NE(after, 0);  // closing lets it in
    close_file(after);
  }
}

// flock(1) with --nonblock exits nonzero when the lock is already held, so its exit code shows
// what this process's open holds. Sharing 1 lets a shared lock in, while sharing 3 and 4 keep an
// exclusive one out.
TEST_F(FilesTest, SharingReachesOtherProcesses) {
  if (!testing::have_program("flock")) GTEST_SKIP() << "flock(1) is not installed";
  dir_.write_file("locked", "data");
  struct Case {
    std::int32_t sharing;
    const char* other_lock;  // what another process asks of flock(1)
    bool other_gets_it;
  };
  const Case cases[] = {
      {4, "--shared", false},    {4, "--exclusive", false}, {1, "--shared", true},
      {1, "--exclusive", false}, {3, "--exclusive", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sharing " << c.sharing << " " << c.other_lock);
    const std::int32_t file = open_file(at("locked"), 1, c.sharing);
    ASSERT_NE(file, 0);
    const auto result =
        testing::run_command({"flock", "--nonblock", c.other_lock, native("locked"), "true"});
    EXPECT_EQ(result.exit_code == 0, c.other_gets_it) << result.output;
    close_file(file);
  }
  // The other way round: another holder's lock keeps a sharing-4 open out.
  const int other = open(native("locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  // A shared lock held by another descriptor keeps the sharing-4 open out, but a sharing-1 reader
  // still gets in.
  EXPECT_EQ(open_file(at("locked"), 5, 4), 0);
  const std::int32_t beside = open_file(at("locked"), 1, 1);
  EXPECT_NE(beside, 0);
  close_file(beside);
  close(other);
}

TEST_F(FilesTest, FileNumbersAreNeverReused) {
  dir_.write_file("one", "1");
  dir_.write_file("two", "22");
  const std::int32_t stale = open_file(at("one"), 3, 1);
  ASSERT_NE(stale, 0);
  close_file(stale);
  const std::int32_t live = open_file(at("two"), 3, 1);
  ASSERT_NE(live, 0);
  EXPECT_NE(live, stale);
  // The closed number, 0, -1 and a number never handed out must all be refused by every call, and
  // closing them must not touch the live file.
  for (const std::int32_t bad : {stale, 0, -1, live + 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(file_length(bad), -1);
    EXPECT_FALSE(seek_to_end(bad));
    EXPECT_FALSE(write_bytes(bad, {bytes_of("x")}));
    Bytes buffer(4);
    EXPECT_EQ(read_bytes_at(bad, 0, buffer), -1);
    close_file(bad);  // does nothing, and must not close the live file
  }
  EXPECT_EQ(file_length(live), 2);
  EXPECT_TRUE(write_bytes(live, {bytes_of("!")}));
  close_file(live);
  EXPECT_EQ(contents("one"), "1");
  // Mode 3 writes from offset 0, so "!" replaces "2" and the second "2" stays.
  EXPECT_EQ(contents("two"), "!2");
}

TEST_F(FilesTest, NoPathLeaksADescriptor) {
  dir_.write_file("held", "data");
  dir_.make_dir("folder");
  ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
  // The holder's sharing 4 makes the later opens and whole-file writes of "held" fail, so those
  // failing paths get exercised too.
  const std::int32_t holder = open_file(at("held"), 5, 4);
  ASSERT_NE(holder, 0);
  const int before = open_descriptor_count();
  // 300 rounds make even a one-descriptor leak on any path show up in the count. "f*" matches the
  // folder and the FIFO, and mode 6 creates "other" on the first round.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(open_file(at("missing"), 1, 1), 0);
    EXPECT_EQ(open_file(at("folder"), 1, 1), 0);
    EXPECT_EQ(open_file(at("fifo"), 1, 1), 0);
    EXPECT_EQ(open_file(at("held"), 1, 1), 0);
    EXPECT_FALSE(write_whole_file(at("held"), {bytes_of("x")}));
    EXPECT_FALSE(write_whole_file(at("missing\\x"), {bytes_of("x")}));
    EXPECT_TRUE(file_exists(at("f*")));
    EXPECT_FALSE(file_exists(at("missing\\*")));
    const std::int32_t file = open_file(at("other"), 6, 1);
    EXPECT_TRUE(write_bytes(file, {bytes_of("y")}));
    close_file(file);
  }
  EXPECT_EQ(open_descriptor_count(), before);
  close_file(holder);
}

}  // namespace
}  // namespace dorvane
