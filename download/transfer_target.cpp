// The handlers of a transfer that decide which file it writes: the checks before
// it begins, the choice of name, the check of a file someone else left under
// it, and the opening; and the MD5 of the bytes already on disk.
#include <charconv>

#include "core/files.h"
#include "download/control_mark.h"
#include "download/target_names.h"
#include "download/target_probe.h"
#include "download/transfer_engine.h"
#include "download/transfer_loop.h"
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

RangeTransfer::RangeTransfer(TransferSetup setup, TransferHost& host, TransferLoop& loop)
    : setup_(std::move(setup)),
      host_(host),
      loop_(loop),
      trace_(loop.clock()),
      link_(loop.links().of(setup_.url)),
      window_(setup_.max_window) {
  loop.set_limits(transfer_limits());
  facts_ = facts_of(setup_.url, setup_.expected_size, setup_.expected_md5);
  const TargetPath target = split_target_path(setup_.target_path);
  folder_ = target.folder;
  name_ = target.name;
  target_path_ = setup_.target_path;
}

RangeTransfer::State RangeTransfer::choose() {
  if (name_.empty()) return finish_with(TransferOutcome::of(Outcome::kCannotOpenFile));
  // Such a name would be taken for, or taken as, the control file of another download.
  if (is_control_file_name(name_)) return finish_with(TransferOutcome::of(Outcome::kReservedName));
  const StartChoice choice = choose_start(
      name_, facts_, [this](const Text& name) { return look_at_name(folder_, name); },
      first_number_);
  target_path_ = concat_text({folder_, choice.name});
  host_.target_chosen(target_path_);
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
      const OpenedTarget opened = open_target(target_path_, TargetAccess::kRead);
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
  return finish_with(cannot_open(target_path_));
}

// A file of someone else, of the expected size: the right bytes already, or
// the download goes to a new name.
RangeTransfer::State RangeTransfer::check_existing() {
  if (host_.stop_requested()) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  const bool hashed = hash_slice();
  // Its progress report asked for the stop.
  if (host_.stop_requested())
    return finish_with(TransferOutcome::of(Outcome::kStoppedFromCallback));
  if (!hashed) return State::kCheckingExisting;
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
  const OpenedTarget opened = open_target(target_path_, access_);
  switch (opened.outcome.status) {
    case EntryStatus::kOk:
      break;
    case EntryStatus::kExists:  // the name was taken meanwhile: choose again
      return State::kChoosing;
    case EntryStatus::kNotRegular:
      return finish_with(TransferOutcome::of(Outcome::kNotRegularFile));
    default:
      return finish_with(cannot_open(target_path_));
  }
  file_ = opened.file;
  created_ = access_ == TargetAccess::kCreateNew;
  if (!created_) {
    // Proven again on the file now open (it may have been replaced since it was
    // looked at): no longer proven, it is left as it is. What was appended after
    // the last record is cut off.
    if (!recorded_ || check_mark(recorded_->mark, file_) != MarkCheck::kProven ||
        !truncate_file(file_, recorded_->mark->length)) {
      return finish_with(TransferOutcome::of(Outcome::kCannotOpenFile));
    }
  }
  keeper_.keep(target_path_, file_);
  const std::int64_t length = file_length(file_);
  if (length < 0) return finish_with(TransferOutcome::of(Outcome::kCannotOpenFile));
  set_counters({length, length, 0, 0});
  // With an MD5 to check against, the bytes on disk go into it before any appended ones.
  verifying_ = !facts_.md5.empty();
  hash_goal_ = verifying_ ? length : 0;
  if (verifying_) md5_ = std::make_unique<Md5Worker>();
  host_.resumed(access_ == TargetAccess::kResume ? length : 0);
  seek_to_end(file_);
  // The first reply tells whether the server serves ranges, and the length; it
  // is on its way while the bytes on disk are hashed. It asks for one chunk: a
  // long first run would meet a throttling server on a connection whose window
  // is still opening, where the server's pace cannot be told from the window's
  // (run_cap_rule.h). Over HTTP/2 the streams after it go out on its head.
  Request probe;
  probe.first = length;
  probe.bytes = setup_.chunk_bytes;
  plan_next_ = length + probe.bytes;
  requests_.push_back(std::move(probe));
  // A server that refused another transfer's request with nothing working
  // asked for time: the first request waits for it like a refused one.
  if (const ConnectionRule& rule = link_.rule(); !rule.may_open(now())) {
    trace_.note("the server asked for time: the first request waits " +
                std::to_string(rule.hold_until_ms() - now()) + " ms");
    requests_.back().retry_at_ms = rule.hold_until_ms();
    move(requests_.back(), RequestState::kWaitingToRetry);
  } else if (!send(requests_.back())) {
    return finish_with(TransferOutcome::of(Outcome::kRequestRefused));
  }
  // The control file of a new download is written (and synced) while the first
  // request is on its way, not before it; nothing is appended before it is.
  // Without it a download still works; it only cannot be resumed.
  if (created_) keep_record(false);
  return hashed_ < hash_goal_ ? State::kHashing : State::kProbing;
}

RangeTransfer::State RangeTransfer::hash() {
  if (host_.stop_requested()) return finish_with(TransferOutcome::of(Outcome::kUserAborted));
  const bool hashed = hash_slice();
  // Its progress report asked for the stop.
  if (host_.stop_requested())
    return finish_with(TransferOutcome::of(Outcome::kStoppedFromCallback));
  return hashed ? State::kProbing : State::kHashing;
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
    host_.counted(counters_.position, hash_goal_);
    host_.progress(hash_goal_, kCheckingSpeed, counters_.percent);
  }
  return hashed_ >= hash_goal_;
}

bool RangeTransfer::remote_changed_under_us(const RangeReply& reply, std::int64_t total) {
  facts_.etag = reply.etag;
  facts_.last_modified = reply.last_modified;
  if (total > 0) facts_.size = total;
  if (recorded_ && remote_changed(*recorded_, facts_)) return true;
  keep_record(false);
  return false;
}

// The partial file belongs to another version of the remote file: it stays as
// it is, and the download starts again from 0 under a new name.
void RangeTransfer::restart_fresh() {
  cancel_all();
  keeper_.drop();
  close_file(file_);
  file_ = 0;
  set_counters({});
  window_ = RangeWindow(setup_.max_window);
  md5_.reset();
  hashed_ = hash_goal_ = 0;
  recorded_.reset();
  first_number_ = 0;
}

void RangeTransfer::keep_record(bool paced) {
  keeper_.record_at(record_of(facts_), now(), paced);
}

void RangeTransfer::settle_control() {
  if (!keeper_.keeping()) return;
  // A file the MD5 check failed is complete too: the user's to look at.
  const bool whole = outcome_.kind == Outcome::kComplete || outcome_.kind == Outcome::kVerifyFailed;
  if (whole) {
    keeper_.remove_control();
  } else {
    keep_record(false);
    keeper_.drop();
  }
}

}  // namespace dorvane
