/*
 * Tests how Windows program paths become native ones. A drive letter maps to a drive_<letter>
 * folder under the XDG data home, except D:, which maps to the user's download folder. Backslashes
 * become slashes without touching double-byte trail bytes, and code page 936 text becomes UTF-8.
 * The download folder comes from a user-dirs.dirs file read under strict rules, and
 * is_private_folder checks ownership and write rights up to the home or data home. Each test
 * points HOME and the XDG variables at temporary folders through ScopedEnv, which sets them only
 * for its own scope.
 */
#include "core/windows_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::utf8;

// stat follows links, so a link to a folder also counts as a folder.
bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using testing::ScopedEnv;
using namespace std::string_literals;

// `text` with comment bytes after it up to `size` bytes in all.
std::string padded_to(std::string text, std::size_t size) {
  // Both callers ask for more bytes than the line holds, so the text only grows: to exactly 64
  // KiB, and to one byte more.
  text.resize(size, '#');
  return text;
}

TEST(WindowsPath, MapsDrivesAndSeparatorsAndLeavesOtherPathsAlone) {
  testing::TempDir data;
  testing::TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", data.path());
  ScopedEnv home_env("HOME", home.path());
  // With XDG_CONFIG_HOME unset and no ~/.config/user-dirs.dirs, D: is home/Downloads.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  const std::string drives = data.path() + "/dorvane/drive_";
  const std::string downloads = home.path() + "/Downloads";
  struct Case {
    std::string windows_path;  // a program text, code page 936
    std::string native;        // UTF-8
    std::string made_folder;   // the drive folder that must exist afterwards, if any
  };
  // "C:" alone is the drive folder itself, and "C:name.txt" is taken as relative to the drive
  // root. A trailing separator is kept. Paths without a single-letter drive, such as "1:" or
  // "CD:", only have their separators turned into slashes.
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
    // Mapping a drive path creates that drive's folder as a side effect.
    if (!c.made_folder.empty()) {
      EXPECT_TRUE(is_folder(c.made_folder));
    }
  }
  EXPECT_FALSE(is_folder(drives + "y"));  // only drives that were used are made
  // D: never gets a drive_d folder, since it maps to the download folder instead.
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
  // $HOME stands for the home, and the value must be an absolute path in double quotes.
  const std::string written =  // as xdg-user-dirs-update writes it
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/" +
      utf8(u8"下载") +
      "\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  // Any value that is rejected falls back to home/Downloads, and so does a bad last line, even
  // after a good one. Inside steps are resolved: "$HOME/./a/../b//c/" gives h/b/c, and
  // "/srv/../../dl/." gives "/dl", because ".." at the root stays at the root.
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
      // Values that would send files elsewhere than the folder shown.
      {"a zero byte", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/dl\0/../../x\"\n"s, h + "/Downloads"},
      {"a control byte", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/d\x01l\"\n", h + "/Downloads"},
      {"a tab", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/d\tl\"\n", h + "/Downloads"},
      {"DEL", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/d\x7fl\"\n", h + "/Downloads"},
      {"climbing out of the home", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/../../x\"\n",
       h + "/Downloads"},
      {"climbing out further in", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/a/../../x\"\n",
       h + "/Downloads"},
      {"a bad last line beats a good one", std::nullopt,
       "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/../x\"\n", h + "/Downloads"},
      {"steps that stay inside", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/./a/../b//c/\"\n",
       h + "/b/c"},
      {"an absolute folder, normalised", std::nullopt, "XDG_DOWNLOAD_DIR=\"/srv/../../dl/.\"\n",
       "/dl"},
      {"a file beyond 64 KiB", std::nullopt,
       padded_to("XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", 64 * 1024 + 1), h + "/Downloads"},
      {"a file of 64 KiB", std::nullopt, padded_to("XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", 64 * 1024),
       h + "/dl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config_home);
    // The file goes where drive_folder must look: an absolute XDG_CONFIG_HOME, otherwise
    // ~/.config, so a relative value is ignored.
    const std::string folder = c.xdg_config_home && c.xdg_config_home->starts_with('/')
                                   ? *c.xdg_config_home
                                   : h + "/.config";
    // Deletes the previous case's file, so a case without one really has none.
    std::remove((folder + "/user-dirs.dirs").c_str());
    if (c.user_dirs) {
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/user-dirs.dirs") << *c.user_dirs;
    }
    // The drive letter is matched in either case.
    EXPECT_EQ(drive_folder('D'), c.folder);
    EXPECT_EQ(drive_folder('d'), c.folder);
  }
}

