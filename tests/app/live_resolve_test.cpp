// The window stays live while the resolver takes its time: the resolve runs on the
// transfer loop, the clock ticks, 按钮1 reads 取消 and cancels it, and closing the
// window ends it quietly.
#include "app/live_resolve.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/install_skin.h"
#include "app/link_intake.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "http/blocking_fetch.h"
#include "tests/app/box_closer.h"
#include "tests/app/resolve_wait.h"
#include "tests/support/script_server.h"

namespace dorvane {
namespace {

using testing::resolve_button_text;
using testing::wait_until;

// Reply body for every request after the first; its name, size, md5 and download fields are what
// the first test later expects in app_state and the 编辑框_名称 and 编辑框_解析 boxes.
constexpr char kReply[] =
    R"({"name": "held.bin", "size": "7", "download": "http://127.0.0.1:9/held.bin", "md5": "M", })";

// The first request is held for 30 s (or until the client gives up); later ones are
// answered at once.
class LiveResolveTest : public ::testing::Test {
 protected:
  // resolver_ is built in the initialiser list, so its port exists before connect_handlers builds
  // the prefix from it. requests_ and held_closed_ are declared before resolver_, so they exist
  // before its handler can run.
  LiveResolveTest()
      : resolver_([this](testing::Connection& c) {
          // Loops over requests on one connection, so a later request on a kept-alive connection
          // is still answered.
          while (auto request = c.read_request()) {
            // The counter is shared by all connections, so only the very first request, on
            // whichever connection it arrives, is held.
            if (++requests_ == 1) {
              // Blocks until the client closes the socket or 30 s pass; the cancel and close tests
              // poll this flag to show the request was closed, not left open.
              held_closed_ = c.wait_for_client_close(std::chrono::seconds(30));
              return;
            }
            c.send_response(200, "OK", {}, kReply);
          }
        }) {
    // Process-wide setup comes before the window is built; release_state in the destructor undoes
    // the state.
    register_wininet_transport();
    construct_state();
    install_skin();
    window_ = std::make_unique<MainWindow>();
    ops_ = std::make_unique<QtWindowOps>(*window_);
    resolve_ = &connect_handlers(
        *window_, *ops_, "http://127.0.0.1:" + std::to_string(resolver_.port()) + "/baidu/?url=");
    main_window_created(*ops_);
    window_->show();
    // The window must be exposed before QTest mouse clicks can reach its buttons.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ops_->set_control_text(Control::编辑框_地址, "https://pan.example.com/s/1held");
    // What an earlier resolve left.
    app_state().download_url = "http://127.0.0.1:9/earlier.bin";
    ops_->set_control_text(Control::编辑框_名称, "earlier.bin");
  }
  // The window is destroyed before the state is released, the reverse of the order in which the
  // constructor made them.
  ~LiveResolveTest() override {
    window_.reset();
    release_state();
  }

  void click_resolve() { QTest::mouseClick(window_->control(Control::按钮1), Qt::LeftButton); }
  // Clicks 按钮1 and waits until the resolver holds the request.
  void start_held_resolve() {
    click_resolve();
    // The zero-timeout check returns at once if the request is already in; otherwise the test
    // polls for up to 10000 ms.
    ASSERT_TRUE(resolver_.wait_for_requests(1, std::chrono::seconds(0)) ||
                wait_until([&] { return resolver_.requests().size() == 1; }, 10000));
    EXPECT_EQ(resolve_button_text(*window_), to_qstring("取消"));
    EXPECT_TRUE(resolve_->running());
  }

