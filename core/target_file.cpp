#include "core/target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_table.h"
#include "core/files.h"
#include "core/folder_entry.h"

namespace dorvane {
namespace {

constexpr unsigned kRead = OpenFiles::kRead;
constexpr unsigned kWrite = OpenFiles::kWrite;

struct AccessMode {
  int flags;
  unsigned access;
  unsigned shared;  // what other opens may do meanwhile
};

AccessMode mode_of(TargetAccess access) {
  switch (access) {
    case TargetAccess::kCreateNew:
      return {O_RDWR | O_CREAT | O_EXCL, kRead | kWrite, 0};
    case TargetAccess::kResume:
      return {O_RDWR, kRead | kWrite, 0};
    case TargetAccess::kRead:
      break;
  }
  return {O_RDONLY, kRead, kRead};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name when it still names `file` (same device and inode) and the
// file is empty: a name replaced meanwhile is left alone.
bool remove_if_still_empty(const FolderEntry& entry, const struct stat& file) {
  struct stat now {};
  return entry.stat_name(now).status == EntryStatus::kOk && same_file(now, file) &&
         now.st_size == 0 && unlinkat(entry.folder(), entry.name(), 0) == 0;
}

}  // namespace

TargetEntry inspect_target(std::string_view path) {
  const FolderEntry entry(path);
  struct stat info {};
  TargetEntry result{entry.stat_name(info), 0};
  if (result.outcome.status == EntryStatus::kOk) result.length = info.st_size;
  return result;
}

OpenedTarget open_target(std::string_view path, TargetAccess access) {
  const FolderEntry entry(path);
  if (entry.outcome().status != EntryStatus::kOk) return {entry.outcome(), 0};
  const AccessMode mode = mode_of(access);
  struct stat info {};
  if (access != TargetAccess::kCreateNew) {
    // Opening a FIFO or a device may already act on it: look before opening.
    if (const EntryOutcome seen = entry.stat_name(info); seen.status != EntryStatus::kOk) {
      return {seen, 0};
    }
  }
  const int fd = openat(entry.folder(), entry.name(), mode.flags | kEntryOpenFlags, 0666);
  if (fd < 0) {
    const int error = errno;
    // O_EXCL meets a link or a FIFO as "exists": say what it really is.
    if (error == EEXIST && entry.stat_name(info).status == EntryStatus::kNotRegular) {
      return {{EntryStatus::kNotRegular, error}, 0};
    }
    return {outcome_of_error(error), 0};
  }
  if (fstat(fd, &info) != 0) info = {};
  const AdmitResult admitted = OpenFiles::instance().admit(fd, mode.access, mode.shared, false);
  switch (admitted.status) {
    case Admission::kAdmitted:
      return {{EntryStatus::kOk, 0}, admitted.number};
    case Admission::kNotRegular:
      return {{EntryStatus::kNotRegular, 0}, 0};
    case Admission::kInUse:
    case Admission::kFailed:
      break;
  }
  // A file made here and then refused is not left behind.
  if (access == TargetAccess::kCreateNew) remove_if_still_empty(entry, info);
  if (admitted.status == Admission::kInUse) return {{EntryStatus::kInUse, admitted.error}, 0};
  return {{EntryStatus::kFailed, admitted.error}, 0};
}

FileIdentity identify_file(std::int32_t file) {
  struct stat info {};
  if (!OpenFiles::instance().with_fd(file, false,
                                     [&info](int fd) { return fstat(fd, &info) == 0; })) {
    return {};
  }
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size)};
}

bool close_and_remove_if_empty(std::int32_t file, std::string_view path) {
  struct stat info {};
  const bool known =
      OpenFiles::instance().with_fd(file, false, [&info](int fd) { return fstat(fd, &info) == 0; });
  // Removed while still open and locked, so no other download can have begun
  // writing into it meanwhile.
  const bool removed = known && remove_if_still_empty(FolderEntry(path), info);
  close_file(file);
  return removed;
}

}  // namespace dorvane
