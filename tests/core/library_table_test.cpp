/*
 * Tests how library entries are bound on their first call and released again. Built-in libraries
 * are exercised in this process. Real shared objects are exercised in a copy of the test program:
 * run_child copies the binary into a temporary folder and passes the actions through environment
 * variables. The global environment below catches that copy before any test runs and lets it
 * report each action as one line ending in the load count. Each in-process test calls
 * release_bound_libraries first, because the table of bound entries and its load count are shared
 * by the whole process.
 */
#include "core/library_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/fatal_error.h"
#include "core/program_folder.h"
#include "core/windows_path.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// ---- the child side of the binding tests ----
// A copy of this program, run in a folder of its own, performs the calls named
// in DORVANE_BINDING_CHILD and writes what it saw to the file named in
// DORVANE_BINDING_REPORT; a fatal stop ends it with 255.

void run_binding_child(const std::string& actions, const char* report_path) {
  // Exit code 1 marks a report that could not be opened, apart from 0 for a clean run and 255 for
  // a fatal stop.
  FILE* report = std::fopen(report_path, "w");
  if (report == nullptr) std::exit(1);
  std::istringstream words(actions);
  // Actions are separated by whitespace. Each one writes one line, so the report shows a line for
  // every action that finished.
  for (std::string action; words >> action;) {
    if (action == "attach") {
      std::fprintf(report, "attach=%d",
                   library_call<lib::kSkinAttachEx>("C:\\Windows\\win8.she", ""));
    } else if (action == "aero") {
      std::fprintf(report, "aero=%d",
                   library_call<lib::kSkinAdjustAero>(210, 0, 0, 3, 0, 0, 0, 0, 0));
    } else if (action == "resident") {
      // Whether the copy in the Windows directory is still mapped into the process.
      const std::string path = to_native_path("C:\\Windows\\jedata.dll");
      // RTLD_NOLOAD only looks for an object that is already loaded and never loads it. A hit
      // takes a reference, which the dlclose below gives back so the check changes nothing.
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      std::fprintf(report, "resident=%d", handle != nullptr);
      if (handle != nullptr) dlclose(handle);
    } else if (action == "release") {
      release_bound_libraries();
      std::fprintf(report, "released");
    } else if (action == "folder") {
      std::fprintf(report, "folder=%s", program_folder().c_str());
    }
    // The load count after each action shows whether that action bound anything new. A repeated
    // call that leaves it unchanged proves the entry was bound once.
    std::fprintf(report, " loads=%d\n", library_load_count());
    // Flushing after every line keeps the lines of earlier actions in the file when a later action
    // ends the process with a fatal stop.
    std::fflush(report);
  }
}

class BindingChild : public ::testing::Environment {
 public:
  // Global environments are set up before any test, so a copy started with DORVANE_BINDING_CHILD
  // runs only its actions. It exits 0 unless a fatal stop ends it with 255 first.
  void SetUp() override {
    if (const char* actions = std::getenv("DORVANE_BINDING_CHILD")) {
      run_binding_child(actions, std::getenv("DORVANE_BINDING_REPORT"));
      std::exit(0);
    }
  }
};
// Kept in a namespace-scope constant so that registration happens during static initialisation,
// before main runs the tests.
const auto* const binding_child = ::testing::AddGlobalTestEnvironment(new BindingChild);

// ---- in-process tests: the built-in libraries ----

Word record_words(Word a1, Word a2, Word a3, Word a4) {
  // Each argument becomes one decimal digit, so the result shows the order in which the words
  // arrived: (1, 2, 3, 4) gives 1234. This only holds while each word is below 10.
  return a1 * 1000 + a2 * 100 + a3 * 10 + a4;
}

TEST(LibraryTable, CallWindowProcCallsTheRoutineWithItsFourWords) {
  // Clears bindings left by earlier tests, so the load count and the binding order start from this
  // test's calls.
  release_bound_libraries();
  const std::int32_t loads = library_load_count();
  EXPECT_EQ(library_call<lib::kCallProgressRoutine>(&record_words, 1, 2, 3, 4), 1234);
  EXPECT_EQ(library_call<lib::kCallFinishRoutine>(&record_words, 4, 3, 2, 1), 4321);
  EXPECT_EQ(library_call<lib::kCallProgressRoutine>(&record_words, 0, 0, 0, 9), 9);
  EXPECT_EQ(library_call<lib::kCoInitialize>(nullptr), 0);
  library_call<lib::kCoUninitialize>();
  // kCallProgressRoutine is called twice but adds one load. The four entries add four.
  EXPECT_EQ(library_load_count(), loads + 4);  // one per entry, none for a second call
  // Entries are listed by their numbers, in the order of their first calls.
  EXPECT_EQ(binding_order(), (std::vector<int>{12, 13, 9, 10}));
  release_bound_libraries();
  EXPECT_FALSE(entry_is_bound(lib::kCallProgressRoutine));
  EXPECT_TRUE(binding_order().empty());
}