  // Atomic because the server's handler writes these on its own thread while the test reads them.
  std::atomic<int> requests_{0};
  std::atomic<bool> held_closed_{false};
  testing::ScriptServer resolver_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QtWindowOps> ops_;
  LiveResolve* resolve_ = nullptr;
};

TEST_F(LiveResolveTest, TheClockTicksWhileTheResolverHoldsItsReplyAndTheButtonCancels) {
  start_held_resolve();

  // The event loop runs meanwhile: the clock writes its label again and again.
  ops_->set_control_text(Control::透明标签2, "");
  // The label is first cleared, so a non-empty text shows that a tick came after the resolve
  // began. The next wait, for a different text, shows that it keeps ticking.
  ASSERT_TRUE(wait_until([&] { return !ops_->control_text(Control::透明标签2).empty(); }, 3000));
  const Text first_tick = ops_->control_text(Control::透明标签2);
  ASSERT_TRUE(
      wait_until([&] { return ops_->control_text(Control::透明标签2) != first_tick; }, 3000))
      << "the clock stood still";
  EXPECT_TRUE(resolve_->running());
  EXPECT_EQ(ops_->control_text(Control::编辑框_解析), "") << "nothing reported yet";

  // The cancel takes effect within the click: running() is already false and the button text is
  // back when the click returns.
  click_resolve();  // 取消
  EXPECT_FALSE(resolve_->running());
  EXPECT_EQ(resolve_button_text(*window_), to_qstring("一键解析"));
  EXPECT_EQ(ops_->control_text(Control::编辑框_解析), "\r\n解析已取消\r\n");
  // A cancelled resolve leaves the earlier download_url and name untouched.
  EXPECT_EQ(app_state().download_url, "http://127.0.0.1:9/earlier.bin") << "no facts stored";
  EXPECT_EQ(ops_->control_text(Control::编辑框_名称), "earlier.bin");
  EXPECT_TRUE(wait_until([&] { return held_closed_.load(); }, 5000)) << "the request was left open";

  // The next click resolves as ever.
  click_resolve();
  // The log is not cleared between resolves: the cancel line stays and the new result's four lines
  // follow it.
  ASSERT_TRUE(testing::wait_for_resolve(*window_));
  EXPECT_EQ(app_state().download_url, "http://127.0.0.1:9/held.bin");
  EXPECT_EQ(ops_->control_text(Control::编辑框_名称), "held.bin");
  EXPECT_EQ(ops_->control_text(Control::编辑框_解析),
            "\r\n解析已取消\r\n\r\n文件名称：held.bin\r\n\r\n文件尺寸：7\r\n\r\n文件 MD5：M\r\n"
            "\r\n文件地址：http://127.0.0.1:9/held.bin\r\n");
  // One held request and one answered request; the cancel sent nothing more.
  EXPECT_EQ(resolver_.requests().size(), 2u);
}

TEST_F(LiveResolveTest, ANewLinkWhileOneIsResolvedReplacesIt) {
  start_held_resolve();
  // A new link taken while a resolve is held cancels it, which is why the log starts with the
  // cancel line, and starts the next resolve.
  take_link(*window_, QStringLiteral("https://pan.example.com/s/2next"));
  ASSERT_TRUE(testing::wait_for_resolve(*window_));
  ASSERT_EQ(resolver_.requests().size(), 2u);
  EXPECT_EQ(resolver_.requests()[1].target, "/baidu/?url=https://pan.example.com/s/2next");
  EXPECT_EQ(app_state().download_url, "http://127.0.0.1:9/held.bin");
  EXPECT_TRUE(ops_->control_text(Control::编辑框_解析).starts_with("\r\n解析已取消\r\n"));
}

TEST_F(LiveResolveTest, ClosingTheWindowEndsTheResolveQuietly) {
  start_held_resolve();
  testing::BoxCloser closer;
  window_->close();
  EXPECT_FALSE(resolve_->running());
  EXPECT_TRUE(wait_until([&] { return held_closed_.load(); }, 5000)) << "the request was left open";
  // Gives queued events time to raise a message box, if the close would raise one.
  QTest::qWait(100);
  EXPECT_TRUE(closer.boxes.empty());
  EXPECT_EQ(ops_->control_text(Control::编辑框_解析), "") << "nothing reported";
  EXPECT_EQ(app_state().download_url, "http://127.0.0.1:9/earlier.bin");
}

// A silent resolver and one that trickles its reply each end, at the bound, with
// the line that says so, while the window went on.
TEST(LiveResolveBoundTest, SilentAndTricklingResolversEndWithTheirLine) {
  using Serve = std::function<void(testing::Connection&)>;
  const struct {
    const char* title;
    Serve serve;
  } cases[] = {
      {"silent",
       [](testing::Connection& c) {
         // Reads the request and then sends nothing, so only the resolver's own time bound can end
         // the wait.
         if (c.read_request()) c.stall(std::chrono::seconds(30));
       }},
      {"a byte every 2 s",
       [](testing::Connection& c) {
         if (!c.read_request()) return;
         const std::string body(kReply);
         // The header announces the whole body's length, so the client keeps waiting for the
         // remaining bytes.
         if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n")) {
           return;
         }
         // One byte every 2 s takes far longer than the 1-second bound. The loop stops as soon as
         // a send fails, that is, once the client has gone.
         for (std::size_t at = 0; at < body.size() && c.send(body.substr(at, 1)); ++at) {
           std::this_thread::sleep_for(std::chrono::seconds(2));
         }
       }},
  };
  // The transport is registered once; state and skin are made afresh for each case and released
  // after its window.
  register_wininet_transport();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    testing::ScriptServer resolver(c.serve);
    construct_state();
    install_skin();
    {
      MainWindow window;
      QtWindowOps ops(window);
      connect_handlers(window, ops,
                       "http://127.0.0.1:" + std::to_string(resolver.port()) + "/baidu/?url=",
                       {.total_seconds = 1});
      main_window_created(ops);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      QTest::mouseClick(window.control(Control::按钮1), Qt::LeftButton);
      EXPECT_EQ(resolve_button_text(window), to_qstring("取消"));
      // Up to 10000 ms, well past the 1-second bound, so a bound that is not kept shows up as a
      // timeout.
      ASSERT_TRUE(testing::wait_for_resolve(window, 10000));
      EXPECT_FALSE(ops.control_text(Control::透明标签2).empty()) << "the clock ticked meanwhile";
      // Both cases print the four field lines empty, followed by the time-bound failure line.
      EXPECT_EQ(ops.control_text(Control::编辑框_解析),
                "\r\n文件名称：\r\n\r\n文件尺寸：\r\n\r\n文件 MD5：\r\n\r\n文件地址：\r\n"
                "\r\n解析失败：服务器 1 秒内没有答完\r\n");
    }
    release_state();
  }
}

}  // namespace
}  // namespace dorvane
