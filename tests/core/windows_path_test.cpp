#include "core/windows_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using testing::ScopedEnv;

TEST(WindowsPath, MapsDrivesAndSeparatorsAndLeavesOtherPathsAlone) {
  testing::TempDir data;
  testing::TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", data.path());
  ScopedEnv home_env("HOME", home.path());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  const std::string drives = data.path() + "/dorvane/drive_";
  const std::string downloads = home.path() + "/Downloads";
  struct Case {
    std::string windows_path;  // a program text, code page 936
    std::string native;        // UTF-8
    std::string made_folder;   // the drive folder that must exist afterwards, if any
  };
  const Case cases[] = {
      {"C:\\Windows\\jedata.dll", drives + "c/Windows/jedata.dll", drives + "c"},
      {"d:\\tessory\\", downloads + "/tessory/", downloads},
      {"C:", drives + "c", drives + "c"},
      {"D:", downloads, downloads},
      {"E:\\", drives + "e/", drives + "e"},
      {"Z:/mixed\\slashes/here\\", drives + "z/mixed/slashes/here/", drives + "z"},
      {"C:name.txt", drives + "c/name.txt", drives + "c"},
      // "乗" ends in the byte of "\\" in code page 936; it must not become "/".
      {"D:\\乗\\下载.bin", downloads + utf8(u8"/乗/下载.bin"), downloads},
      {"sub\\dir\\file.txt", "sub/dir/file.txt", ""},
      {"file.txt", "file.txt", ""},
      {"../up/one", "../up/one", ""},
      {"/home/user/下载/a.bin", utf8(u8"/home/user/下载/a.bin"), ""},
      {"1:\\not a drive", "1:/not a drive", ""},
      {"CD:\\not a drive", "CD:/not a drive", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(to_native_path(c.windows_path), c.native);
    if (!c.made_folder.empty()) {
      EXPECT_TRUE(is_folder(c.made_folder));
    }
  }
  EXPECT_FALSE(is_folder(drives + "y"));  // only drives that were used are made
  EXPECT_FALSE(is_folder(drives + "d")) << "D: is the download folder, nothing else";
}

// D: is where xdg-user-dirs says downloads go, else ~/Downloads.
TEST(WindowsPath, DriveDIsTheUsersDownloadFolder) {
  testing::TempDir home;
  testing::TempDir elsewhere;  // a configuration folder away from home
  ScopedEnv home_env("HOME", home.path());
  const std::string h = home.path();
  struct Case {
    const char* name;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> user_dirs;  // the text of user-dirs.dirs there; none: no file
    std::string folder;
  };
  const std::string written =  // as xdg-user-dirs-update writes it
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/" +
      utf8(u8"下载") +
      "\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  const Case cases[] = {
      {"no user-dirs.dirs", std::nullopt, std::nullopt, h + "/Downloads"},
      {"the file as written", std::nullopt, written, h + utf8(u8"/下载")},
      {"under XDG_CONFIG_HOME", elsewhere.path(), written, h + utf8(u8"/下载")},
      {"a relative XDG_CONFIG_HOME is ignored", "rel", written, h + utf8(u8"/下载")},
      {"an absolute folder", std::nullopt, "XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n", "/srv/dl"},
      {"blanks around =", std::nullopt, "  XDG_DOWNLOAD_DIR = \"$HOME/dl\"", h + "/dl"},
      {"the last line wins", std::nullopt,
       "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h + "/b"},
      {"shell escapes", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\\$c\"", h + "/a\"b$c"},
      {"$HOME alone", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME\"", h},
      {"no download line", std::nullopt, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", h + "/Downloads"},
      {"commented out", std::nullopt, "# XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", h + "/Downloads"},
      {"a relative value", std::nullopt, "XDG_DOWNLOAD_DIR=\"dl\"\n", h + "/Downloads"},
      {"another variable", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", h + "/Downloads"},
      {"no closing quote", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/dl\n", h + "/Downloads"},
      {"no quotes", std::nullopt, "XDG_DOWNLOAD_DIR=$HOME/dl\n", h + "/Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config_home);
    const std::string folder = c.xdg_config_home && c.xdg_config_home->starts_with('/')
                                   ? *c.xdg_config_home
                                   : h + "/.config";
    std::remove((folder + "/user-dirs.dirs").c_str());
    if (c.user_dirs) {
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/user-dirs.dirs") << *c.user_dirs;
    }
    EXPECT_EQ(drive_folder('D'), c.folder);
    EXPECT_EQ(drive_folder('d'), c.folder);
  }
}

TEST(WindowsPath, DriveFolderFollowsTheXdgRules) {
  testing::TempDir home;
  ScopedEnv home_env("HOME", home.path());
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::string folder;
  };
  const Case cases[] = {
      {"/srv/data", "/srv/data/dorvane/drive_c"},
      {std::nullopt, home.path() + "/.local/share/dorvane/drive_c"},
      {"", home.path() + "/.local/share/dorvane/drive_c"},
      {"relative/data", home.path() + "/.local/share/dorvane/drive_c"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg_data_home.value_or("(unset)"));
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(drive_folder('C'), c.folder);
    EXPECT_EQ(drive_folder('c'), c.folder);
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(to_native_path("c:\\x"), home.path() + "/.local/share/dorvane/drive_c/x");
  EXPECT_TRUE(is_folder(home.path() + "/.local/share/dorvane/drive_c"));
}

}  // namespace
}  // namespace dorvane