// A stand-in network library: every function answers with its entry's number.
Handle fake_open(const char*, std::uint32_t, const char*, const char*, std::uint32_t) {
  return reinterpret_cast<Handle>(1);
}
std::int32_t fake_close(Handle) {
  return 2;
}
Handle fake_connect(Handle, const char*, std::int32_t, const char*, const char*, std::uint32_t,
                    std::uint32_t, Word) {
  return reinterpret_cast<Handle>(3);
}
Handle fake_open_request(Handle, const char*, const char*, const char*, const char*, const char**,
                         std::uint32_t, Word) {
  return reinterpret_cast<Handle>(4);
}
std::int32_t fake_send(Handle, const char*, std::uint32_t, const void*, std::uint32_t) {
  return 5;
}
std::int32_t fake_read(Handle, void*, std::uint32_t, std::uint32_t*) {
  return 7;
}
std::int32_t fake_query(Handle, std::uint32_t, void*, std::uint32_t*, std::uint32_t*) {
  return 8;
}

// Resolves a function name to its fake, or null for any other name, the way a library lookup
// would.
void* fake_network(std::string_view name) {
  if (name == "InternetOpenA") return reinterpret_cast<void*>(&fake_open);
  if (name == "InternetCloseHandle") return reinterpret_cast<void*>(&fake_close);
  if (name == "InternetConnectA") return reinterpret_cast<void*>(&fake_connect);
  if (name == "HttpOpenRequestA") return reinterpret_cast<void*>(&fake_open_request);
  if (name == "HttpSendRequestA") return reinterpret_cast<void*>(&fake_send);
  if (name == "InternetReadFile") return reinterpret_cast<void*>(&fake_read);
  if (name == "HttpQueryInfoA") return reinterpret_cast<void*>(&fake_query);
  return nullptr;
}

// Resolves nothing, so every function asked of a library registered with it is missing.
void* nothing(std::string_view) {
  return nullptr;
}

