#include "core/folder_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/windows_path.h"

namespace dorvane {

FolderEntry::FolderEntry(std::string_view path) {
  const std::string native = to_native_path(path);
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : native.substr(0, slash);
  name_ = slash == std::string::npos ? native : native.substr(slash + 1);
  // No name, or "." and "..", would name a folder.
  if (name_.empty() || name_ == "." || name_ == "..") {
    outcome_ = {EntryStatus::kNotRegular, EISDIR};
    return;
  }
  // O_PATH: only search permission is needed, as for any path through the folder.
  folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ >= 0) {
    outcome_ = {EntryStatus::kOk, 0};
  } else if (errno == ENOENT || errno == ENOTDIR) {
    outcome_ = {EntryStatus::kFolderMissing, errno};
  } else {
    outcome_ = outcome_of_error(errno);
  }
}

FolderEntry::~FolderEntry() {
  if (folder_ >= 0) close(folder_);
}

EntryOutcome FolderEntry::stat_name(struct stat& info) const {
  if (outcome_.status != EntryStatus::kOk) return outcome_;
  if (fstatat(folder_, name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return outcome_of_error(errno);
  if (!S_ISREG(info.st_mode)) return {EntryStatus::kNotRegular, 0};
  return {EntryStatus::kOk, 0};
}

EntryOutcome outcome_of_error(int error) {
  switch (error) {
    case ENOENT:
      return {EntryStatus::kAbsent, error};
    case EEXIST:
      return {EntryStatus::kExists, error};
    case ELOOP:   // O_NOFOLLOW met a symbolic link
    case EISDIR:  // a folder opened for writing or renamed over
    case ENXIO:   // a FIFO without reader, or a socket
      return {EntryStatus::kNotRegular, error};
    case ETXTBSY:
    case EWOULDBLOCK:
      return {EntryStatus::kInUse, error};
    case ENAMETOOLONG:
      return {EntryStatus::kNameTooLong, error};
    default:
      return {EntryStatus::kFailed, error};
  }
}

}  // namespace dorvane
