/*
 * Makes and checks the target's mark. mark_of_file hashes the open file's tail as it stands now.
 * check_mark hashes only up to the recorded length and leaves the verdict to judge_mark.
 * ControlKeeper saves the caller's facts with a fresh mark, holding paced writes to one per
 * kPaceMs. Both sides hash from mark_tail_start(length) to length, so the same length always
 * covers the same span.
 */
#include "download/control_mark.h"

#include <time.h>

#include <algorithm>
#include <span>
#include <vector>

#include "core/files.h"
#include "download/sha256_hex.h"
#include "download/target_probe.h"

namespace dorvane {
namespace {

// The SHA-256 of the file's bytes from mark_tail_start(length) to `length`; ""
// when they cannot all be read.
std::string tail_digest(std::int32_t file, std::int64_t length) {
  const std::int64_t start = mark_tail_start(length);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length - start));
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so reading repeats until the span is full. Zero
  // or a negative count ends it with "".
  while (got < bytes.size()) {
    const std::int64_t n =
        read_bytes_at(file, start + static_cast<std::int64_t>(got), std::span(bytes).subspan(got));
    if (n <= 0) return "";
    got += static_cast<std::size_t>(n);
  }
  return sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::int64_t mark_tail_start(std::int64_t length) {
  // A length of 100000 gives a start of 34464, so 65536 bytes are hashed; a length of 1000 gives
  // 0, the whole file.
  return std::max<std::int64_t>(0, length - kMarkTailBytes);
}

MarkCheck judge_mark(const std::optional<TargetMark>& mark, const FileIdentity& file,
                     std::string_view tail_at_mark) {
  // The checks run identity, then length, then tail, so the verdict names the first that fails. An
  // empty tail counts as unreadable only once identity and length have passed.
  if (!mark) return MarkCheck::kNoMark;
  if (!file.known) return MarkCheck::kUnreadable;
  if (mark->device != file.device || mark->inode != file.inode) return MarkCheck::kOtherFile;
  if (file.length < mark->length) return MarkCheck::kShorter;
  if (tail_at_mark.empty()) return MarkCheck::kUnreadable;
  return tail_at_mark == mark->tail ? MarkCheck::kProven : MarkCheck::kTailDiffers;
}

std::optional<TargetMark> mark_of_file(std::int32_t file) {
  const FileIdentity identity = identify_file(file);
  if (!identity.known) return std::nullopt;
  std::string tail = tail_digest(file, identity.length);
  if (tail.empty()) return std::nullopt;
  return TargetMark{identity.device, identity.inode, identity.length, std::move(tail)};
}

MarkCheck check_mark(const std::optional<TargetMark>& mark, std::int32_t file) {
  const FileIdentity identity = identify_file(file);
  // Only a file at least as long as recorded is read; judge_mark says why not otherwise.
  const bool readable = mark && identity.known && identity.length >= mark->length &&
                        mark->device == identity.device && mark->inode == identity.inode;
  // Reading stops at the recorded length, so bytes appended since the last record do not change
  // the tail. When the file is not read, "" leads judge_mark to the earlier failure.
  return judge_mark(mark, identity, readable ? tail_digest(file, mark->length) : "");
}

void ControlKeeper::keep(const Text& target_path, std::int32_t file) {
  target_path_ = target_path;
  file_ = file;
  // With no last write time, the next record is written at once, even when paced.
  last_written_ms_.reset();
  pending_ = false;
}

bool ControlKeeper::record(const ControlRecord& facts, bool paced) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return record_at(facts, static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000, paced);
}

bool ControlKeeper::record_at(const ControlRecord& facts, std::int64_t now_ms, bool paced) {
  if (file_ == 0) return false;
  // For example, a last write at 5000 and a paced call at 5600 give 600 ms, below 1000, so the
  // write stays pending; a call at 6000 writes.
  if (paced && last_written_ms_ && now_ms - *last_written_ms_ < kPaceMs) {
    pending_ = true;
    return false;
  }
  pending_ = false;
  ControlRecord record = facts;
  record.mark = mark_of_file(file_);
  // A record without a mark proves nothing; the one before it is no worse.
  if (!record.mark) return false;
  // The time is set before saving, so a failed save still counts toward the pace. A failed mark
  // sets no time, so the next paced call tries again.
  last_written_ms_ = now_ms;
  return save_control(target_path_, record).status == EntryStatus::kOk;
}

void ControlKeeper::remove_control() {
  if (file_ == 0) return;
  dorvane::remove_control(target_path_);
  // Clearing the file makes keeping() false and every later record return false.
  file_ = 0;
}

}  // namespace dorvane
