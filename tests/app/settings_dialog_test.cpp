// The settings dialog on the real window (offscreen): reached by the 设置 button and the
// context menu, filled and accepted, the file checked, and 一键解析 then asking the
// resolver it names.
#include "app/settings_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "commands/resolver_address.h"
#include "http/curl_transport.h"
#include "http/blocking_fetch.h"
#include "tests/app/box_closer.h"
#include "tests/support/forward_proxy.h"
#include "tests/support/scoped_env.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

using testing::BoxCloser;

// Runs `fill` on the settings dialog once it shows; what it leaves open is cancelled.
class DialogDriver {
 public:
  // The click that opens the dialog returns only after the dialog has closed, which is why `shown`
  // is checked right after it. Because of that, the filling has to run from this 10 ms timer,
  // whose ticks arrive while the dialog is up.
  explicit DialogDriver(std::function<void(SettingsDialog&)> fill) {
    QObject::connect(&poll_, &QTimer::timeout, [this, fill] {
      auto* dialog = dynamic_cast<SettingsDialog*>(QApplication::activeModalWidget());
      // Nothing happens until a visible SettingsDialog is the active modal widget. Any other modal
      // widget, such as a message box, makes dynamic_cast return nullptr and is skipped.
      if (dialog == nullptr || !dialog->isVisible()) return;
      // Stopping the timer before `fill` means `fill` runs only once, even when it spins the event
      // loop itself, as the bad-value test does with wait_until.
      poll_.stop();
      shown = true;
      fill(*dialog);
      if (dialog->isVisible()) dialog->reject();  // a failed check must not leave it open
    });
    poll_.start(10);
  }
  bool shown = false;

 private:
  QTimer poll_;
};

// The first button among the dialog's descendants whose caption matches exactly is clicked. If
// none matches, a non-fatal failure is recorded and the test goes on.
void press(QWidget& dialog, const char* caption) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == to_qstring(caption)) return button->click();
  }
  ADD_FAILURE() << "no button " << caption;
}

