// Whether a control file proves the file beside it to be this program's own
// partial download, and the keeping of that proof while a transfer runs.
//
// A control file is only text; anyone can write one, and a copy of a folder
// copies it too. It proves a file only when its mark names that very file
// (device and inode), the file is at least the recorded length, and the last
// bytes up to that length are the ones recorded. Bytes beyond the recorded
// length were appended after the last record (a kill came between): the
// download resumes at the recorded length and cuts them off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/target_file.h"
#include "core/text.h"
#include "download/control_file.h"

namespace dorvane {

enum class MarkCheck {
  kProven,
  kNoMark,       // a record without a mark (an older program's, or a planted one)
  kOtherFile,    // another device or inode: a copy, or a file put in its place
  kShorter,      // the file is shorter than recorded
  kTailDiffers,  // the bytes before the recorded length are not the recorded ones
  kUnreadable,   // the file could not be looked at
};

// Where the hashed tail of a file of `length` bytes starts.
std::int64_t mark_tail_start(std::int64_t length);

// Pure: the judgement, given the open file's identity and the SHA-256 of its
// bytes from mark_tail_start(mark->length) to mark->length ("" when they could
// not be read).
MarkCheck judge_mark(const std::optional<TargetMark>& mark, const FileIdentity& file,
                     std::string_view tail_at_mark);

// The mark of the open file `file` as it is now; nothing when it cannot be read.
std::optional<TargetMark> mark_of_file(std::int32_t file);

// judge_mark on the open file `file`.
MarkCheck check_mark(const std::optional<TargetMark>& mark, std::int32_t file);

// Keeps the control file beside a target that a transfer writes: rewritten
// (whole, through a new file renamed into place) with the target's mark, at
// most once a second while bytes come in, and whenever the caller insists (the
// first reply, the end of every transfer). Never per chunk.
class ControlKeeper {
 public:
  static constexpr std::int64_t kPaceMs = 1000;

  // From now on the control file of `target_path` (open as `file`) is kept.
  void keep(const Text& target_path, std::int32_t file);
  // No longer: the file is closed or left to another version of the download.
  void drop() { file_ = 0; }
  bool keeping() const { return file_ != 0; }
  // A paced write was put off: the next paced call once the pace allows makes
  // it, bytes or no bytes since.
  bool pending() const { return file_ != 0 && pending_; }

  // Writes `facts` with the file's mark now; with `paced` only when kPaceMs have
  // passed since the last write (`now_ms` on a monotonic clock), else the write
  // is pending. True when written.
  bool record(const ControlRecord& facts, bool paced = false);
  bool record_at(const ControlRecord& facts, std::int64_t now_ms, bool paced);
  // The target is complete: it is the user's file now, and the control file goes.
  void remove_control();

 private:
  Text target_path_;
  std::int32_t file_ = 0;
  std::optional<std::int64_t> last_written_ms_;
  bool pending_ = false;
};

}  // namespace dorvane
