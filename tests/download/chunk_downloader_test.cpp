// The downloader object: its states, preconditions, configuration, callbacks and
// sharing of the request object. A recording request class stands in for the
// HTTP object here, so each test sees exactly which members were touched.
#include "download/chunk_downloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// ---- the recording request class ----

struct RequestLog {
  // Counts successful factory calls, so a test can tell whether init reused the request object or
  // made a new one.
  int created = 0;
  // When set, the factory returns null, which is how a test makes init fail.
  bool refuse_creation = false;
  std::vector<std::string> calls;  // member names in call order
  // Value handed back by the "status" property; finish reports pass it on as their second word,
  // which is why the tests expect 206.
  double status = 206;
};
// Shared by the factory, the static member routines and the assertions; SetUp resets it before
// each test.
RequestLog g_request;

class RecordingRequest : public AutomationServer {
 public:
  // The table is a function-local static, so every RecordingRequest shares one instance.
  const MemberTable* members() const override {
    static const MemberTable table{
        {"abort", MemberKind::kMethod, 0, false, &record<false>},
        {"open", MemberKind::kMethod, 3, false, &record<false>},
        {"status", MemberKind::kPropertyGet, 0, false, &record<true>},
    };
    return &table;
  }

 private:
  // The template flag chooses the logged name; abort and open both log "call", so a test sees that
  // a method ran but not which one.
  template <bool kStatus>
  static std::int32_t record(AutomationServer&, std::span<Variant>, Variant& result) {
    g_request.calls.push_back(kStatus ? "status" : "call");
    // Only the property get fills the result; the method calls leave it untouched.
    if (kStatus) result.value = g_request.status;
    return kAutomationOk;
  }
};

// Registered in SetUp under the automation class name, so every request object the downloader
// creates comes from here.
ObjectRef make_recording_request() {
  if (g_request.refuse_creation) return nullptr;
  ++g_request.created;
  return std::make_shared<RecordingRequest>();
}

// ---- the callbacks, recorded ----

struct CallbackCall {
  char kind;  // 'p' progress, 'f' finish
  std::string text1;
  // Holds total for a progress report and the status for a finish report.
  std::int32_t word2;
  std::string text3;  // finish only
  // Holds speed for a progress report; finish reports store 0.
  std::int32_t word3;
  std::int32_t word4;
};
std::vector<CallbackCall> g_callbacks;

// Each Word is cast back to its real type; the first one is read as a pointer to a C string.
Word progress_a(Word target, Word total, Word speed, Word percent) {
  g_callbacks.push_back({'p', reinterpret_cast<const char*>(target),
                         static_cast<std::int32_t>(total), "", static_cast<std::int32_t>(speed),
                         static_cast<std::int32_t>(percent)});
  return 0;
}
Word finish_a(Word url, Word status, Word message, Word percent) {
  g_callbacks.push_back({'f', reinterpret_cast<const char*>(url), static_cast<std::int32_t>(status),
                         reinterpret_cast<const char*>(message), 0,
                         static_cast<std::int32_t>(percent)});
  return 0;
}
// Logs only its kind; tests identify it by comparing finish_cb_ with its address.
Word finish_b(Word, Word, Word, Word) {
  g_callbacks.push_back({'b', "", 0, "", 0, 0});
  return 0;
}

// Every member made readable.
struct Probe : ChunkDownloader {
  using ChunkDownloader::abort_requested_;
  using ChunkDownloader::busy_;
  using ChunkDownloader::chunk_bytes_;
  using ChunkDownloader::finish_cb_;
  using ChunkDownloader::http_;
  using ChunkDownloader::position_;
  using ChunkDownloader::progress_cb_;
  using ChunkDownloader::ready_;
  using ChunkDownloader::referer_;
  using ChunkDownloader::status_text_;
  using ChunkDownloader::target_path_;
  using ChunkDownloader::timeout_ms_;
  using ChunkDownloader::total_;
  using ChunkDownloader::url_;
};

// A member of any downloader, through the pointers Probe makes public.
template <class T>
const T& read(const ChunkDownloader& d, T ChunkDownloader::*member) {
  // Probe's using-declarations make the member pointers reachable, so a plain ChunkDownloader such
  // as a clone can be read.
  return d.*member;
}

class ChunkDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration runs before each test, before any downloader in it calls init.
    register_automation_class("MSXML2.ServerXMLHTTP", "{0F4C7C1E-5D1B-4C53-9C2E-7D0B1A6F3E21}",
                              &make_recording_request);
    g_request = {};
    g_callbacks.clear();
  }
};

