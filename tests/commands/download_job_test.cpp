// A download job as a value, run on a transfer loop and reported to a typed
// observer: against a real nginx that serves the files and answers as a resolver.
#include "commands/download_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/windows_path.h"
#include "http/server_xml_http.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// Records what a job told, in order, as short texts.
class RecordingObserver : public JobObserver {
 public:
  // The size is recorded as text, so a resolve that names no size leaves the event as "resolved "
  // with a trailing blank.
  void resolved(const ShareFacts& facts, const ResolveOutcome&) override {
    events.push_back("resolved " + facts.file_size);
  }
  void name_chosen(const Text& path) override { events.push_back("name " + path); }
  void resumed(std::int64_t from) override { events.push_back("resumed " + std::to_string(from)); }
  void progress(const ProgressReport& report) override {
    // Consecutive reports collapse into one "progress" entry, so the expected lists do not depend
    // on how many reports a transfer made; only the last report is kept.
    if (events.empty() || events.back() != "progress") events.push_back("progress");
    last_report = report;
  }
  void finished(const JobOutcome& o) override {
    events.push_back("finished");
    outcome = o;
  }

  std::vector<std::string> events;
  ProgressReport last_report;
  std::optional<JobOutcome> outcome;
};

class DownloadJobTest : public ::testing::Test {
 protected:
  DownloadJobTest() {
    register_server_xml_http();
    site_.write_file("a.bin", payload_);
    site_.write_file("b.bin", payload_.substr(0, 70000));
  }
  static std::string payload() {
    std::string bytes(150000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
    return bytes;
  }
  // The slow argument throttles a file to 10 KiB per second. The /baidu/ location plays the
  // resolver: for url=known it names a.bin with its size and MD5, and for anything else it answers
  // with no address.
  std::string config() const {
    return "if ($arg_slow) { set $limit_rate 10k; }\n"
           "location = /baidu/ {\n"
           "  if ($arg_url = known) { return 200 '{\"name\": \"shared.bin\", \"size\": \"150000\", "
           "\"download\": \"http://127.0.0.1:$server_port/a.bin\", \"md5\": \"" +
           testing::md5_hex(payload_) +
           "\", \"ok\": \"1\"}'; }\n"
           "  return 200 '{\"status\": \"no such share\"}';\n"
           "}\n";
  }
  DownloadJob address_job(const std::string& url, const Text& name) const {
    return {DownloadJob::Source::kAddress, url, folder_, name, "", ""};
  }
  Text prefix() const {
    return "http://127.0.0.1:" + std::to_string(nginx_.port()) + "/baidu/?url=";
  }
  // Runs the job to its end on the thread's loop.
  void run_to_end(JobRun& run) {
    // Resolving, then starting, then running, each driven by turning the thread's loop. If
    // resolving leaves the run unprepared, or start refuses, the run ends there and the observer
    // has already heard how.
    run.prepare(prefix());
    while (run.resolving()) TransferLoop::of_this_thread()->wait_and_turn();
    if (!run.prepared() || !run.start()) return;
    while (run.running()) TransferLoop::of_this_thread()->wait_and_turn();
  }

  testing::TempDir home_;
  testing::ScopedEnv home_env_{"HOME", home_.path()};
  testing::TempDir site_;
  testing::TempDir work_;
  // Built from work_, which is declared before it, so the folder exists before any job names it.
  const Text folder_ = work_.path() + "/";
  const std::string payload_ = payload();  // before the resolver's reply names its MD5
  // The server is built last because its config embeds the MD5 of payload_ and serves the files
  // that site_ holds.
  testing::NginxServer nginx_{testing::NginxOptions(site_.path()).with_extra_config(config())};
};

TEST_F(DownloadJobTest, EachWayAJobEndsIsToldOnceAndLast) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  struct Case {
    const char* name;
    DownloadJob job;
    std::vector<std::string> events;
    JobOutcome::Stage stage;
    Outcome kind;
    std::string reason;
  };
  const Text saved = folder_ + "shared.bin";
  // The resolver knows only "known". An address without a name ends before any transfer. A missing
  // file ends in the transfer with the server's reason.
  const Case cases[] = {
      {"a share link: resolved, then downloaded and checked",
       {DownloadJob::Source::kShareLink, "known", folder_, "", "", ""},
       {"resolved 150000", "name " + saved, "progress", "finished"},
       JobOutcome::Stage::kTransfer,
       Outcome::kComplete,
       ""},
      {"a share link the resolver does not know",
       {DownloadJob::Source::kShareLink, "unknown", folder_, "", "", ""},
       {"resolved ", "finished"},
       JobOutcome::Stage::kResolve,
       Outcome::kNotInitialised,
       ""},
      {"an address the server does not have",
       address_job(nginx_.url("/gone.bin"), "gone.bin"),
       {"name " + folder_ + "gone.bin", "finished"},
       JobOutcome::Stage::kTransfer,
       Outcome::kServerStatus,
       "Not Found"},
      {"an address without a name to save under",
       address_job(nginx_.url("/a.bin"), ""),
       {"finished"},
       JobOutcome::Stage::kName,
       Outcome::kNotInitialised,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver observer;
    {
      JobRun run(c.job, observer, TransferLoop::of_this_thread());
      run_to_end(run);
    }
    // In every case "finished" is the last event and appears once, whichever stage ended the job.
    EXPECT_EQ(observer.events, c.events);
    ASSERT_TRUE(observer.outcome);
    EXPECT_EQ(observer.outcome->stage, c.stage);
    if (c.stage == JobOutcome::Stage::kTransfer) {
      EXPECT_EQ(observer.outcome->transfer.kind, c.kind);
      EXPECT_EQ(observer.outcome->transfer.reason, c.reason);
    }
    if (c.stage == JobOutcome::Stage::kResolve) {
      EXPECT_EQ(observer.outcome->resolve.failure, ResolveFailure::kNoAddress);
    }
  }
  // The share-link case left the whole payload under the name the resolver gave.
  EXPECT_EQ(testing::read_file(saved), payload_);
}

TEST_F(DownloadJobTest, TwoJobsMoveSideBySideOnOneLoopAndAStoppedOneResumes) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  auto loop = TransferLoop::of_this_thread();
  RecordingObserver slow_observer, quick_observer;
  // The slow job is on the heap so it can be destroyed mid-test and its file read afterwards.
  auto slow = std::make_unique<JobRun>(address_job(nginx_.url("/a.bin?slow=1"), "a.bin"),
                                       slow_observer, loop);
  JobRun quick(address_job(nginx_.url("/b.bin"), "b.bin"), quick_observer, loop);
  // Both jobs share one loop; each one's prepare and start return without waiting for the other.
  slow->prepare(prefix());
  quick.prepare(prefix());
  ASSERT_TRUE(slow->prepared() && slow->start());
  ASSERT_TRUE(quick.prepared() && quick.start());
  // The quick one ends while the slow one still runs: neither waits for the other.
  while (quick.running()) loop->wait_and_turn();
  EXPECT_TRUE(slow->running());
  ASSERT_TRUE(quick_observer.outcome);
  EXPECT_TRUE(quick_observer.outcome->complete());
  EXPECT_EQ(testing::read_file(folder_ + "b.bin"), payload_.substr(0, 70000));
  // The quick one's last report covers all 70000 bytes of b.bin and names its full target path.
  EXPECT_EQ(quick_observer.last_report.done, 70000);
  EXPECT_EQ(quick_observer.last_report.target, folder_ + "b.bin");

