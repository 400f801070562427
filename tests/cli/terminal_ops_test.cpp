// The window operations on a terminal: the resolve report as lines of facts, progress
// paced and drawn in place or as plain lines, message boxes as lines, all in UTF-8.
#include "cli/terminal_ops.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "cli/terminal_size.h"
#include "commands/download_command.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::utf8;

// A FILE* whose bytes the test reads back.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

ProgressReport report(std::int64_t done, std::int32_t percent) {
  ProgressReport r;
  r.target = "D:\\a.bin";
  r.total = 1048576;
  r.done = done;
  r.speed = 512;
  r.percent = percent;
  return r;
}

TEST(TerminalOpsTest, TheResolveReportIsOneLineOfUtf8PerFact) {
  Captured out, err;
  TerminalOps ops({out.file(), err.file(), false, false});
  // A hostile name may carry terminal commands: they are shown, not obeyed.
  ops.append_control_text(Control::编辑框_解析,
                          "\r\n文件名称：a\x1b]0;x\x07"
                          "b.bin\r\n");
  ops.append_control_text(Control::编辑框_解析, "\r\n文件尺寸：\r\n");
  EXPECT_EQ(out.text(), utf8(u8"文件名称：a?]0;x?b.bin\n文件尺寸：\n"));
  EXPECT_EQ(err.text(), "");
}

TEST(TerminalOpsTest, ProgressIsPacedAndItsLastReportShownBeforeTheOutcome) {
  struct Case {
    bool terminal;
    std::string err;
  };
  const std::string first = " 10%  100.0 KiB / 1.0 MiB  512.0 KiB/s  0:02 left";
  const std::string last = "100%  1.0 MiB / 1.0 MiB  512.0 KiB/s  0:00 left";
  const Case cases[] = {
      // Redrawn in place: back to the start, the line, the rest of the old one cleared.
      {true, "\r" + first + "\x1b[K\r" + last + "\x1b[K\n" + utf8(u8"下载完毕\n")},
      {false, first + "\n" + last + "\n" + utf8(u8"下载完毕\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    Captured out, err;
    TerminalOps ops({out.file(), err.file(), c.terminal, false});
    // Reports in quick succession: the first is drawn, the others wait their turn,
    // and only the latest of them is drawn before the box.
    ops.show_progress(report(102400, 10));
    ops.show_progress(report(512000, 50));
    ops.show_progress(report(1048576, 100));
    ops.message_box("下载完毕", 0);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(ops.last_message(), "下载完毕");
  }
}

// On a terminal the line fits its width; after SIGWINCH the next report is drawn
// at once in the new width, though the pacing would hold it back.
TEST(TerminalOpsTest, ProgressFollowsTheTerminalsWidth) {
  Captured out, err;
  TerminalOps ops({out.file(), err.file(), true, false});
  int columns = 40;
  ops.follow_width([&columns] { return columns; });
  ops.show_progress(report(102400, 10));
  columns = 25;
  ops.show_progress(report(204800, 20));  // held back: not yet due, no resize
  watch_terminal_size();
  ASSERT_EQ(raise(SIGWINCH), 0);
  ops.show_progress(report(307200, 30));
  EXPECT_EQ(err.text(), "\r 10%  100.0 KiB / 1.0 MiB  512.0 KiB/s\x1b[K\r30%\x1b[K");

  // Not a terminal: whole lines, whatever the width.
  Captured plain;
  TerminalOps file_ops({out.file(), plain.file(), false, false});
  file_ops.follow_width([] { return 10; });
  file_ops.show_progress(report(102400, 10));
  EXPECT_EQ(plain.text(), " 10%  100.0 KiB / 1.0 MiB  512.0 KiB/s  0:02 left\n");
}

TEST(TerminalOpsTest, QuietShowsNeitherProgressNorMessages) {
  Captured out, err;
  TerminalOps ops({out.file(), err.file(), true, true});
  ops.show_progress(report(102400, 10));
  ops.message_box(kNoAddressWarning, 0, Text(kNoAddressTitle));
  ops.say("Saving to: x");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(ops.last_message(), kNoAddressWarning);
  ops.say("said anyway", true);
  EXPECT_EQ(err.text(), "said anyway\n");
}

TEST(TerminalOpsTest, ANewNameForTheDownloadIsSaid) {
  Captured out, err;
  TerminalOps ops({out.file(), err.file(), false, false});
  ops.set_control_text(Control::编辑框_路径, "/tmp/");
  ops.set_control_text(Control::编辑框_名称, "");
  ops.set_control_text(Control::编辑框_名称, "a.bin");
  ops.set_control_text(Control::编辑框_名称, "a.bin");
  EXPECT_EQ(err.text(), "");
  ops.set_control_text(Control::编辑框_名称, "a (1).bin");
  EXPECT_EQ(err.text(), "Saving to: /tmp/a (1).bin\n");
  EXPECT_EQ(ops.control_text(Control::编辑框_名称), "a (1).bin");
}

}  // namespace
}  // namespace dorvane
