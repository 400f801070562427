// A resolve that fails, through the real window: the report says why in one more
// line, the name box empties, and the address of an earlier resolve is not kept,
// so that 下载 warns instead of fetching the earlier file.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <atomic>

#include "app/install_skin.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "http/server_xml_http.h"
#include "http/blocking_fetch.h"
#include "tests/app/box_closer.h"
#include "tests/support/script_server.h"

namespace dorvane {
namespace {

using testing::BoxCloser;

TEST(ResolveFailureTest, TheReportSaysWhyAndNoEarlierAddressIsKept) {
  register_wininet_transport();
  register_server_xml_http();
  std::atomic<int> served{0};
  testing::ScriptServer resolver(
      testing::ScriptServer::each_request([&](testing::Connection& c, const testing::HttpRequest&) {
        // The shared counter picks the reply by arrival order: request 1 gets a resolve reply and
        // every later request gets a 500 with an HTML body.
        if (++served == 1) {
          // The reply ends with a comma before the closing brace, so the assertion after the first
          // click holds only if the resolve still accepts it.
          c.send_response(200, "OK", {},
                          "{\"name\": \"a.bin\", \"size\": \"1\", \"download\": "
                          "\"http://127.0.0.1:9/a.bin\", \"md5\": \"M\", }");
        } else {
          c.send_response(500, "Internal Server Error", {}, "<h1>oops</h1>");
        }
      }));

  construct_state();
  install_skin();
  MainWindow window;
  QtWindowOps ops(window);
  connect_handlers(window, ops,
                   "http://127.0.0.1:" + std::to_string(resolver.port()) + "/baidu/?url=");
  main_window_created(ops);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* link_box = static_cast<QLineEdit*>(window.control(Control::编辑框_地址));
  link_box->setText(QString::fromLatin1("https://pan.example.com/s/1"));
  QTest::mouseClick(window.control(Control::按钮1), Qt::LeftButton);
  // The first click must have finished its resolve by the time mouseClick returns, because the
  // download address is checked at once.
  ASSERT_EQ(app_state().download_url, "http://127.0.0.1:9/a.bin");
  // The report box is cleared so that the second resolve's report can be compared whole, without
  // the first report's text in front of it.
  ops.set_control_text(Control::编辑框_解析, "");

  QTest::mouseClick(window.control(Control::按钮1), Qt::LeftButton);
  // The four field labels stay empty, and one extra line names the server's status code and reason
  // phrase.
  EXPECT_EQ(ops.control_text(Control::编辑框_解析),
            "\r\n文件名称：\r\n\r\n文件尺寸：\r\n\r\n文件 MD5：\r\n\r\n文件地址：\r\n"
            "\r\n解析失败：解析服务器回复 500 Internal Server Error\r\n");
  EXPECT_EQ(ops.control_text(Control::编辑框_名称), "");
  // The address from the first resolve is gone, and this is what makes the 下载 click below warn
  // instead of fetching.
  EXPECT_EQ(app_state().download_url, "");

  // Page 1 holds the 下载 button. BoxCloser records and closes the warning box so its title and text
  // can be checked.
  window.tab_control()->setCurrentIndex(1);
  BoxCloser closer;
  QTest::mouseClick(window.control(Control::下载), Qt::LeftButton);
  ASSERT_TRUE(testing::wait_until([&] { return !closer.boxes.empty(); }));
  EXPECT_EQ(closer.boxes[0].title, to_qstring("友情提醒："));
  EXPECT_EQ(closer.boxes[0].text, to_qstring("下载地址不正确，请检查地址是否已经解析！"));
  // Two requests means the 下载 click sent nothing more to the resolver.
  EXPECT_EQ(resolver.requests().size(), 2u);
  release_state();
}

}  // namespace
}  // namespace dorvane