TEST(LibraryTable, EntriesBindInTheOrderOfTheirFirstCallsAndOnlyOnce) {
  release_bound_libraries();
  // Registered under a mixed-case name while the calls below look it up under the name the table
  // uses. The test passing relies on that comparison ignoring case.
  register_builtin_library("WinINet.DLL", &fake_network);  // names compare without case
  const std::int32_t loads = library_load_count();
  // In the second round every entry is already bound, so neither the order nor the count may grow.
  for (int round = 0; round < 2; ++round) {  // a resolve, then a second one
    const Handle internet = library_call<lib::kInternetOpen>("agent", 0, nullptr, nullptr, 0);
    const Handle connection =
        library_call<lib::kInternetConnect>(internet, "host", 80, nullptr, nullptr, 3, 0, 0);
    const Handle request = library_call<lib::kHttpOpenRequest>(connection, "GET", "/", "HTTP/1.1",
                                                               nullptr, nullptr, 0, 0);
    EXPECT_EQ(request, reinterpret_cast<Handle>(4));
    EXPECT_EQ(library_call<lib::kHttpSendRequestText>(request, "", 0, nullptr, 0), 5);
    std::uint32_t read = 0;
    EXPECT_EQ(library_call<lib::kInternetReadFile>(request, nullptr, 0, &read), 7);
    EXPECT_EQ(library_call<lib::kHttpQueryInfo>(request, 0, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(library_call<lib::kInternetCloseHandle>(request), 2);
  }
  // Each fake returns its own entry's number, so this is open 1, connect 3, request 4, send 5,
  // read 7, query 8 and close 2, in call order.
  EXPECT_EQ(binding_order(), (std::vector<int>{1, 3, 4, 5, 7, 8, 2}));
  EXPECT_EQ(library_load_count(), loads + 7);
  EXPECT_FALSE(entry_is_bound(lib::kHttpSendRequestBytes));  // never called, never bound
  release_bound_libraries();
  // Leaves the name registered with no functions, so later tests cannot reach these fakes.
  register_builtin_library("wininet.dll", &nothing);
}

TEST(LibraryTableDeathTest, AFunctionMissingFromABuiltinLibraryIsFatal) {
  register_builtin_library("wininet.dll", &nothing);
  // EXPECT_EXIT runs the statement in a child process. The pattern escapes the dot and requires
  // the message to name both the library and the function.
  EXPECT_EXIT(bind_entry(lib::kInternetReadFile), ::testing::ExitedWithCode(255),
              "wininet\\.dll.*InternetReadFile");
}

// ---- binding real shared objects, in a copy of this program ----

struct ChildRun {
  int exit_code;
  std::string report;  // what the child wrote of its calls
  std::string output;  // its standard output and error
};

// Runs a copy of this program from dir/program with the drives under dir/data.
ChildRun run_child(const testing::TempDir& dir, const char* actions) {
  // std::filesystem::copy_file throws if the target already exists, so each TempDir serves a
  // single run.
  const fs::path program = fs::path(dir.make_dir("program")) / "binding_child";
  fs::copy_file("/proc/self/exe", program);
  // The copy needs the execute bit to be started.
  fs::permissions(program, fs::perms::owner_all);
  // Moves the drives under dir/data, so "C:\Windows" resolves to data/dorvane/drive_c/Windows
  // inside the temporary folder. The child inherits these variables.
  setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  setenv("DORVANE_BINDING_CHILD", actions, 1);
  setenv("DORVANE_BINDING_REPORT", dir.file("report").c_str(), 1);
  const auto result = testing::run_command({program.string()});
  // Unset again so that tests run later in this process see none of them.
  unsetenv("XDG_DATA_HOME");
  unsetenv("DORVANE_BINDING_CHILD");
  unsetenv("DORVANE_BINDING_REPORT");
  return {result.exit_code, testing::read_file(dir.file("report")), result.output};
}

// The title of the fatal box, converted to UTF-8 as it appears in the child's output. Its presence
// marks a fatal stop.
const std::string kTitle = cp936_to_utf8("错误");

TEST(LibraryTable, BindsTheProgramFolderFirstThenTheWindowsDirectory) {
  struct Case {
    const char* name;
    const char* in_program_folder;  // which build of "jedata.dll" lies there, if any
    const char* in_windows_folder;
    const char* actions;
    int exit_code;
    std::string printed;  // what the child printed before it ended
    std::string message;  // the fatal message it ended with, or ""
    mode_t windows_mode = 0755;
  };
  // The expected messages are built by the same function the library table uses and converted to
  // UTF-8 for comparison with the output.
  const std::string missing_aero =
      cp936_to_utf8(library_function_missing_message("jedata.dll", "SkinH_AdjustAero"));
  const std::string missing_attach =
      cp936_to_utf8(library_function_missing_message("jedata.dll", "SkinH_AttachEx"));
  // In the first case both attaches bind once (loads=1), then aero stops fatally instead of
  // falling back to the complete copy in the Windows directory. In the third case release unmaps
  // the library but leaves the load count at 2. Where nothing can be found, the stop comes while
  // the first line's arguments are still being evaluated, so the report is empty.
  const Case cases[] = {
      {"the program folder wins even when it lacks the function", SKIN_STUB_PARTIAL, SKIN_STUB_FULL,
       "attach attach aero", 255, "attach=1 loads=1\nattach=1 loads=1\n", missing_aero},
      {"the program folder wins when it is complete", SKIN_STUB_FULL, SKIN_STUB_PARTIAL,
       "aero attach", 0, "aero=213 loads=1\nattach=2 loads=2\n", ""},
      {"the Windows directory serves a bare name", nullptr, SKIN_STUB_FULL,
       "attach aero attach resident release resident", 0,
       "attach=2 loads=1\naero=213 loads=2\nattach=2 loads=2\nresident=1 loads=2\n"
       "released loads=2\nresident=0 loads=2\n",
       ""},
      {"nowhere", nullptr, nullptr, "attach", 255, "", missing_attach},
      {"a Windows directory others may write to is not searched", nullptr, SKIN_STUB_FULL, "attach",
       255, "", missing_attach, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.in_program_folder != nullptr) {
      fs::copy_file(c.in_program_folder, fs::path(dir.make_dir("program")) / "jedata.dll");
    }
    if (c.in_windows_folder != nullptr) {
      const std::string windows = dir.make_dir("data/dorvane/drive_c/Windows");
      fs::copy_file(c.in_windows_folder, fs::path(windows) / "jedata.dll");
      // The mode is set after the copy, so copying works whatever the case asks for. 0777 makes
      // the directory writable by others.
      chmod(windows.c_str(), c.windows_mode);
    }
    const ChildRun result = run_child(dir, c.actions);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_EQ(result.report, c.printed);
    // The fatal box goes to standard error; without a fatal stop nothing does.
    EXPECT_EQ(result.output.find(kTitle) != std::string::npos, !c.message.empty());
    // For non-fatal cases the message is empty, and find("") returns 0, so this check always
    // passes there.
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
}

TEST(LibraryTable, TheProgramFolderIsTheFolderOfTheRunningCopy) {
  testing::TempDir dir;
  const ChildRun result = run_child(dir, "folder");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Compared with the canonical path, since the temporary folder may lie behind a symlink. Asking
  // for the folder binds nothing, hence loads=0.
  EXPECT_EQ(result.report, "folder=" + fs::canonical(dir.file("program")).string() + " loads=0\n");
}

}  // namespace
}  // namespace dorvane
