// The process's table of open files behind the file numbers of core/files.h.
// Only core/ uses it: it lets every way of opening a file (by path, or by a
// name relative to a folder) hand out numbers that all file operations accept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace dorvane {

enum class Admission {
  kAdmitted,
  kNotRegular,  // a folder, FIFO, device or socket
  kInUse,       // the sharing of another open of the same file forbids it
  kFailed,      // the system refused (errno kept)
};

struct AdmitResult {
  Admission status = Admission::kFailed;
  int error = 0;            // errno for kFailed
  std::int32_t number = 0;  // the file number for kAdmitted, else 0
};

class OpenFiles {
 public:
  static constexpr unsigned kRead = 1;
  static constexpr unsigned kWrite = 2;

  static OpenFiles& instance();

  // Takes over the descriptor `fd` of a freshly opened file and gives it a number.
  // `access` is what the descriptor may do (kRead, kWrite), `shared` what other
  // opens may do meanwhile; `empty_it` cuts the file to 0 bytes once admitted.
  // A descriptor that is not admitted is closed.
  AdmitResult admit(int fd, unsigned access, unsigned shared, bool empty_it);

  void close(std::int32_t number);

  // Runs `operation` on the descriptor of an open file under the table's lock;
  // `failed` for a bad number.
  template <class Result, class Operation>
  Result with_fd(std::int32_t number, Result failed, Operation operation) {
    std::lock_guard lock(mutex_);
    for (const Entry& file : files_) {
      if (file.number == number) return operation(file.fd);
    }
    return failed;
  }

 private:
  struct Entry {
    std::int32_t number;
    int fd;
    dev_t device;
    ino_t inode;
    unsigned access;
    unsigned shared;
  };

  bool conflicts(dev_t device, ino_t inode, unsigned access, unsigned shared) const;

  std::mutex mutex_;
  std::vector<Entry> files_;  // only the files open now: a handful
  std::int32_t last_number_ = 0;
};

}  // namespace dorvane
