// The settings file on disk: where it lies, reading it safely, writing it through
// a new file renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/settings.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

// Gives texts such as "cannot open it: Permission denied", built from the caller's words and the
// system's message for the error.
std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Owns one descriptor and closes it when destroyed. release() hands it to the caller, so
// save_settings can close it itself and check the result of close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

enum class ReadResult { kRead, kMissing, kFailed };

// The whole file, when it is a regular file of at most kMaxSettingsBytes.
ReadResult read_small_file(const std::string& path, std::string& text, std::string& problem) {
  // O_NONBLOCK keeps a FIFO placed under this name from blocking the open. ENOENT becomes
  // kMissing, so an absent file gives no warning.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    problem = errno_text("cannot open it", errno);
    return ReadResult::kFailed;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    problem = errno_text("cannot read it", errno);
    return ReadResult::kFailed;
  }
  // Type and size are checked on the open descriptor, so the checks apply to the same file that is
  // then read.
  if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
    return ReadResult::kFailed;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSettingsBytes) {
    problem = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
    return ReadResult::kFailed;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = errno_text("cannot read it", errno);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The stat size was taken before reading, so this limit also stops a file that grows while it
    // is being read.
    if (text.size() > kMaxSettingsBytes) {  // it grew while being read
      problem = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
      return ReadResult::kFailed;
    }
  }
  return ReadResult::kRead;
}

// Makes the folder and its missing parents, private to the user as XDG asks.
bool make_folders(const std::string& path) {
  // The search starts at index 1, so the leading slash of an absolute path never yields an empty
  // part. For example, "/a/b" creates "/a" and then "/a/b". EEXIST is accepted because parents
  // usually exist, and the final stat rejects a name that exists but is not a folder.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as failure, so the loop cannot spin without making progress.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Where the file's bytes live: a settings file linked from elsewhere (a dotfiles
// folder, say) is rewritten where the link leads, so the link stays.
std::string link_target(const std::string& path) {
  struct stat info {};
  // When the name is not a link, the name itself is where the bytes live.
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: replaced by the file
  std::string target = resolved;
  std::free(resolved);
  return target;
}

}  // namespace

std::string settings_file_path() {
  // A relative XDG_CONFIG_HOME is ignored, as XDG requires. For example, "/x" gives
  // "/x/dorvane/dorvane.conf".
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/dorvane/dorvane.conf";
  }
  const std::string home = home_folder();
  // The empty result makes reading find nothing and saving fail with "no place".
  return home.empty() ? home : home + "/.config/dorvane/dorvane.conf";
}

SettingsFile read_settings_file(const std::string& path) {
  SettingsFile file;
  // With no path there is no file, and no warning either.
  if (path.empty()) return file;
  std::string text, problem;
  switch (read_small_file(path, text, problem)) {
    case ReadResult::kRead:
      file.found = true;
      file.parsed = parse_settings(text);
      for (std::string& warning : file.parsed.warnings) warning = path + ": " + warning;
      break;
    case ReadResult::kMissing:
      break;
    case ReadResult::kFailed:
      // An unreadable file contributes no values, only this one warning.
      file.parsed.warnings.push_back(path + ": " + problem + "; not used");
      break;
  }
  return file;
}

Settings load_settings(const SettingsLayer& command_line, std::vector<std::string>* warnings,
                       const std::string& path) {
  const SettingsFile file = read_settings_file(path);
  if (warnings != nullptr) {
    warnings->insert(warnings->end(), file.parsed.warnings.begin(), file.parsed.warnings.end());
  }
  const SettingsLayer environment =
      environment_settings([](const char* name) { return std::getenv(name); });
  // Layers are listed from strongest to weakest: command line, then environment, then file, with
  // the built-ins under all three.
  return layer_settings({&command_line, &environment, &file.parsed.values}, builtin_settings());
}

bool save_settings(const Settings& settings, const std::string& link_path, std::string* error) {
  const auto fail = [&](std::string problem) {
    if (error != nullptr) *error = link_path + ": " + std::move(problem);
    return false;
  };
  const std::string path = link_target(link_path);
  const std::size_t slash = path.rfind('/');
  // Rejects an empty path, a path without a folder, and one ending in a slash, since none of them
  // names a file to replace.
  if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
    return fail("no place for the settings file");
  }
  // A file directly under the root, such as "/a.conf" (slash at 0), gets the folder "/" rather
  // than an empty one.
  const std::string folder = path.substr(0, std::max<std::size_t>(slash, 1));
  if (!make_folders(folder)) return fail(errno_text("cannot make its folder", errno));

  std::string old_text, problem;
  // A missing file is fine: old_text stays empty, and the rewrite builds the text from the
  // settings alone.
  if (read_small_file(path, old_text, problem) == ReadResult::kFailed) {
    // What is there cannot be kept, so it is not replaced either.
    return fail(problem);
  }
  const std::string text = rewrite_settings_text(old_text, settings);

  // The new file is made beside the target, so the rename below stays within one file system and
  // replaces the old file in a single step.
  std::string temporary = path + ".XXXXXX";
  Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text("cannot write it", errno));
  const bool written =
      fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), text) && fsync(fd.get()) == 0;
  // Saved before close, which may change errno, so a failure reports the cause of the step that
  // failed.
  const int write_error = errno;
  // A failed close also counts as a failed write, and the unfinished file is removed, leaving the
  // old one untouched.
  if (close(fd.release()) != 0 || !written) {
    unlink(temporary.c_str());
    return fail(errno_text("cannot write it", written ? errno : write_error));
  }
  // If the rename fails, the old file stays as it was, and only the temporary file is removed.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    unlink(temporary.c_str());
    return fail(errno_text("cannot replace it", rename_error));
  }
  return true;
}

}  // namespace dorvane
