// The folder and final name of a path, with the folder opened, for the
// name-relative operations of core/target_file.h. Only core/ uses it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "core/target_file.h"

namespace dorvane {

// For every open of a final name: O_NOFOLLOW refuses a symbolic link; O_NONBLOCK
// keeps a FIFO that appeared after a check from blocking the open.
inline constexpr int kEntryOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

class FolderEntry {
 public:
  // Opens the folder part of `path` (a text of the program) the usual way,
  // following links; the final name is not looked at yet.
  explicit FolderEntry(std::string_view path);
  ~FolderEntry();
  FolderEntry(const FolderEntry&) = delete;
  FolderEntry& operator=(const FolderEntry&) = delete;

  // kOk when the folder is open and the final name is a plain name.
  const EntryOutcome& outcome() const { return outcome_; }
  int folder() const { return folder_; }
  const char* name() const { return name_.c_str(); }

  // The name's own entry, links not followed: kOk with `info` filled, kAbsent, ...
  EntryOutcome stat_name(struct stat& info) const;

 private:
  int folder_ = -1;
  std::string name_;
  EntryOutcome outcome_;
};

// The outcome of a failed call on the final name.
EntryOutcome outcome_of_error(int error);

}  // namespace dorvane