// Members are built in declaration order. The config folder and the environment are therefore set
// before the window and its handlers exist, and they are restored only after the window is
// destroyed.
class SettingsDialogTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points into the temporary folder, so the dialog writes the file that file()
  // names. DORVANE_RESOLVER is unset so that it cannot override the file. The environment test
  // sets it again itself.
  SettingsDialogTest()
      : config_("XDG_CONFIG_HOME", config_home_.path()),
        no_resolver_env_("DORVANE_RESOLVER", std::nullopt),
        resolver_(testing::ScriptServer::each_request(
            [](testing::Connection& c, const testing::HttpRequest&) {
              c.send_response(200, "OK", {},
                              R"({"name": "b.bin", "size": "1", "download": )"
                              R"("http://127.0.0.1:9/b.bin", "md5": ""})");
              c.close();  // a proxy in between waits for the end of the reply
            })),
        ops_(window_) {
    register_wininet_transport();
    construct_state();
    // Unlike a fixed prefix string, configured_resolver_prefix is passed, so each resolve takes
    // the resolver from the current settings.
    connect_handlers(window_, ops_, &configured_resolver_prefix);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // The transport recorded before the constructor registered its own is put back, so later tests
  // start from the same transport.
  ~SettingsDialogTest() override {
    set_user_transport(transport_before_);
    release_state();
  }

  std::string file() const { return config_home_.path() + "/dorvane/dorvane.conf"; }
  std::string resolver_host() const { return "127.0.0.1:" + std::to_string(resolver_.port()); }
  QPushButton* settings_button() {
    return qobject_cast<QPushButton*>(window_.tab_control()->cornerWidget(Qt::TopRightCorner));
  }

  testing::TempDir config_home_;
  testing::ScopedEnv config_;
  testing::ScopedEnv no_resolver_env_;
  testing::ScriptServer resolver_;
  MainWindow window_;
  QtWindowOps ops_;
  // As the last member, this is initialised before the constructor body runs, so it holds the
  // transport that was in use before register_wininet_transport.
  UserTransport transport_before_ = user_transport();
};

TEST_F(SettingsDialogTest, AcceptedValuesGoToTheFileAndTheResolveFollowsThem) {
  // The proxy variables are cleared so that only the proxy entered in the dialog can route the
  // resolve, which the check on proxy.targets() depends on.
  testing::ScopedEnv no_proxy("no_proxy", std::nullopt);
  testing::ScopedEnv no_http_proxy("http_proxy", std::nullopt);
  testing::ForwardProxy proxy;
  // These existing lines, including the comment and the unknown key, must come back unchanged and
  // in order, with the new keys after them.
  config_home_.write_file("dorvane/dorvane.conf", "# mine\nuser-agent = Kept/1.0\nextra = 1\n");
  // The CA file only needs to exist and be readable, so its content is a single header line.
  const std::string ca_file = config_home_.write_file("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  ASSERT_NE(settings_button(), nullptr);
  EXPECT_EQ(settings_button()->text(), to_qstring("设置"));
  BoxCloser closer;  // none expected

  DialogDriver driver([&](SettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), to_qstring("设置"));
    EXPECT_EQ(dialog.resolver_box()->text().toStdString(), std::string(build_resolver_host()))
        << "a fresh file shows the built-in resolver";
    EXPECT_EQ(dialog.connections_box()->value(), 16);
    EXPECT_EQ(dialog.rate_box()->value(), 0);
    // The spaces around the host are trimmed, as the expected file contents show.
    dialog.resolver_box()->setText(QString::fromStdString(" " + resolver_host() + " "));
    dialog.connections_box()->setValue(4);
    dialog.rate_box()->setValue(500);
    dialog.proxy_box()->setText(QString::fromStdString(proxy.url()));
    dialog.ca_file_box()->setText(QString::fromStdString(ca_file));
    if (const char* folder = std::getenv("DORVANE_SCREENSHOT_DIR")) {
      EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/settings.png"));
    }
    press(dialog, "确定");
  });
  QTest::mouseClick(settings_button(), Qt::LeftButton);
  ASSERT_TRUE(driver.shown);
  EXPECT_TRUE(closer.boxes.empty()) << closer.boxes[0].text.toStdString();

  // Expected: the old lines, then resolver, connections, limit-rate, proxy and ca-certificate in
  // that order. A rate of 500 is written as 500k.
  EXPECT_EQ(testing::read_file(file()),
            "# mine\nuser-agent = Kept/1.0\nextra = 1\nresolver = " + resolver_host() +
                "\nconnections = 4\nlimit-rate = 500k\nproxy = " + proxy.url() +
                "\nca-certificate = " + ca_file + "\n");

  static_cast<QLineEdit*>(window_.control(Control::编辑框_地址))
      ->setText(QStringLiteral("https://pan.example.com/s/1set"));
  QTest::mouseClick(window_.control(Control::按钮1), Qt::LeftButton);
  ASSERT_EQ(resolver_.requests().size(), 1u) << "一键解析 asks the resolver of the settings";
  EXPECT_EQ(resolver_.requests()[0].target, "/baidu/?url=https://pan.example.com/s/1set");
  // The proxy sees the request in absolute form, with the scheme and host in front of the same
  // target the resolver got.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"http://" + resolver_host() +
                                                      "/baidu/?url=https://pan.example.com/s/1set"})
      << "through the proxy of the settings";
  EXPECT_EQ(ops_.control_text(Control::编辑框_名称), "b.bin");

  // Opened again, the dialog shows what the file holds.
  DialogDriver again([&](SettingsDialog& dialog) {
    EXPECT_EQ(dialog.resolver_box()->text().toStdString(), resolver_host());
    EXPECT_EQ(dialog.connections_box()->value(), 4);
    EXPECT_EQ(dialog.rate_box()->value(), 500);
    EXPECT_EQ(dialog.ca_file_box()->text().toStdString(), ca_file);
    press(dialog, "取消");
  });
  QTest::mouseClick(settings_button(), Qt::LeftButton);
  EXPECT_TRUE(again.shown);
}

