// The program started as a process, the way a user starts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/embedded_images.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::utf8;

namespace fs = std::filesystem;

// Turns the embedded image bytes into a string, so they can be compared with what read_file
// returns.
std::string as_string(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each search resumes one character past the previous match, so overlapping matches count:
// count_of("aaa", "aa") is 2.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs `program` with a clean environment made of `variables`.
testing::CommandResult run_program(const std::string& program, std::vector<std::string> variables) {
  // env -i drops the inherited environment. Only PATH and the given variables reach the program,
  // and the run is given up to 60 seconds.
  std::vector<std::string> argv = {"env", "-i", "PATH=/usr/bin:/bin"};
  argv.insert(argv.end(), variables.begin(), variables.end());
  argv.push_back(program);
  return testing::run_command(argv, std::chrono::seconds(60));
}

class StartupTest : public ::testing::Test {
 protected:
  // HOME and XDG_DATA_HOME both point at the temporary folder, so everything the program writes
  // lands inside it.
  std::vector<std::string> test_environment() const {
    return {"QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + data_home_.path(),
            "HOME=" + data_home_.path(), "DORVANE_TEST_AUTOCLOSE=1"};
  }
  // This is the folder where the program puts drive C's Windows folder, under the data home.
  std::string windows_folder() const { return data_home_.path() + "/dorvane/drive_c/Windows"; }

  testing::TempDir data_home_;
};

TEST_F(StartupTest, WritesBothFilesOpensTheWindowAndShutsDownOnce) {
  // A stale, longer library from an earlier run is replaced whole.
  fs::create_directories(windows_folder());
  // The stale file is 200000 bytes. The exact comparison below fails if the new image is written
  // over it without truncating the rest.
  data_home_.write_file("dorvane/drive_c/Windows/jedata.dll", std::string(200000, 'x'));

  const testing::CommandResult result = run_program(DORVANE_PROGRAM, test_environment());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The shutdown routine prints release_state, so exactly one occurrence means it ran once.
  EXPECT_EQ(count_of(result.output, "release_state"), 1) << result.output;
  EXPECT_EQ(testing::read_file(windows_folder() + "/jedata.dll"), as_string(skin_library_image));
  EXPECT_EQ(testing::read_file(windows_folder() + "/win8.she"), as_string(skin_file_image));
  // The same images must also match the files that the build names by DORVANE_SKIN_LIBRARY and
  // DORVANE_SKIN_FILE.
  EXPECT_EQ(testing::read_file(DORVANE_SKIN_LIBRARY), as_string(skin_library_image));
  EXPECT_EQ(testing::read_file(DORVANE_SKIN_FILE), as_string(skin_file_image));
  // Nothing but the two files is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(windows_folder()), fs::directory_iterator()), 2);
}

// A jedata.dll placed beside a copied program lacks SkinH_AttachEx. The run must stop with exit
// code 255, print the message box text, and never reach release_state.
TEST_F(StartupTest, LibraryWithoutAttachInTheProgramsFolderIsFatal) {
  testing::TempDir program_folder;
  const std::string program = program_folder.file("dorvane");
  fs::copy_file(DORVANE_PROGRAM, program);
  fs::copy_file(DORVANE_SKIN_WITHOUT_ATTACH, program_folder.file("jedata.dll"));

  const testing::CommandResult result = run_program(program, test_environment());
  EXPECT_EQ(result.exit_code, 255) << result.output;
  EXPECT_NE(result.output.find(utf8(u8"message box: 错误: 运行时出错!")), std::string::npos)
      << result.output;
  EXPECT_NE(
      result.output.find(utf8(u8"无法找到指定DLL库文件“jedata.dll”中的输出命令“SkinH_AttachEx”")),
      std::string::npos)
      << result.output;
  EXPECT_EQ(count_of(result.output, "release_state"), 0)
      << "no shutdown routine after a fatal stop";
}

// Only the data home is passed: there is no QT_QPA_PLATFORM and no display variable. The program
// must fail and must not write the library.
TEST_F(StartupTest, WithoutADisplayItSaysSo) {
  const testing::CommandResult result =
      run_program(DORVANE_PROGRAM, {"XDG_DATA_HOME=" + data_home_.path()});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
  EXPECT_FALSE(testing::file_exists(windows_folder() + "/jedata.dll")) << "nothing written";
}

TEST_F(StartupTest, WritesNothingWhereOthersMayWrite) {
  struct Case {
    const char* title;
    std::string loosen;  // a folder of the chain made writable by others
    mode_t mode;
  };
  const Case cases[] = {
      {"Windows folder open to all", windows_folder(), 0777},
      {"home the group may write", data_home_.path(), 0770},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::create_directories(windows_folder());
    // In the first case the Windows folder itself is loosened; in the second it is the home above
    // it.
    chmod(c.loosen.c_str(), c.mode);

    const testing::CommandResult result = run_program(DORVANE_PROGRAM, test_environment());
    // The mode is set back to private before the checks, so the next case and the temporary
    // folder's cleanup start from a folder only the owner can write.
    chmod(c.loosen.c_str(), 0700);
    EXPECT_FALSE(testing::file_exists(windows_folder() + "/jedata.dll"));
    EXPECT_FALSE(testing::file_exists(windows_folder() + "/win8.she"));
    // Nor is a library loaded from there: with none elsewhere, start-up cannot attach the skin.
    EXPECT_EQ(result.exit_code, 255) << result.output;
    EXPECT_NE(
        result.output.find(utf8(u8"无法找到指定DLL库文件“jedata.dll”中的输出命令“SkinH_AttachEx”")),
        std::string::npos)
        << result.output;
  }
}

// The folder the drive folders fell back to without a home, where any user may create it.
const char kSharedWindowsFolder[] = "/tmp/.local/share/dorvane/drive_c/Windows";

// Another user's file at `folder`/`name`, in folders the program cannot write to, for
// the life of the object; then what it made is removed again.
class PlantedFile {
 public:
  // Each prefix of `folder` is tried in turn. For "/tmp/.local" these are "/tmp" and then
  // "/tmp/.local". Only folders that mkdir actually created are recorded, so folders that already
  // existed are never changed or removed.
  PlantedFile(const std::string& folder, const std::string& name, const std::string& source) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
      const std::string path = folder.substr(0, slash);
      if (mkdir(path.c_str(), 0755) == 0) made_.push_back(path);
      if (slash == std::string::npos) break;
    }
    file_ = folder + "/" + name;
    fs::copy_file(source, file_, fs::copy_options::overwrite_existing);
    // The created folders become read-only only after the copy, so the program cannot replace or
    // add files there.
    for (const std::string& path : made_) chmod(path.c_str(), 0555);
  }
  // The write bit comes back first so the file can be removed. Folders go deepest first, and rmdir
  // leaves any folder that is not empty.
  ~PlantedFile() {
    for (const std::string& path : made_) chmod(path.c_str(), 0755);
    std::remove(file_.c_str());
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;

 private:
  std::vector<std::string> made_;
  std::string file_;
};