// Only a regular file is read, and a FIFO is never waited on; a link to a file is
// the user's own and is followed.
TEST(WindowsPath, UserDirsMustBeARegularFile) {
  testing::TempDir home;
  ScopedEnv home_env("HOME", home.path());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  const std::string h = home.path();
  // The name drive_folder reads; each case puts a different kind of entry under it.
  const std::string file = home.make_dir(".config") + "/user-dirs.dirs";
  const std::string real = home.file("real-user-dirs");
  std::ofstream(real) << "XDG_DOWNLOAD_DIR=\"$HOME/linked\"\n";
  // A second FIFO outside the config folder, used as the target of the "a link to a FIFO" case.
  const std::string fifo = home.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string folder;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, h + "/Downloads"},
      {"a link to a FIFO", [&] { ASSERT_EQ(symlink(fifo.c_str(), file.c_str()), 0); },
       h + "/Downloads"},
      {"a folder", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }, h + "/Downloads"},
      {"a link to a file", [&] { ASSERT_EQ(symlink(real.c_str(), file.c_str()), 0); },
       h + "/linked"},
      {"a dangling link", [&] { ASSERT_EQ(symlink("missing", file.c_str()), 0); },
       h + "/Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's entry, which may be a folder, before the next one is made.
    std::filesystem::remove_all(file);
    c.make();
    // Asked on a thread of its own, so that a wait on the FIFO fails the test
    // instead of hanging it; a writer then lets the reader go.
    std::promise<std::string> asked;
    std::future<std::string> folder = asked.get_future();
    // If drive_folder blocks opening the FIFO, only this thread waits, and the main thread times
    // out after 5 seconds.
    std::thread reader([&asked] { asked.set_value(drive_folder('D')); });
    const bool answered = folder.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Opening the FIFO for reading and writing without blocking acts as a writer, which lets a
    // reader blocked in open go on. It is closed right away.
    if (!answered) close(open(file.c_str(), O_RDWR | O_NONBLOCK));
    // Joined in every case, so no thread outlives the promise and future it refers to.
    reader.join();
    EXPECT_TRUE(answered) << "waited on " << c.name;
    EXPECT_EQ(folder.get(), c.folder);
  }
}

TEST(WindowsPath, DriveFolderFollowsTheXdgRules) {
  testing::TempDir home;
  ScopedEnv home_env("HOME", home.path());
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::string folder;
  };
  // Only an absolute XDG_DATA_HOME is used. When it is unset, empty or relative, ~/.local/share is
  // used instead.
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
  // A lowercase drive maps to the same folder, and mapping the path creates it.
  EXPECT_EQ(to_native_path("c:\\x"), home.path() + "/.local/share/dorvane/drive_c/x");
  EXPECT_TRUE(is_folder(home.path() + "/.local/share/dorvane/drive_c"));
}

TEST(WindowsPath, AHomeMustBeAnAbsolutePath) {
  // A relative HOME is no home: the account's own home stands in, never the
  // current folder or a shared one.
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  for (const char* home : {"relative/home", ""}) {
    ScopedEnv home_env("HOME", home);
    // Only the shape of the result is checked, since the account's own home differs between
    // machines.
    const std::string folder = drive_folder('c');
    EXPECT_TRUE(folder.starts_with('/')) << folder;
    EXPECT_EQ(folder.find("relative"), std::string::npos) << folder;
    EXPECT_FALSE(folder.starts_with("/tmp/")) << folder;
  }
}

