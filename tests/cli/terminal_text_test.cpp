// Texts between the program's code page and the terminal.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::utf8;

TEST(TerminalTextTest, ShowsTextsAsPrintableUtf8) {
  struct Case {
    std::string text;  // code page 936
    std::string shown;
  };
  const Case cases[] = {
      {"下载完毕", utf8(u8"下载完毕")}, {"文件 MD5：ab", utf8(u8"文件 MD5：ab")},
      {"a\x1b[2Jb", "a?[2Jb"},  // clear screen
      {"a\r\nb\tc\x7f", "a??b?c?"},     {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
  // C1 controls exist only in Unicode: "\u009b" is the terminal's one-byte escape.
  EXPECT_EQ(printable(utf8(u8"a\u009b2Jb\u00a0")), utf8(u8"a?2Jb\u00a0"));
}

TEST(TerminalTextTest, TakesOnlyArgumentsTheCodePageCanHold) {
  EXPECT_EQ(program_text(utf8(u8"/srv/下载/a.bin")), Text("/srv/下载/a.bin"));
  EXPECT_EQ(program_text("plain"), Text("plain"));
  EXPECT_EQ(program_text(utf8(u8"/home/Jöns")), std::nullopt);
  EXPECT_EQ(program_text(utf8(u8"a\U0001F600")), std::nullopt);
}

}  // namespace
}  // namespace dorvane
