// The handlers of a transfer that decide which file it writes: the checks before
// it begins, the choice of name, the check of a file someone else left under
// it, and the opening; and the MD5 of the bytes already on disk.
#include <charconv>

#include "core/files.h"
#include "download/chunk_downloader.h"
#include "download/request_client.h"
#include "download/target_names.h"
#include "download/target_probe.h"
#include "download/transfer_engine.h"
#include "http/url_parts.h"

namespace dorvane {
namespace {

// Hashed per pass, so that a window stays live while a big file is checked.
constexpr std::size_t kHashSlice = 4 * 1024 * 1024;
// A file this large shows that it is being checked.
constexpr std::int64_t kShowCheckingFrom = 2 * kHashSlice;

std::optional<std::int64_t> size_of(std::string_view text) {
  std::int64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size < 0) return std::nullopt;
  return size;
}

RemoteFacts facts_of(const Text& url, const Text& size, const Text& md5) {
  RemoteFacts facts;
  facts.host = url_host(url, false, true);
  const Text path = url_path(url);
  // Resolved addresses carry signatures that expire: the query says nothing of the file.
  facts.path = path.substr(0, path.find('?'));
  facts.size = size_of(size);
  if (is_usable_md5(md5)) facts.md5 = md5;
  return facts;
}

ControlRecord record_of(const RemoteFacts& facts) {
  ControlRecord record;
  record.host = facts.host;
  record.path = facts.path;
  record.size = facts.size;
  for (const char c : facts.md5) record.md5 += static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
  record.etag = facts.etag;
  record.last_modified = facts.last_modified;
  return record;
}

// Why the target cannot be had: a name beyond the file system's limit says so.
TransferOutcome cannot_open(const Text& path) {
  const bool too_long = inspect_target(path).outcome.status == EntryStatus::kNameTooLong;
  return TransferOutcome::of(too_long ? Outcome::kNameTooLong : Outcome::kCannotOpenFile);
}

}  // namespace

RangeTransfer::State RangeTransfer::check() {
  if (d_.ready_ == 0) return finish_with(TransferOutcome::of(Outcome::kNotInitialised));
  if (d_.busy_ == 1) return finish_with(TransferOutcome::of(Outcome::kAlreadyRunning));
  began_ = true;
  d_.busy_ = 1;
  d_.status_text_.clear();
  d_.abort_requested_ = 0;
  d_.last_status_.reset();
  d_.resumed_from_ = 0;
  facts_ = facts_of(d_.url_, d_.expected_size_, d_.expected_md5_);
  const TargetPath target = split_target_path(d_.target_path_);
  folder_ = target.folder;
  name_ = target.name;
  return State::kChoosing;
}

RangeTransfer::State RangeTransfer::choose() {
  if (name_.empty()) return finish_with(TransferOutcome::of(Outcome::kCannotOpenFile));
  const StartChoice choice = choose_start(
      name_, facts_, [this](const Text& name) { return look_at_name(folder_, name); },
      first_number_);
  d_.target_path_ = concat_text({folder_, choice.name});
  recorded_.reset();
  switch (choice.decision.action) {
    case StartAction::kStartFresh:
      access_ = TargetAccess::kCreateNew;
      return State::kOpening;
    case StartAction::kResume:
      access_ = TargetAccess::kResume;
      recorded_ = look_at_name(folder_, choice.name).control;
      return State::kOpening;
    case StartAction::kCheckExisting: {
      const OpenedTarget opened = open_target(d_.target_path_, TargetAccess::kRead);
      if (opened.outcome.status != EntryStatus::kOk) break;
      file_ = opened.file;
      hash_goal_ = file_length(file_);
      md5_ = std::make_unique<Md5Worker>();
      return State::kCheckingExisting;
    }
    case StartAction::kTryNextName:
    case StartAction::kRefuse:
      if (choice.decision.reason == StartReason::kNotRegular) {
        return finish_with(TransferOutcome::of(Outcome::kNotRegularFile));
      }
      break;
  }
  return finish_with(cannot_open(d_.target_path_));
}