TEST(WindowsPath, PrivateFolderBelongsToTheUserUpToTheHome) {
  testing::TempDir home;  // made 0700 by the user
  testing::TempDir elsewhere;
  ScopedEnv home_env("HOME", home.path());
  struct Case {
    const char* title;
    std::optional<std::string> xdg_data_home;  // relative to `elsewhere`
    std::string folder;                        // absolute, made 0700 with its parents
    std::string loosen;                        // a folder made writable by others, or ""
    mode_t loose_mode;
    bool is_private;
  };
  // Both candidate folders are made each time; which one counts as inside the trusted area depends
  // on the XDG_DATA_HOME the case sets.
  const std::string in_home = home.path() + "/.local/share/dorvane/drive_c/Windows";
  const std::string in_data = elsewhere.path() + "/data/dorvane/drive_c/Windows";
  // Others being able to read the home is allowed; only write rights for the group or others, even
  // on a sticky folder, make the result false. A folder outside both the home and the data home is
  // never private.
  const Case cases[] = {
      {"all the user's own", std::nullopt, in_home, "", 0, true},
      {"home readable by all", std::nullopt, in_home, home.path(), 0755, true},
      {"group-writable folder", std::nullopt, in_home, in_home, 0770, false},
      {"others may write a parent", std::nullopt, in_home, home.path() + "/.local", 0703, false},
      {"group may write the home", std::nullopt, in_home, home.path(), 0770, false},
      {"sticky shared folder", std::nullopt, in_home, home.path() + "/.local/share", 01777, false},
      {"missing folder", std::nullopt, in_home + "/missing", "", 0, false},
      {"outside the home", std::nullopt, in_data, "", 0, false},
      {"data home outside the home", "/data", in_data, "", 0, true},
      {"shared data home", "/data", in_data, elsewhere.path() + "/data", 0777, false},
      // Above the data home nothing is asked: it is the user's own choice.
      {"above the data home", "/data", in_data, elsewhere.path(), 0777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home
                                       ? std::optional(elsewhere.path() + *c.xdg_data_home)
                                       : std::nullopt);
    for (const std::string& made : {in_home, in_data}) {
      std::filesystem::create_directories(made);
    }
    // Resets every folder from in_home up to, but not including, the home to 0700, so the previous
    // case's loosening does not carry over.
    for (std::string path = in_home; path != home.path(); path = path.substr(0, path.rfind('/'))) {
      chmod(path.c_str(), 0700);
    }
    // The >= test stops only after elsewhere itself has been reset, since that is the last path no
    // shorter than elsewhere.
    for (std::string path = in_data; path.size() >= elsewhere.path().size();
         path = path.substr(0, path.rfind('/'))) {
      chmod(path.c_str(), 0700);
    }
    chmod(home.path().c_str(), 0700);
    if (!c.loosen.empty()) chmod(c.loosen.c_str(), c.loose_mode);
    EXPECT_EQ(is_private_folder(c.folder), c.is_private);
  }
  // The last case left elsewhere at 0777; this sets it back.
  chmod(elsewhere.path().c_str(), 0700);
}

TEST(WindowsPath, PrivateFolderIsTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes root";
  testing::TempDir home;
  ScopedEnv home_env("HOME", home.path());
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const std::string folder = home.make_dir("theirs");
  chmod(folder.c_str(), 0700);
  ASSERT_TRUE(is_private_folder(folder));
  // Only ownership changes; the mode stays 0700, yet a folder owned by an id other than the
  // running user's is not private.
  ASSERT_EQ(chown(folder.c_str(), 54321, 54321), 0);
  EXPECT_FALSE(is_private_folder(folder));
}

}  // namespace
}  // namespace dorvane
