// The window stays live while a transfer runs: the clock ticks, the 下载 button reads
// 停止 and stops the transfer, and closing the window ends it quietly. Either way the
// file holds a prefix of whole chunks, and the next 下载 resumes from there. Each
// 下载 is a job in the state's list, holding how it ended.
#include "app/live_transfer.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/install_skin.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "core/windows_path.h"
#include "http/server_xml_http.h"
#include "tests/app/box_closer.h"
#include "tests/app/resolve_wait.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

using testing::BoxCloser;
using testing::wait_until;

class LiveTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_server_xml_http();
    payload_ = std::string(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < payload_.size(); ++i) payload_[i] = static_cast<char>(i * 131 / 7);
    site_.write_file("live.bin", payload_);
    // "?slow=1" paces every connection, so that the transfer is still running when we act.
    nginx_ = std::make_unique<testing::NginxServer>(
        testing::NginxOptions(site_.path())
            .with_extra_config("if ($arg_slow) { set $limit_rate 10k; }"));
    ASSERT_TRUE(nginx_->ok()) << nginx_->error();
    construct_state();
    install_skin();
    window_ = std::make_unique<MainWindow>();
    ops_ = std::make_unique<QtWindowOps>(*window_);
    connect_handlers(*window_, *ops_, [this] { return resolver_prefix_; });
    main_window_created(*ops_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->tab_control()->setCurrentIndex(1);
    ops_->set_control_text(Control::编辑框_名称, "live.bin");
    target_ = to_native_path("D:\\tessory\\live.bin");
    std::remove(target_.c_str());
  }
  void TearDown() override {
    window_.reset();
    release_state();
  }

  void click_download() { QTest::mouseClick(window_->control(Control::下载), Qt::LeftButton); }
  QString button_text() const {
    return static_cast<QPushButton*>(window_->control(Control::下载))->text();
  }
  LiveTransfer& download() const { return *LiveTransfer::of(*window_); }
  // The state's list holds the window's one job, ended as `kind`.
  void expect_job(const Text& url, Outcome kind) const {
    ASSERT_EQ(app_state().jobs.size(), 1u);
    const JobEntry& entry = app_state().jobs[0];
    EXPECT_EQ(entry.job.link, url);
    EXPECT_EQ(entry.job.folder, "D:\\tessory\\");
    EXPECT_EQ(entry.job.name, "live.bin");
    ASSERT_TRUE(entry.outcome.has_value());
    EXPECT_EQ(entry.outcome->stage, JobOutcome::Stage::kTransfer);
    EXPECT_EQ(entry.outcome->transfer.kind, kind);
  }
  std::int64_t file_bytes() const { return testing::file_size(target_); }
  // The file holds whole chunks of the payload and nothing else.
  void expect_chunk_prefix() const {
    const std::int64_t size = file_bytes();
    EXPECT_GT(size, 0);
    EXPECT_LT(size, static_cast<std::int64_t>(payload_.size()));
    EXPECT_EQ(size % 20480, 0);
    EXPECT_EQ(testing::md5_file(target_), testing::md5_hex(payload_.substr(0, size)));
  }

  std::string resolver_prefix_ = "http://127.0.0.1:1/baidu/?url=";
  std::string payload_;
  testing::TempDir site_;
  std::unique_ptr<testing::NginxServer> nginx_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QtWindowOps> ops_;
  std::string target_;
};

