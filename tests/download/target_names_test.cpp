#include "download/target_names.h"

#include <gtest/gtest.h>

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
      {"D:\\tessorya.zip", "D:\\", "tessorya.zip"},  // folder text without its last "\\"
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
