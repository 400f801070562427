#include "download/target_names.h"

#include <gtest/gtest.h>

#include <set>

#include "core/codepage.h"

namespace dorvane {
namespace {

TEST(TargetNamesTest, SplitsAtTheLastSeparatorBetweenCharacters) {
  struct Case {
    Text path;
    Text folder;
    Text name;
  };
  // "嘰" is 0x87 0x5C in code page 936: its second byte is a "\\".
  const Case cases[] = {
      {"D:\\tessory\\a.zip", "D:\\tessory\\", "a.zip"},
      {"D:\\tessory\\嘰", "D:\\tessory\\", "嘰"},
      {"D:\\嘰\\a.zip", "D:\\嘰\\", "a.zip"},
      {"D:\\tessorya.zip", "D:\\", "tessorya.zip"},
      // 0x80 is "€", a character of one byte: the "\\" after it is a separator,
      // as the conversion to the system's name sees it.
      {"x\x80\\a.bin", "x\x80\\", "a.bin"},
      {"x\x80/a.bin", "x\x80/", "a.bin"},
      {"D:\\x\x80\\\x80\\a.bin", "D:\\x\x80\\\x80\\", "a.bin"},
      // 0xFF stands alone too; a lead byte before a byte that cannot follow it as well.
      {"x\xFF\\a.bin", "x\xFF\\", "a.bin"},
      {"x\x81/a.bin", "x\x81/", "a.bin"},  // folder text without its last "\\"
      {"/tmp/x/a.bin", "/tmp/x/", "a.bin"},
      {"D:a.zip", "D:", "a.zip"},
      {"a.zip", "", "a.zip"},
      {"D:\\tessory\\", "D:\\tessory\\", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TargetPath split = split_target_path(c.path);
    EXPECT_EQ(split.folder, c.folder);
    EXPECT_EQ(split.name, c.name);
  }
}

TEST(TargetNamesTest, ControlFileNameIsHiddenBesideTheTarget) {
  EXPECT_EQ(control_file_name("a.zip"), ".a.zip.dorvane");
  EXPECT_EQ(control_file_name("演示.bin"), ".演示.bin.dorvane");
  EXPECT_EQ(control_file_name(".bashrc"), "..bashrc.dorvane");
}

// The file system takes 255 bytes of UTF-8 in a name: a control file name that
// would be longer keeps the name's start and a hash of the whole name.
TEST(TargetNamesTest, AControlFileNameFitsTheFileSystemForEveryNameThatDoes) {
  const auto utf8_size = [](const Text& name) { return cp936_to_utf8(name).size(); };
  const Text fits(246, 'a');  // "." + 246 + ".dorvane" = 255
  EXPECT_EQ(control_file_name(fits), "." + fits + ".dorvane");
  struct Case {
    Text name;
  };
  // "中" is 2 bytes here and 3 in UTF-8; 0x80 is 1 here and 3 in UTF-8.
  const Case cases[] = {{Text(247, 'a')},
                        {Text(255, 'a')},
                        {Text(253, 'a') + "中"},
                        {[] {
                          Text t;
                          for (int i = 0; i < 85; ++i) t += "中";
                          return t;
                        }()},
                        {Text(84, '\x80')}};
  std::set<Text> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text control = control_file_name(c.name);
    EXPECT_LE(utf8_size(control), kMaxNameBytes);
    EXPECT_GE(utf8_size(control), kMaxNameBytes - 2);  // cut between characters, no shorter
    EXPECT_TRUE(control.starts_with("." + c.name.substr(0, 60)));
    EXPECT_TRUE(is_control_file_name(control));
    EXPECT_EQ(control_file_name(c.name), control) << "found again the same way";
    EXPECT_TRUE(seen.insert(control).second) << "each name its own";
    EXPECT_EQ(cp936_to_utf8(control).find("\xEF\xBF\xBD"), std::string::npos) << "no cut character";
  }
  // Two long names alike up to the cut differ by their hash.
  EXPECT_NE(control_file_name(Text(300, 'a') + "1"), control_file_name(Text(300, 'a') + "2"));
}

TEST(TargetNamesTest, NamesEndingInTheControlSuffixAreControlFileNames) {
  const std::pair<Text, bool> cases[] = {
      {".a.zip.dorvane", true}, {"a.dorvane", true},   {"a.DORVANE", true},
      {".dorvane", true},       {"a.dorvane ", false}, {"a.dorvane.zip", false},
      {"dorvane", false},       {"a_dorvane", false},  {"", false},
  };
  for (const auto& [name, reserved] : cases) {
    EXPECT_EQ(is_control_file_name(name), reserved) << name;
  }
}

TEST(TargetNamesTest, NumberedNamesKeepTheExtensionAsBrowsersDo) {
  struct Case {
    Text name;
    int number;
    Text numbered;
  };
  const Case cases[] = {
      {"a.txt", 1, "a (1).txt"},
      {"a.txt", 12, "a (12).txt"},
      {"a", 1, "a (1)"},
      {"a.b.c", 2, "a.b (2).c"},
      {"a.tar.gz", 1, "a (1).tar.gz"},
      {"A.TAR.BZ2", 1, "A (1).TAR.BZ2"},
      {"a.tar.xz", 1, "a (1).tar.xz"},
      {"a.tar.zst", 1, "a (1).tar.zst"},
      {"a.tar", 1, "a (1).tar"},
      {"a.gz", 1, "a (1).gz"},
      {"star.gz", 1, "star (1).gz"},
      {"a.tar.zip", 1, "a.tar (1).zip"},
      {".bashrc", 1, ".bashrc (1)"},
      {".cfg.json", 1, ".cfg (1).json"},
      {"a.", 1, "a. (1)"},
      {"v1.2 final", 1, "v1.2 final (1)"},
      {"a (1).txt", 1, "a (1) (1).txt"},
      {"演示.bin", 3, "演示 (3).bin"},
      {"", 1, " (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbered_name(c.name, c.number), c.numbered);
  }
}

}  // namespace
}  // namespace dorvane