  // Stopped once a chunk is on disk, the slow one keeps its chunks.
  while (slow->running() && slow->position() < 20480) loop->wait_and_turn();
  // Stop only asks; the loop keeps turning until the run has ended and told its outcome.
  slow->stop();
  while (slow->running()) loop->wait_and_turn();
  ASSERT_TRUE(slow_observer.outcome);
  EXPECT_EQ(slow_observer.outcome->transfer.kind, Outcome::kUserAborted);
  // Destroying the run before reading the file means the partial bytes are read after the run is
  // gone.
  slow.reset();
  const std::string partial = testing::read_file(folder_ + "a.bin");
  // At least one chunk was kept, and the file is still short of the full payload.
  ASSERT_GE(partial.size(), 20480u);
  ASSERT_LT(partial.size(), payload_.size());

  RecordingObserver again;
  JobRun resumed(address_job(nginx_.url("/a.bin"), "a.bin"), again, loop);
  run_to_end(resumed);
  ASSERT_TRUE(again.outcome);
  EXPECT_TRUE(again.outcome->complete());
  // The new run picks up at the size already on disk, so "resumed" carries the partial length and
  // the end result is the whole payload.
  EXPECT_EQ(again.events, (std::vector<std::string>{"name " + folder_ + "a.bin",
                                                    "resumed " + std::to_string(partial.size()),
                                                    "progress", "finished"}));
  EXPECT_EQ(testing::read_file(folder_ + "a.bin"), payload_);
}

// A resolver that takes its time holds up no running download of the same loop,
// and a stop while the link is still being resolved ends the job in its resolve.
TEST_F(DownloadJobTest, ASilentResolverStallsNoRunningDownload) {
  ASSERT_TRUE(nginx_.ok()) << nginx_.error();
  // This resolver reads the request and then holds the connection open for 20 s without answering.
  testing::ScriptServer silent([](testing::Connection& c) {
    if (c.read_request()) c.stall(std::chrono::seconds(20));
  });
  auto loop = TransferLoop::of_this_thread();
  RecordingObserver waiting, moving;
  JobRun share({DownloadJob::Source::kShareLink, "known", folder_, "", "", ""}, waiting, loop);
  JobRun file(address_job(nginx_.url("/a.bin"), "a.bin"), moving, loop);
  share.prepare(Text(silent.url("/baidu/?url=")));
  file.prepare(prefix());
  ASSERT_TRUE(file.prepared() && file.start());
  while (file.running()) loop->wait_and_turn();
  ASSERT_TRUE(moving.outcome);
  EXPECT_TRUE(moving.outcome->complete());
  EXPECT_TRUE(share.resolving()) << "the resolver has not answered yet";
  // Nothing is told to the waiting observer until the resolve ends.
  EXPECT_TRUE(waiting.events.empty());

  // A stop during the resolve ends it as cancelled. The job never becomes prepared, and start then
  // refuses.
  share.stop();
  while (share.resolving()) loop->wait_and_turn();
  ASSERT_TRUE(waiting.outcome);
  EXPECT_EQ(waiting.outcome->stage, JobOutcome::Stage::kResolve);
  EXPECT_EQ(waiting.outcome->resolve.failure, ResolveFailure::kCancelled);
  EXPECT_FALSE(share.prepared());
  EXPECT_FALSE(share.start());
}

}  // namespace
}  // namespace dorvane