// Each case first sets connections to 2 and then spoils one field, so an accepted dialog would
// have something to write. The resolver port 70000 is above the largest TCP port, 65535.
TEST_F(SettingsDialogTest, ABadValueIsNamedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(SettingsDialog&)> spoil;
    const char* message_start;
  };
  const Case cases[] = {
      {"resolver", [](SettingsDialog& d) { d.resolver_box()->setText("http://a b/"); },
       "解析服务器应写成"},
      {"resolver port", [](SettingsDialog& d) { d.resolver_box()->setText("a.example:70000"); },
       "解析服务器应写成"},
      {"proxy", [](SettingsDialog& d) { d.proxy_box()->setText("ftp://127.0.0.1:21"); },
       "代理应写成"},
      {"CA file", [](SettingsDialog& d) { d.ca_file_box()->setText("/no/such/ca.pem"); },
       "CA 证书文件不存在或无法读取：/no/such/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCloser closer;
    bool still_open = false;
    DialogDriver driver([&](SettingsDialog& dialog) {
      dialog.connections_box()->setValue(2);
      c.spoil(dialog);
      press(dialog, "确定");
      // wait_until spins the event loop inside the fill, so the box that 确定 opens is seen and
      // closed while the dialog is still up.
      EXPECT_TRUE(testing::wait_until([&] { return !closer.boxes.empty(); }, 5000));
      still_open = dialog.isVisible();
      press(dialog, "取消");
    });
    QTest::mouseClick(settings_button(), Qt::LeftButton);
    ASSERT_TRUE(driver.shown);
    // The closer is made anew for each case, so exactly one box means exactly one error for that
    // case.
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_TRUE(closer.boxes[0].text.startsWith(to_qstring(c.message_start)))
        << closer.boxes[0].text.toStdString();
    // Plain text keeps a typed value or path in the message from being read as rich text.
    EXPECT_EQ(closer.boxes[0].text_format, Qt::PlainText);
    EXPECT_TRUE(still_open) << "the dialog waits for a good value";
    // file_size returns -1 for a missing file. Each test gets a fresh config folder, so no earlier
    // write can hide here.
    EXPECT_EQ(testing::file_size(file()), -1) << "nothing was written";
  }
}

TEST_F(SettingsDialogTest, TheContextMenuOpensItToo) {
  QAction* action = window_.findChild<QAction*>(QStringLiteral("settings_action"));
  ASSERT_NE(action, nullptr);
  // With ActionsContextMenu, the window's own actions form its context menu. Being in
  // window_.actions() is therefore what puts the action there, and trigger() reaches it without
  // opening the menu.
  EXPECT_EQ(window_.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(window_.actions().contains(action));
  EXPECT_EQ(action->text(), to_qstring("设置…"));
  DialogDriver driver([](SettingsDialog& dialog) { press(dialog, "取消"); });
  action->trigger();
  EXPECT_TRUE(driver.shown);
  EXPECT_EQ(testing::file_size(file()), -1) << "取消 writes nothing";
}

TEST_F(SettingsDialogTest, WhatTheEnvironmentSetsOverTheFileIsSaid) {
  testing::ScopedEnv resolver("DORVANE_RESOLVER", "10.1.2.3:8080");
  testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:3128");
  DialogDriver driver([](SettingsDialog& dialog) {
    auto* note = dialog.findChild<QLabel*>(QStringLiteral("environment_note"));
    press(dialog, "取消");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(note->text().contains(to_qstring("解析服务器：10.1.2.3:8080")))
        << note->text().toStdString();
    // For the proxy, only the label is checked, not the address that follows it.
    EXPECT_TRUE(note->text().contains(to_qstring("代理："))) << note->text().toStdString();
  });
  QTest::mouseClick(settings_button(), Qt::LeftButton);
  EXPECT_TRUE(driver.shown);
}

}  // namespace
}  // namespace dorvane