// Before init, every setter, stop and start leaves the state at zero and touches neither callback
// nor request; only status_text reports.
TEST_F(ChunkDownloaderTest, FreshObjectIgnoresEverythingButInit) {
  Probe d;
  d.set_chunk_size(20);
  d.set_source("http://127.0.0.1/a", "r");
  EXPECT_EQ(d.set_target("a.bin"), 0);
  d.stop();
  EXPECT_EQ(d.start(), 0);
  EXPECT_EQ(d.status_text(), "没有初始化");
  EXPECT_TRUE(object_is_empty(d.http_));
  // The fields are summed to assert they are all zero in one check.
  EXPECT_EQ(d.ready_ + d.busy_ + d.chunk_bytes_ + d.timeout_ms_ + d.position_ + d.total_ +
                d.abort_requested_,
            0);
  EXPECT_EQ(d.url_ + d.referer_ + d.target_path_, "");
  EXPECT_TRUE(g_callbacks.empty());
  EXPECT_TRUE(g_request.calls.empty());
}

// A failed creation leaves the object not ready and without callbacks; a successful init sets
// 10240-byte chunks and a 102400 ms limit.
TEST_F(ChunkDownloaderTest, InitOnceWithDefaultsAndChunkSizes) {
  g_request.refuse_creation = true;
  Probe d;
  EXPECT_EQ(d.init(progress_a, finish_a), 0);
  EXPECT_EQ(d.ready_, 0);
  EXPECT_EQ(d.finish_cb_, nullptr);

  g_request.refuse_creation = false;
  ASSERT_EQ(d.init(progress_a, finish_a), 1);
  EXPECT_EQ(d.ready_, 1);
  EXPECT_EQ(d.chunk_bytes_, 10240);
  EXPECT_EQ(d.timeout_ms_, 102400);
  EXPECT_EQ(d.progress_cb_, &progress_a);
  EXPECT_EQ(d.finish_cb_, &finish_a);

  // A second init keeps the request object and the first callbacks.
  EXPECT_EQ(d.init(nullptr, finish_b), 0);
  EXPECT_EQ(g_request.created, 1);
  EXPECT_EQ(d.finish_cb_, &finish_a);

  struct Size {
    std::uint8_t kb;
    std::int32_t bytes, limit_ms;
  } const sizes[] = {
      {0, 4096, 40960}, {1, 1024, 10240}, {20, 20480, 204800}, {255, 261120, 2611200}};
  for (const Size& s : sizes) {
    d.set_chunk_size(s.kb);
    EXPECT_EQ(d.chunk_bytes_, s.bytes) << int{s.kb};
    EXPECT_EQ(d.timeout_ms_, s.limit_ms) << int{s.kb};
  }

  d.set_source("http://127.0.0.1/a.zip", "");
  // Returns 1 here because init has succeeded; the same call before init returned 0.
  EXPECT_EQ(d.set_target("D:\\tessory\\a.zip"), 1);
  EXPECT_EQ(d.url_, "http://127.0.0.1/a.zip");
  EXPECT_EQ(d.target_path_, "D:\\tessory\\a.zip");
}

// Percent is position times 100 over total, truncated: 20480 of 50000 gives 40.96, reported as 40;
// a total of 0 gives 0.
TEST_F(ChunkDownloaderTest, NotifyFinishedReportsStatusAndPercent) {
  Probe d;
  ASSERT_EQ(d.init(nullptr, nullptr), 1);
  // With a null finish routine the status property is never read, so the request log stays empty.
  d.notify_finished();  // no finish routine: nothing is read
  EXPECT_TRUE(g_request.calls.empty());
  d.release();

  ASSERT_EQ(d.init(progress_a, finish_a), 1);
  d.set_source("http://127.0.0.1/a.zip", "");
  struct Case {
    std::int32_t position, total, percent;
  } const cases[] = {{20480, 50000, 40}, {50000, 50000, 100}, {20480, 0, 0}};
  for (const Case& c : cases) {
    g_callbacks.clear();
    d.position_ = c.position;
    d.total_ = c.total;
    d.status_text_ = "下载完毕";
    d.notify_finished();
    ASSERT_EQ(g_callbacks.size(), 1u);
    const CallbackCall& call = g_callbacks[0];
    EXPECT_EQ(call.kind, 'f');
    EXPECT_EQ(call.text1, "http://127.0.0.1/a.zip");
    EXPECT_EQ(call.word2, 206);
    EXPECT_EQ(call.text3, "下载完毕");
    EXPECT_EQ(call.word4, c.percent) << c.position << "/" << c.total;
  }
}