TEST_F(StartupTest, WithoutAHomeItEndsWithAMessageAndLoadsNothingPlanted) {
  // A user without an account entry: an unused id, in a user namespace of its own.
  const std::vector<std::string> stranger = {"unshare", "--user", "--map-user=54321",
                                             "--map-group=54321"};
  // Running `true` under the same unshare arguments checks that user namespaces are available
  // before anything is planted.
  std::vector<std::string> probe = stranger;
  probe.push_back("true");
  if (testing::run_command(probe).exit_code != 0) GTEST_SKIP() << "no user namespaces here";

  // The planted library sits in the shared fallback folder for the whole run and is removed when
  // the test ends.
  const PlantedFile planted(kSharedWindowsFolder, "jedata.dll", DORVANE_PLANTED_SKIN);
  testing::TempDir program_folder;
  const std::string program = program_folder.file("dorvane");
  fs::copy_file(DORVANE_PROGRAM, program);

  std::vector<std::string> argv = stranger;
  for (const char* word : {"env", "-i", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                           "DORVANE_TEST_AUTOCLOSE=1"}) {
    argv.push_back(word);
  }
  argv.push_back(program);
  const testing::CommandResult result = testing::run_command(argv, std::chrono::seconds(60));

  // Exit code 1 with the no-home message. The output must not contain "planted library ran", which
  // would show that the planted library was loaded.
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find(utf8(u8"message box: 错误: 找不到当前用户的主文件夹")),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("planted library ran"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace dorvane
