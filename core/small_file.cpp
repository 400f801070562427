// The small whole files of core/target_file.h, named relative to their folder.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "core/folder_entry.h"
#include "core/target_file.h"

namespace dorvane {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) errno = EIO;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// A short name, so that the longest final name still fits beside it, which no
// other writer in this or another process picks at the same moment.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".dorvane-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

}  // namespace

EntryOutcome write_small_file(std::string_view path, std::string_view bytes) {
  const FolderEntry entry(path);
  struct stat info {};
  const EntryOutcome present = entry.stat_name(info);
  // The one in place must be a regular file of ours (or nothing) to be replaced.
  if (present.status != EntryStatus::kOk && present.status != EntryStatus::kAbsent) return present;
  const std::string temporary = temporary_name();
  const int fd = openat(entry.folder(), temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | kEntryOpenFlags, 0666);
  if (fd < 0) return outcome_of_error(errno);
  // fsync before the rename: after a crash the name never shows an empty file.
  int error = 0;
  if (!write_all(fd, bytes) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 &&
      renameat(entry.folder(), temporary.c_str(), entry.folder(), entry.name()) != 0) {
    error = errno;
  }
  if (error == 0) return {EntryStatus::kOk, 0};
  unlinkat(entry.folder(), temporary.c_str(), 0);
  return outcome_of_error(error);
}

SmallFile read_small_file(std::string_view path, std::size_t limit) {
  const FolderEntry entry(path);
  struct stat info {};
  SmallFile result{entry.stat_name(info), ""};
  if (result.outcome.status != EntryStatus::kOk) return result;
  const int fd = openat(entry.folder(), entry.name(), O_RDONLY | kEntryOpenFlags);
  if (fd < 0) return {outcome_of_error(errno), ""};
  result.outcome = {EntryStatus::kOk, 0};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.outcome = {EntryStatus::kNotRegular, 0};
  } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
    result.outcome = {EntryStatus::kTooLarge, 0};
  }
  // Read up to one byte past the limit: the size seen by fstat may change.
  char buffer[4096];
  while (result.outcome.status == EntryStatus::kOk) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) result.outcome = outcome_of_error(errno);
    if (count <= 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(count));
    if (result.bytes.size() > limit) result.outcome = {EntryStatus::kTooLarge, 0};
  }
  close(fd);
  if (result.outcome.status != EntryStatus::kOk) result.bytes.clear();
  return result;
}

EntryOutcome remove_small_file(std::string_view path) {
  const FolderEntry entry(path);
  struct stat info {};
  const EntryOutcome present = entry.stat_name(info);
  if (present.status != EntryStatus::kOk) return present;
  if (unlinkat(entry.folder(), entry.name(), 0) != 0) return outcome_of_error(errno);
  return {EntryStatus::kOk, 0};
}

}  // namespace dorvane
