/*
 * Holds the settings and callbacks of one ranged download and hands each start to a RangeTransfer
 * that runs as a task of a TransferLoop. init must come first: it creates the request object, and
 * start_live refuses while ready_ is 0 or busy_ is 1. The setters for chunk size, source and
 * target act only while idle. The running transfer reports back through the TransferHost
 * overrides. When the loop finishes the task, finish() takes its outcome, reports it through the
 * finish callback and resets the counters. release() stops and drains a running transfer before
 * clearing everything.
 */
#include "download/chunk_downloader.h"

#include "download/transfer_range.h"

namespace dorvane {
namespace {

constexpr char kRequestClass[] = "MSXML2.ServerXMLHTTP";

// A chunk has to arrive at 0.1 byte per millisecond or faster.
std::int32_t chunk_time_limit(std::int32_t chunk_bytes) {
  // 10240-byte chunks give 102400 ms.
  return truncate_to_int(chunk_bytes / 0.1);
}

Word text_word(const Text& text) {
  return reinterpret_cast<Word>(text.c_str());
}

}  // namespace

ChunkDownloader::ChunkDownloader() = default;

ChunkDownloader::~ChunkDownloader() {
  // Naming the class makes the call skip any override, as it would during destruction anyway.
  ChunkDownloader::destroy();
}

void ChunkDownloader::destroy() {
  release();
  clear_object(http_);
  url_.clear();
  referer_.clear();
  status_text_.clear();
  target_path_.clear();
}

// transfer_, outcome_, last_status_, resumed_from_ and on_resumed_ are not copied, so the copy has
// no running transfer.
std::unique_ptr<ChunkDownloader> ChunkDownloader::clone() {
  auto copy = std::make_unique<ChunkDownloader>();
  copy_object(copy->http_, http_);
  copy->ready_ = ready_;
  copy->url_ = url_;
  copy->referer_ = referer_;
  copy->timeout_ms_ = timeout_ms_;
  copy->status_text_ = status_text_;
  copy->target_path_ = target_path_;
  copy->busy_ = busy_;
  copy->position_ = position_;
  copy->progress_cb_ = progress_cb_;
  copy->finish_cb_ = finish_cb_;
  copy->total_ = total_;
  copy->abort_requested_ = abort_requested_;
  copy->chunk_bytes_ = chunk_bytes_;
  copy->max_window_ = max_window_;
  copy->retry_ = retry_;
  copy->expected_size_ = expected_size_;
  copy->expected_md5_ = expected_md5_;
  copy->loop_ = loop_;
  copy->options_ = options_;
  return copy;
}

void ChunkDownloader::release() {
  // Setting the stop flag first lets run_to_end end the transfer at its next pass rather than
  // running it to completion.
  stop();
  // A running transfer ends here, its outcome reported, before its object goes.
  run_to_end();
  clear_object(http_);
  // With ready_ back at 0, init must run again before any start.
  ready_ = busy_ = abort_requested_ = timeout_ms_ = position_ = total_ = chunk_bytes_ = 0;
  progress_cb_ = nullptr;
  finish_cb_ = nullptr;
  target_path_.clear();
  status_text_.clear();
  referer_.clear();
  url_.clear();
  expected_size_.clear();
  expected_md5_.clear();
}

std::int32_t ChunkDownloader::init(ProgressCallback progress, FinishCallback finish) {
  if (ready_ != 0 || busy_ != 0) return 0;
  create_object(http_, kRequestClass);
  if (object_is_empty(http_)) return 0;
  ready_ = 1;
  busy_ = 0;
  progress_cb_ = progress;
  finish_cb_ = finish;
  total_ = 0;
  abort_requested_ = 0;
  chunk_bytes_ = 10240;
  timeout_ms_ = chunk_time_limit(chunk_bytes_);
  return 1;
}

void ChunkDownloader::set_chunk_size(std::uint8_t size_kb) {
  if (!idle()) return;
  // 20 gives 20480 bytes and 204800 ms; 0 gives 4096; 255 gives 261120.
  chunk_bytes_ = truncate_to_int((size_kb == 0 ? 4 : size_kb) * 1024.0);
  timeout_ms_ = chunk_time_limit(chunk_bytes_);
}

void ChunkDownloader::set_source(const Text& address, const Text& referer) {
  if (!idle()) return;
  url_ = address;
  referer_ = referer;
}

std::int32_t ChunkDownloader::set_target(const Text& path) {
  if (!idle()) return 0;
  target_path_ = path;
  return 1;
}

void ChunkDownloader::reset_counters() {
  busy_ = abort_requested_ = position_ = total_ = 0;
}

TransferLoop& ChunkDownloader::loop() {
  // Bound lazily, so a set_loop before first use picks another loop.
  if (!loop_) loop_ = TransferLoop::of_this_thread();
  return *loop_;
}

void ChunkDownloader::run_to_end() {
  if (running()) loop().run(task_);
}

std::int32_t ChunkDownloader::start() {
  // A refused start leaves refuse_start's outcome, which is never kComplete, so 0.
  if (start_live()) run_to_end();
  return outcome_.kind == Outcome::kComplete ? 1 : 0;
}

bool ChunkDownloader::start_live() {
  // Not initialised, or already running (a callback's start): over at once, and
  // a running transfer is left alone.
  if (ready_ == 0) {
    refuse_start(Outcome::kNotInitialised);
    return false;
  }
  if (busy_ == 1) {
    refuse_start(Outcome::kAlreadyRunning);
    return false;
  }
  // busy_ is set before the transfer exists, so a start from a callback during setup is refused.
  busy_ = 1;
  status_text_.clear();
  abort_requested_ = 0;
  resumed_from_ = 0;
  last_status_.reset();
  TransferSetup setup;
  setup.url = url_;
  setup.referer = referer_;
  setup.target_path = target_path_;
  setup.chunk_bytes = chunk_bytes_;
  setup.time_limit_ms = timeout_ms_;
  setup.max_window = max_window_;
  setup.retry = retry_;
  setup.expected_size = expected_size_;
  setup.expected_md5 = expected_md5_;
  setup.options = options_;
  TransferHost& host = *this;
  transfer_ = std::make_unique<RangeTransfer>(std::move(setup), host, loop());
  // Added only after transfer_ is set, since advance and due_ms dereference it.
  loop().add(task_);
  return true;
}

void ChunkDownloader::refuse_start(Outcome outcome) {
  outcome_ = TransferOutcome::of(outcome);
  status_text_ = outcome_text(outcome_);
  last_status_.reset();
  // busy_ is untouched, so a running transfer keeps going. With last_status_ reset, the status
  // comes from the request object.
  notify_finished();
}

bool ChunkDownloader::Task::advance(std::int64_t pass_end_ms) {
  return d_.transfer_->advance(pass_end_ms);
}

std::int64_t ChunkDownloader::Task::due_ms() const {
  return d_.transfer_->due_ms();
}

void ChunkDownloader::finish() {
  // Outcome and status are read before transfer_ goes. Counters reset only after the report, so
  // its percent uses the ended transfer's position_ and total_. busy_ is still 1 during the
  // report, so a start from the finish callback is refused as already running.
  outcome_ = transfer_->outcome();
  last_status_ = transfer_->last_status();
  transfer_.reset();
  status_text_ = outcome_text(outcome_);
  notify_finished();
  reset_counters();
}

void ChunkDownloader::progress(std::int64_t total, std::int32_t speed, std::int32_t percent) {
  if (progress_cb_ == nullptr) return;
  library_call<lib::kCallProgressRoutine>(progress_cb_, text_word(target_path_), Word{total},
                                          Word{speed}, Word{percent});
}

void ChunkDownloader::notify_finished() {
  if (finish_cb_ == nullptr) return;
  const std::int32_t status =
      last_status_ ? *last_status_ : truncate_to_int(get_property<double>(http_, "status"));
  const std::int32_t percent = percent_done(position_, total_);
  library_call<lib::kCallFinishRoutine>(finish_cb_, text_word(url_), Word{status},
                                        text_word(status_text_), Word{percent});
}

// From a progress callback the transfer ends right after that report, without
// a text of its own; the user's stop between two passes ends it at the next
// pass with "用户中止了下载".
void ChunkDownloader::stop() {
  // abort_requested_ is what stop_requested reports to the transfer; abort also interrupts the
  // request object.
  if (busy_ != 1) return;
  abort_requested_ = 1;
  call_method<void>(http_, "abort");
}

}  // namespace dorvane
