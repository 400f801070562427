#include "core/file_table.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace dorvane {

OpenFiles& OpenFiles::instance() {
  static OpenFiles files;
  return files;
}

// Sharing works as Windows share modes do: a new open goes ahead only when every
// open of the same file already present lets others do what the new one asks,
// and the new one's sharing lets others do what each present one does.
// Within the process the table decides exactly. Between processes flock
// carries it: sharing "nothing" takes an exclusive lock and the others a shared
// one, so an exclusive open keeps every other opener out and cannot get in
// beside one. flock cannot say "deny reading" or "deny writing": between
// processes, those let in what "read and write" lets in.
AdmitResult OpenFiles::admit(int fd, unsigned access, unsigned shared, bool empty_it) {
  std::lock_guard lock(mutex_);
  AdmitResult result;
  struct stat info {};
  if (last_number_ == std::numeric_limits<std::int32_t>::max()) {  // never reuse
    result.error = EMFILE;
  } else if (fstat(fd, &info) != 0) {
    result.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    result.status = Admission::kNotRegular;
  } else if (conflicts(info.st_dev, info.st_ino, access, shared)) {
    result.status = Admission::kInUse;
  } else if (flock(fd, (shared == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    result.error = errno;
    if (errno == EWOULDBLOCK) result.status = Admission::kInUse;
  } else if (empty_it && ftruncate(fd, 0) != 0) {
    result.error = errno;
  } else {
    files_.push_back({++last_number_, fd, info.st_dev, info.st_ino, access, shared});
    return {Admission::kAdmitted, 0, last_number_};
  }
  ::close(fd);
  return result;
}

void OpenFiles::close(std::int32_t number) {
  std::lock_guard lock(mutex_);
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->number == number) {
      ::close(it->fd);
      *it = files_.back();
      files_.pop_back();
      return;
    }
  }
}

bool OpenFiles::conflicts(dev_t device, ino_t inode, unsigned access, unsigned shared) const {
  for (const Entry& file : files_) {
    if (file.device != device || file.inode != inode) continue;
    if ((access & ~file.shared) != 0 || (file.access & ~shared) != 0) return true;
  }
  return false;
}

}  // namespace dorvane
