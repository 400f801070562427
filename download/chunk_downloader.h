// Downloads one remote file into one local file by consecutive HTTP range
// requests, appending each chunk and resuming after what is already on disk.
//
//   ChunkDownloader d;
//   d.init(on_progress, on_finished);      // creates the request object once
//   d.set_target("D:\\tessory\\a.zip");
//   d.set_source(address, "");
//   d.set_chunk_size(20);                  // 20480-byte chunks
//   d.start();                             // 1 when the outcome is "下载完毕"
//
// Everything runs on the calling thread. The transfer is a task of a transfer
// loop (download/transfer_loop.h, the thread's own unless set_loop() names
// another): start() turns that loop until the transfer has ended; start_live()
// only registers it, and the caller's event loop turns the loop, so a window
// stays live meanwhile. Progress is reported from the loop's passes, the
// outcome once after the pass that ended the transfer; stop() ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/automation.h"
#include "core/library_table.h"
#include "core/text.h"
#include "download/transfer_engine.h"
#include "download/transfer_loop.h"
#include "download/transfer_outcome.h"

namespace dorvane {

// ProgressCallback (target path, total, speed KB/s, percent) and
// FinishCallback (url, HTTP status, status text, percent): routines of four
// words, texts passed as the address of their characters, valid during the call.
using ProgressCallback = FourWordRoutine;
using FinishCallback = FourWordRoutine;

class ChunkDownloader : private TransferHost {
 public:
  ChunkDownloader();
  virtual ~ChunkDownloader();  // runs destroy()
  ChunkDownloader(const ChunkDownloader&) = delete;
  ChunkDownloader& operator=(const ChunkDownloader&) = delete;

  // Virtual operations, in slot order.
  virtual void destroy();
  // A member-wise copy whose request object is shared with this one.
  virtual std::unique_ptr<ChunkDownloader> clone();
  virtual void release();
  // 1 when the request object was created; 0 when already initialised or it
  // could not be created (the earlier callbacks then stay).
  virtual std::int32_t init(ProgressCallback progress, FinishCallback finish);
  // 0 stands for 4 KB.
  virtual void set_chunk_size(std::uint8_t size_kb);
  virtual void set_source(const Text& address, const Text& referer);
  // What the resolver said of the file: its size and MD5, either of them empty or
  // unusable when it said nothing usable. A usable MD5 is checked at the end.
  void set_expected(const Text& size, const Text& md5) {
    expected_size_ = size;
    expected_md5_ = md5;
  }
  virtual std::int32_t set_target(const Text& path);
  virtual std::int32_t start();
  virtual void reset_counters();
  virtual void notify_finished();
  virtual void stop();

  // Registers a transfer with the loop, which the caller turns; false when it
  // could not begin (its outcome is reported already).
  bool start_live();
  bool running() const { return transfer_ != nullptr; }
  // Where the running transfer stands; nullopt when none runs.
  std::optional<TransferState> transfer_state() const {
    return transfer_ ? std::optional(transfer_->state()) : std::nullopt;
  }
  // Turns the loop until the running transfer (if any) has ended and reported.
  void run_to_end();
  // The loop the transfers run on; the thread's own unless set.
  TransferLoop& loop();
  void set_loop(std::shared_ptr<TransferLoop> loop) { loop_ = std::move(loop); }
  // Per-request options of the next transfers: connection group and rate cap.
  void set_request_options(RequestOptions options) { options_ = options; }
  // Bytes of the target on disk while a transfer runs.
  std::int64_t position() const { return position_; }
  // Where the running transfer took up a partial download left by an earlier
  // one (its length when opened); 0 when it started from nothing.
  std::int64_t resumed_from() const { return resumed_from_; }
  // Told once the running transfer has opened a partial download to resume.
  void set_on_resumed(std::function<void(std::int64_t from)> on_resumed) {
    on_resumed_ = std::move(on_resumed);
  }

  // The most chunks in flight at once (1 to 64; 64 when never set). 1 asks for
  // one range at a time.
  void set_max_window(std::int32_t chunks) {
    max_window_ = chunks < 1 ? 1 : (chunks > 64 ? 64 : chunks);
  }
  void set_retry_policy(RetryPolicy policy) { retry_ = policy; }

  // The outcome of the last start(), as shown, and as a value that keeps its cause.
  const Text& status_text() const { return status_text_; }
  const TransferOutcome& outcome() const { return outcome_; }

 protected:
  AutomationObject http_;
  std::int32_t ready_ = 0;
  Text url_;
  Text referer_;
  std::int32_t timeout_ms_ = 0;
  Text status_text_;
  Text target_path_;
  std::int32_t busy_ = 0;
  std::int64_t position_ = 0;
  std::int64_t resumed_from_ = 0;
  std::function<void(std::int64_t)> on_resumed_;
  ProgressCallback progress_cb_ = nullptr;
  FinishCallback finish_cb_ = nullptr;
  std::int64_t total_ = 0;
  std::int32_t abort_requested_ = 0;
  std::int32_t chunk_bytes_ = 0;
  std::int32_t max_window_ = 64;
  RetryPolicy retry_;
  Text expected_size_;
  Text expected_md5_;
  // The status the last transfer's final reply carried, for the finish report;
  // unset: read from the request object.
  std::optional<std::int32_t> last_status_;
  TransferOutcome outcome_;

 private:
  // The running transfer as a task of the loop.
  class Task final : public LoopTask {
   public:
    explicit Task(ChunkDownloader& d) : d_(d) {}
    bool advance(std::int64_t pass_end_ms) override;
    std::int64_t due_ms() const override;
    void finish() override { d_.finish(); }

   private:
    ChunkDownloader& d_;
  };

  bool idle() const { return ready_ == 1 && busy_ == 0; }
  // Sets the outcome of a start that never began and reports it.
  void refuse_start(Outcome outcome);
  // The transfer has ended: its outcome is reported, the counters reset.
  void finish();

  // TransferHost.
  void target_chosen(const Text& path) override { target_path_ = path; }
  void counted(std::int64_t position, std::int64_t total) override {
    position_ = position;
    total_ = total;
  }
  void progress(std::int64_t total, std::int32_t speed, std::int32_t percent) override;
  bool stop_requested() const override { return abort_requested_ != 0; }
  void resumed(std::int64_t from) override {
    resumed_from_ = from;
    if (from > 0 && on_resumed_) on_resumed_(from);
  }

  std::shared_ptr<TransferLoop> loop_;
  RequestOptions options_;
  std::unique_ptr<RangeTransfer> transfer_;
  Task task_{*this};
};

}  // namespace dorvane