TEST_F(LiveTransferTest, ClockTicksAndTheButtonStopsThenResumes) {
  BoxCloser closer;
  app_state().download_url = nginx_->url("/live.bin?slow=1");
  click_download();
  EXPECT_EQ(button_text(), to_qstring("停止"));
  ASSERT_EQ(app_state().jobs.size(), 1u);
  EXPECT_FALSE(app_state().jobs[0].outcome.has_value()) << "it runs";

  // The event loop runs: the clock writes its label, progress arrives.
  ops_->set_control_text(Control::透明标签2, "");
  ASSERT_TRUE(wait_until([&] { return !ops_->control_text(Control::透明标签2).empty(); }, 3000));
  ASSERT_TRUE(wait_until([&] { return file_bytes() >= 20480; }, 10000));
  ASSERT_TRUE(closer.boxes.empty()) << closer.boxes[0].text.toStdString();

  // A second start says so and leaves the running one alone; so does a resolve.
  download().start();
  ASSERT_EQ(closer.boxes.size(), 1u);
  EXPECT_EQ(closer.boxes[0].text, to_qstring("正在下载中……"));
  QTest::mouseClick(window_->control(Control::按钮1), Qt::LeftButton);
  ASSERT_TRUE(testing::wait_for_resolve(*window_));
  EXPECT_EQ(button_text(), to_qstring("停止")) << "the resolve leaves the download's button alone";
  EXPECT_TRUE(download().running());
  const std::int64_t before = file_bytes();
  ASSERT_TRUE(wait_until([&] { return file_bytes() > before; }, 10000));

  click_download();  // 停止
  ASSERT_TRUE(wait_until([&] { return closer.boxes.size() == 2; }));
  EXPECT_EQ(closer.boxes[1].text, to_qstring("用户中止了下载"));
  EXPECT_EQ(button_text(), to_qstring("下载"));
  expect_chunk_prefix();
  expect_job(nginx_->url("/live.bin?slow=1"), Outcome::kUserAborted);

  // The next 下载 resumes after the prefix, here from an unpaced address.
  const std::int64_t kept = file_bytes();
  app_state().download_url = nginx_->url("/live.bin");
  ops_->set_control_text(Control::编辑框_名称, "live.bin");  // the failed resolve emptied it
  click_download();
  ASSERT_TRUE(wait_until([&] { return closer.boxes.size() == 3; }));
  EXPECT_EQ(closer.boxes[2].text, to_qstring("下载完毕"));
  EXPECT_EQ(testing::md5_file(target_), testing::md5_hex(payload_));
  EXPECT_NE(nginx_->access_log().find("\"bytes=" + std::to_string(kept) + "-"), std::string::npos);
  expect_job(nginx_->url("/live.bin"), Outcome::kComplete);
}

TEST_F(LiveTransferTest, ClosingTheWindowStopsQuietly) {
  BoxCloser closer;
  app_state().download_url = nginx_->url("/live.bin?slow=1");
  click_download();
  ASSERT_TRUE(wait_until([&] { return file_bytes() >= 20480; }, 10000));
  window_->close();
  QTest::qWait(100);
  EXPECT_TRUE(closer.boxes.empty());
  EXPECT_FALSE(download().running());
  expect_chunk_prefix();
  expect_job(nginx_->url("/live.bin?slow=1"), Outcome::kUserAborted);
}

// A resolve and a download run side by side on the window's one loop: the download
// ends while the resolver still holds its reply, and the resolve ends after it,
// each with its own outcome and button.
TEST_F(LiveTransferTest, AResolveAndADownloadLeaveEachOtherAlone) {
  std::atomic<bool> release{false};
  testing::ScriptServer resolver(
      testing::ScriptServer::each_request([&](testing::Connection& c, const testing::HttpRequest&) {
        for (int i = 0; i < 2000 && !release; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        c.send_response(200, "OK", {},
                        R"({"name": "r.bin", "size": "1", "download": "http://127.0.0.1:9/r.bin", )"
                        R"("md5": "M", })");
      }));
  resolver_prefix_ = resolver.url("/baidu/?url=");
  BoxCloser closer;
  QTest::mouseClick(window_->control(Control::按钮1), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return resolver.requests().size() == 1; }, 10000));
  EXPECT_EQ(testing::resolve_button_text(*window_), to_qstring("取消"));

  app_state().download_url = nginx_->url("/live.bin");
  click_download();
  EXPECT_EQ(button_text(), to_qstring("停止"));
  ASSERT_TRUE(wait_until([&] { return closer.boxes.size() == 1; }));
  EXPECT_EQ(closer.boxes[0].text, to_qstring("下载完毕"));
  EXPECT_EQ(testing::md5_file(target_), testing::md5_hex(payload_));
  EXPECT_EQ(button_text(), to_qstring("下载"));
  EXPECT_EQ(testing::resolve_button_text(*window_), to_qstring("取消")) << "the resolve goes on";

  release = true;
  ASSERT_TRUE(testing::wait_for_resolve(*window_));
  EXPECT_EQ(app_state().download_url, "http://127.0.0.1:9/r.bin");
  EXPECT_EQ(ops_->control_text(Control::编辑框_名称), "r.bin");
  EXPECT_EQ(closer.boxes.size(), 1u);
}

}  // namespace
}  // namespace dorvane