// stop acts only while busy_ is set: it sets abort_requested_ and makes one method call on the
// request object.
TEST_F(ChunkDownloaderTest, StopOnlyActsWhileBusy) {
  Probe d;
  ASSERT_EQ(d.init(progress_a, finish_a), 1);
  d.stop();
  EXPECT_EQ(d.abort_requested_, 0);
  EXPECT_TRUE(g_request.calls.empty());

  d.busy_ = 1;
  d.stop();
  EXPECT_EQ(d.abort_requested_, 1);
  EXPECT_EQ(g_request.calls, std::vector<std::string>{"call"});

  // A start while busy only reports and leaves the running transfer's counters.
  d.position_ = 777;
  // A start during a transfer returns 0 and sends a single finish report carrying the busy text.
  EXPECT_EQ(d.start(), 0);
  EXPECT_EQ(d.status_text(), "正在下载中……");
  EXPECT_EQ(d.position_, 777);
  EXPECT_EQ(d.busy_, 1);
  ASSERT_EQ(g_callbacks.size(), 1u);
  EXPECT_EQ(g_callbacks[0].text3, "正在下载中……");
}

// release clears the request object, sizes, strings and both callbacks, so the next init makes a
// second object and takes the new callbacks.
TEST_F(ChunkDownloaderTest, ReleaseThenInitTakesNewObjectAndCallbacks) {
  Probe d;
  ASSERT_EQ(d.init(progress_a, finish_a), 1);
  d.set_chunk_size(20);
  d.set_source("http://127.0.0.1/a", "ref");
  d.set_target("a.bin");
  const ObjectRef first = d.http_.ref;

  d.release();
  EXPECT_TRUE(object_is_empty(d.http_));
  EXPECT_EQ(d.ready_ + d.chunk_bytes_ + d.timeout_ms_, 0);
  EXPECT_EQ(d.url_ + d.referer_ + d.target_path_ + d.status_text_, "");
  EXPECT_EQ(d.progress_cb_, nullptr);
  EXPECT_EQ(d.finish_cb_, nullptr);

  ASSERT_EQ(d.init(nullptr, finish_b), 1);
  EXPECT_EQ(g_request.created, 2);
  EXPECT_NE(d.http_.ref, first);
  EXPECT_EQ(d.finish_cb_, &finish_b);
}

// A clone copies every field and the reference to the request object, so both downloaders drive
// the same object.
TEST_F(ChunkDownloaderTest, CloneSharesTheRequestObject) {
  Probe d;
  ASSERT_EQ(d.init(progress_a, finish_a), 1);
  d.set_source("http://127.0.0.1/a", "ref");
  d.set_target("a.bin");
  d.position_ = 5;
  d.busy_ = 1;

  const std::unique_ptr<ChunkDownloader> copy = d.clone();
  EXPECT_EQ(read(*copy, &Probe::http_).ref, d.http_.ref);
  EXPECT_EQ(read(*copy, &Probe::url_), "http://127.0.0.1/a");
  EXPECT_EQ(read(*copy, &Probe::referer_), "ref");
  EXPECT_EQ(read(*copy, &Probe::target_path_), "a.bin");
  EXPECT_EQ(read(*copy, &Probe::position_), 5);
  EXPECT_EQ(read(*copy, &Probe::busy_), 1);
  EXPECT_EQ(read(*copy, &Probe::chunk_bytes_), 10240);
  EXPECT_EQ(read(*copy, &Probe::finish_cb_), &finish_a);

  d.busy_ = 0;
  // destroy empties only the original's reference; the copy's reference keeps the recording object
  // alive.
  d.destroy();
  EXPECT_TRUE(object_is_empty(d.http_));
  // The copy is still busy, so stop reaches the shared object, and created stays 1.
  copy->stop();  // busy in the copy: reaches the shared object, still alive
  EXPECT_EQ(g_request.calls, std::vector<std::string>{"call"});
  EXPECT_EQ(g_request.created, 1);
}

// The local file is opened before any request: these end without one.
TEST_F(ChunkDownloaderTest, UnopenableTargets) {
  testing::TempDir dir;
  // The cases are an empty name, a file in a missing folder, a folder itself, and a 256-character
  // name.
  const std::pair<std::string, std::string> targets[] = {
      {"", "本地文件无法打开"},
      {dir.file("missing/a.bin"), "本地文件无法打开"},
      {dir.path(), "目标不是普通文件"},  // a folder under the name
      {dir.file(std::string(256, 'n')), "本地文件无法打开：文件名过长"},
  };
  for (const auto& [target, outcome] : targets) {
    g_callbacks.clear();
    g_request.calls.clear();
    // A fresh downloader for each target, so no state carries over from the previous case.
    Probe d;
    ASSERT_EQ(d.init(progress_a, finish_a), 1);
    d.set_source("http://127.0.0.1:9/a.bin", "");
    d.set_target(target);
    EXPECT_EQ(d.start(), 0) << target;
    EXPECT_EQ(d.status_text(), outcome) << target;
    ASSERT_EQ(g_callbacks.size(), 1u) << target;
    EXPECT_EQ(g_callbacks[0].text3, outcome);
    EXPECT_EQ(g_callbacks[0].word4, 0);
    // Only the finish report read the status; no request was made.
    EXPECT_EQ(g_request.calls, std::vector<std::string>{"status"}) << target;
  }
}

}  // namespace
}  // namespace dorvane
