/*
 * Implements the file operations with POSIX calls, each path first mapped by to_native_path.
 * open_file turns the mode and sharing numbers into open flags and access and sharing masks, then
 * hands the descriptor to the process-wide OpenFiles table for a number. Every later operation
 * reaches the descriptor through with_fd under the table's lock, so a closed or never-issued
 * number gets the failure value. file_exists matches wildcards in the last path part against
 * directory entries with its own matcher.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/file_table.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

// ---- file_exists ----

std::size_t utf8_char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // A continuation byte (0x80 to 0xBF) counts as one; the result is clipped so that a truncated
  // sequence never steps past the end.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

// "*" matches any run of characters and "?" exactly one; nothing else is special
// (Windows file names may contain "[").
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // star is the pattern position just after the latest "*"; star_name is where that "*" stops
  // absorbing the name.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // At first "*" absorbs nothing, and the position is remembered for a retry.
      star = ++p;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += utf8_char_length(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // "*.txt" against "a.b.txt": the "*" grows to "a", fails at "b", grows to "a.b", and then
      // ".txt" matches.
      p = star;  // let the last "*" take one more character
      star_name += utf8_char_length(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// ---- open files ----

constexpr unsigned kRead = OpenFiles::kRead;
constexpr unsigned kWrite = OpenFiles::kWrite;

struct Mode {
  int flags;
  unsigned access;
};
// Indexed by mode - 1. Mode 4 leaves out O_TRUNC so that admit's empty_it cuts the file only after
// the sharing check passes.
constexpr Mode kModes[] = {
    {O_RDONLY, kRead},                   // 1
    {O_WRONLY, kWrite},                  // 2
    {O_RDWR, kRead | kWrite},            // 3
    {O_WRONLY | O_CREAT, kWrite},        // 4, emptied once the sharing allows it
    {O_WRONLY | O_CREAT, kWrite},        // 5
    {O_RDWR | O_CREAT, kRead | kWrite},  // 6
};
// What others may do, by sharing value 1 to 4.
constexpr unsigned kShared[] = {kRead | kWrite, kWrite, kRead, 0};

OpenFiles& open_files() {
  return OpenFiles::instance();
}

}  // namespace

bool file_exists(std::string_view path) {
  if (path.empty()) return false;
  const std::string native = to_native_path(path);
  // An empty mapped path or a trailing slash names no entry.
  if (native.empty() || native.back() == '/') return false;
  const std::size_t slash = native.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(native)
                                    : std::string_view(native).substr(slash + 1);
  if (name.find_first_of("*?") == std::string_view::npos) {
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link counts as present even when its
    // target is gone.
    return lstat(native.c_str(), &info) == 0;
  }
  // A slash at position 0 means the root folder.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : native.substr(0, slash);
  DIR* entries = opendir(folder.c_str());
  // A folder that is missing or cannot be read matches nothing.
  if (entries == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(entries)) {
    if (wildcard_match(name, entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(entries);
  return found;
}

bool make_directory(std::string_view path) {
  // Mode 0777 is reduced by the umask. An existing folder fails with EEXIST and gives false.
  return !path.empty() && mkdir(to_native_path(path).c_str(), 0777) == 0;
}

bool write_whole_file(std::string_view path, ByteParts parts) {
  // Mode 4 with sharing 4: created or emptied, and no other open is allowed while writing.
  const std::int32_t file = open_file(path, 4, 4);
  if (file == 0) return false;
  const bool written = write_bytes(file, parts);
  // Closed even when the write failed.
  close_file(file);
  return written;
}

std::int32_t open_file(std::string_view path, std::int32_t mode, std::int32_t sharing) {
  // Out-of-range numbers are rejected before they are used as indexes into kModes and kShared.
  if (path.empty() || mode < 1 || mode > 6 || sharing < 1 || sharing > 4) return 0;
  const Mode& chosen = kModes[mode - 1];
  // O_NONBLOCK keeps a FIFO from blocking here (the table refuses it); it does
  // nothing to regular files.
  const int fd =
      ::open(to_native_path(path).c_str(), chosen.flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return 0;
  // admit closes a descriptor it refuses and then returns number 0.
  return open_files().admit(fd, chosen.access, kShared[sharing - 1], mode == 4).number;
}

std::int64_t file_length(std::int32_t file) {
  return open_files().with_fd(file, std::int64_t{-1}, [](int fd) -> std::int64_t {
    struct stat info {};
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
  });
}

bool seek_to_end(std::int32_t file) {
  return open_files().with_fd(file, false, [](int fd) { return lseek(fd, 0, SEEK_END) >= 0; });
}

bool truncate_file(std::int32_t file, std::int64_t length) {
  if (length < 0) return false;
  return open_files().with_fd(file, false, [length](int fd) {
    // lseek returns the new offset, so comparing it with length checks the seek.
    return ftruncate(fd, length) == 0 && lseek(fd, length, SEEK_SET) == length;
  });
}

std::int64_t read_bytes_at(std::int32_t file, std::int64_t offset, std::span<std::uint8_t> into) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // with_fd does not run the operation for a bad number, so EBADF is set in advance; a real pread
  // failure overwrites it.
  errno = EBADF;
  return open_files().with_fd(file, std::int64_t{-1}, [offset, into](int fd) -> std::int64_t {
    for (;;) {
      const ssize_t count = pread(fd, into.data(), into.size(), offset);
      // An interrupted read is retried; a short count is returned as it is.
      if (count >= 0 || errno != EINTR) return count;
    }
  });
}

bool write_bytes(std::int32_t file, ByteParts parts) {
  return open_files().with_fd(file, false, [parts](int fd) {
    // written counts across all parts, so the rollback also undoes parts already finished: parts
    // of 3 and 5 bytes failing after 4 bytes move back 4.
    off_t written = 0;
    for (const std::span<const std::uint8_t> part : parts) {
      for (std::size_t done = 0; done < part.size();) {
        const ssize_t count = write(fd, part.data() + done, part.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 also counts as failure, which keeps the loop from spinning forever.
        if (count <= 0) {
          lseek(fd, -written, SEEK_CUR);  // back to where the call began
          return false;
        }
        done += static_cast<std::size_t>(count);
        written += count;
      }
    }
    return true;
  });
}

void close_file(std::int32_t file) {
  open_files().close(file);
}

}  // namespace dorvane
