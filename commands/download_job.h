// One download as a value and its run: where the file comes from (a share link
// to resolve or a direct address), where it goes, and what is known of it; the
// run reports to a typed observer of its own, so any number of runs share one
// transfer loop without a global between them.
//
//   DownloadJob job{DownloadJob::Source::kShareLink, link, "./", "", "", ""};
//   JobRun run(job, observer, loop);
//   run.prepare(resolver_prefix);          // a share link: its resolve runs on the loop
//   ...turn the loop while run.resolving()...
//   if (run.prepared() && run.start()) { ...turn the loop while run.running()... }
//   // observer.finished() has been told how the job ended, in every case.
#pragma once

#include <cstdint>
#include <memory>

#include "commands/resolve_command.h"
#include "commands/window_ops.h"
#include "core/text.h"
#include "download/chunk_downloader.h"
#include "download/transfer_outcome.h"

namespace dorvane {

struct DownloadJob {
  enum class Source { kShareLink, kAddress };
  Source source = Source::kAddress;
  Text link;           // the share link, or the file's own address
  Text folder;         // ends in its separator
  Text name;           // empty: the resolved name (a share link's); an address's needs one
  Text expected_size;  // may be empty; a share link's comes from the resolver
  Text expected_md5;   // may be empty; a usable one is checked at the end
};

// How a job ended: in the resolve (no address came), before the transfer (no
// name to save under), or in the transfer, each with its cause.
struct JobOutcome {
  enum class Stage { kResolve, kName, kTransfer };
  Stage stage = Stage::kTransfer;
  ResolveOutcome resolve;    // kResolve
  TransferOutcome transfer;  // kTransfer

  bool complete() const { return stage == Stage::kTransfer && transfer.kind == Outcome::kComplete; }
};

class JobObserver {
 public:
  // A share link's facts as the resolver gave them, and whether an address came.
  virtual void resolved(const ShareFacts& /*facts*/, const ResolveOutcome& /*outcome*/) {}
  // The path the transfer writes: the folder and the name, or a numbered name
  // beside it when the name holds a file of someone else.
  virtual void name_chosen(const Text& /*path*/) {}
  // The transfer takes up a partial download left by an earlier one.
  virtual void resumed(std::int64_t /*from*/) {}
  virtual void progress(const ProgressReport& /*report*/) {}
  // Once per start, always last; outside the loop's passes.
  virtual void finished(const JobOutcome& outcome) = 0;

 protected:
  ~JobObserver() = default;
};

class ResolveJob;
class ResolveWindow;

class JobRun : private DownloadListener {
 public:
  // The transfer runs on `loop`; every run on one loop with the same request
  // options shares its connections to a server.
  JobRun(DownloadJob job, JobObserver& observer, std::shared_ptr<TransferLoop> loop);
  ~JobRun();  // stops a running transfer; its finish is still told
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  // Sends a share link's resolve on the loop, bounded by `limits`; once the
  // loop has turned to its end the job holds the address, name, size and MD5 of
  // the file, or has ended (the observer was told). An address is prepared at once.
  void prepare(const Text& resolver_prefix, const ResolverLimits& limits = {});
  bool resolving() const;
  // Ready to start: prepared, and not ended.
  bool prepared() const { return prepared_; }
  // Registers the transfer with the loop. False when the job has ended already
  // (the observer was told); true while the caller turns the loop.
  bool start();
  bool running() const { return downloader_.running(); }
  // Ends a running transfer at the loop's next turn (its chunks stay), or
  // cancels a resolve in flight (the job ends in its resolve, kCancelled).
  void stop();

  const DownloadJob& job() const { return job_; }
  // Bytes on disk while it runs, and where it took up.
  std::int64_t position() const { return downloader_.position(); }
  std::int64_t resumed_from() const { return downloader_.resumed_from(); }

 private:
  // DownloadListener.
  void target_chosen(const Text& path) override;
  void resumed(std::int64_t from) override;
  void progress(std::int64_t total, std::int32_t speed, std::int32_t percent) override;
  void finished(const TransferOutcome& outcome) override;

  // The resolve is over: the job takes its facts, or ends.
  void resolved(ResolveResult result);

  DownloadJob job_;
  JobObserver& observer_;
  std::shared_ptr<TransferLoop> loop_;
  std::unique_ptr<ResolveWindow> resolve_window_;
  std::unique_ptr<ResolveJob> resolve_;
  bool prepared_ = false;
  ChunkDownloader downloader_;
};

}  // namespace dorvane
