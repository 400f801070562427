// Files opened by name relative to their folder, never through a symbolic link:
// the download target and the small files beside it. Paths are texts of the
// program (code page 936, Windows paths welcome), split at the last separator
// into a folder, opened as any folder is (it may be a link the user made), and
// a final name, which must name a regular file or nothing at all. A symbolic
// link (dangling or not), folder, FIFO or device under the final name is
// reported and left untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// What ends the name of every control file the downloader keeps beside a target.
inline constexpr std::string_view kControlSuffix = ".dorvane";

enum class EntryStatus {
  kOk,
  kAbsent,         // nothing carries the name
  kExists,         // a new file was asked for and the name is taken (it may be new)
  kNotRegular,     // a symbolic link, folder, FIFO, device or socket: left untouched
  kInUse,          // another open, here or in another process, keeps the file
  kNameTooLong,    // over the file system's limit on a name or path (ENAMETOOLONG)
  kFolderMissing,  // the folder part is missing or is not a folder
  kTooLarge,       // read_small_file: more bytes than the limit
  kFailed,         // another refusal of the system; `error` says which
};

struct EntryOutcome {
  EntryStatus status = EntryStatus::kFailed;
  int error = 0;  // the errno behind the status, 0 when there is none
};

// What the name holds now: for kOk a regular file of `length` bytes.
struct TargetEntry {
  EntryOutcome outcome;
  std::int64_t length = 0;
};
TargetEntry inspect_target(std::string_view path);

enum class TargetAccess {
  kCreateNew,  // read and write; the file is made, and must not exist (O_EXCL)
  kResume,     // read and write an existing file, contents kept
  kRead,       // read only an existing file (to check it); others may read too
};

// The file number works with every operation of core/files.h. kCreateNew and
// kResume keep every other open out, as open_file with sharing 4 does.
struct OpenedTarget {
  EntryOutcome outcome;
  std::int32_t file = 0;  // 0 unless kOk
};
OpenedTarget open_target(std::string_view path, TargetAccess access);

// Which file an open file number is, and its length now; `known` false for a
// bad number or a refused fstat.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = 0;
};
FileIdentity identify_file(std::int32_t file);

// Closes `file`; when `path` still names that very file and it is empty, removes
// it too (for a target this attempt made and left without a byte). True when
// removed.
bool close_and_remove_if_empty(std::int32_t file, std::string_view path);

// Small whole files beside the target (the control file).
// Writes `bytes` to a temporary name in the folder and renames it over `path`,
// so a crash leaves the old file or the new one, never a part.
EntryOutcome write_small_file(std::string_view path, std::string_view bytes);

struct SmallFile {
  EntryOutcome outcome;
  std::string bytes;  // only for kOk
};
// Reads the whole file; kTooLarge when it holds more than `limit` bytes.
SmallFile read_small_file(std::string_view path, std::size_t limit);

// Removes a regular file; kAbsent when there is none.
EntryOutcome remove_small_file(std::string_view path);

}  // namespace dorvane