// A file of someone else, of the expected size: the right bytes already, or
// the download goes to a new name.
RangeTransfer::State RangeTransfer::check_existing() {
  if (d_.abort_requested_ != 0) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  if (!hash_slice()) return State::kCheckingExisting;
  close_file(file_);
  file_ = 0;
  if (same_md5(md5_->hex(), facts_.md5))
    return finish_with(TransferOutcome::of(Outcome::kComplete));
  md5_.reset();
  hashed_ = hash_goal_ = 0;
  first_number_ = 1;
  return State::kChoosing;
}

RangeTransfer::State RangeTransfer::open() {
  const OpenedTarget opened = open_target(d_.target_path_, access_);
  switch (opened.outcome.status) {
    case EntryStatus::kOk:
      break;
    case EntryStatus::kExists:  // the name was taken meanwhile: choose again
      return State::kChoosing;
    case EntryStatus::kNotRegular:
      return finish_with(TransferOutcome::of(Outcome::kNotRegularFile));
    default:
      return finish_with(cannot_open(d_.target_path_));
  }
  file_ = opened.file;
  created_ = access_ == TargetAccess::kCreateNew;
  // Without its control file a download still works; it only cannot be resumed.
  if (created_) save_control(d_.target_path_, record_of(facts_));
  const std::int64_t length = file_length(file_);
  if (length < 0) return finish_with(TransferOutcome::of(Outcome::kCannotOpenFile));
  counters_ = {length, length, 0, 0};
  plan_next_ = length;
  // With an MD5 to check against, the bytes on disk go into it before any appended ones.
  verifying_ = !facts_.md5.empty();
  hash_goal_ = verifying_ ? length : 0;
  if (verifying_) md5_ = std::make_unique<Md5Worker>();
  d_.position_ = length;
  d_.resumed_from_ = access_ == TargetAccess::kResume ? length : 0;
  seek_to_end(file_);
  return State::kRequesting;
}

bool RangeTransfer::hash_slice() {
  if (hashed_ >= hash_goal_) return true;
  const auto want =
      static_cast<std::size_t>(std::min<std::int64_t>(kHashSlice, hash_goal_ - hashed_));
  auto block = std::make_shared<Bytes>(want);
  const std::int64_t got = read_bytes_at(file_, hashed_, *block);
  if (got <= 0) {  // the file shrank or cannot be read: nothing more to trust
    hash_goal_ = hashed_;
    return true;
  }
  md5_->add(block, std::span<const std::uint8_t>(*block).first(static_cast<std::size_t>(got)));
  hashed_ += got;
  if (hash_goal_ >= kShowCheckingFrom) {
    counters_.percent = percent_done(hashed_, hash_goal_);
    d_.total_ = hash_goal_;
    report_progress(kCheckingSpeed);
  }
  return hashed_ >= hash_goal_;
}

bool RangeTransfer::remote_changed_under_us(const RangeReply& reply, std::int64_t total) {
  facts_.etag = reply.etag;
  facts_.last_modified = reply.last_modified;
  if (total > 0) facts_.size = total;
  if (recorded_ && remote_changed(*recorded_, facts_)) return true;
  save_control(d_.target_path_, record_of(facts_));
  return false;
}

// The partial file belongs to another version of the remote file: it stays as
// it is, and the download starts again from 0 under a new name.
void RangeTransfer::restart_fresh() {
  cancel_all();
  close_file(file_);
  file_ = 0;
  counters_ = {};
  d_.position_ = d_.total_ = 0;
  window_ = RangeWindow(d_.max_window_);
  md5_.reset();
  hashed_ = hash_goal_ = 0;
  recorded_.reset();
  first_number_ = 0;
}

}  // namespace dorvane
