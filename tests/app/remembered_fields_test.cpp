// The window's link, folder and name across a restart, in the settings file of a
// configuration folder of the test's own.
#include "commands/remembered_fields.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/field_keeper.h"
#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "core/native_text.h"
#include "core/settings.h"
#include "tests/app/box_closer.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/script_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::esc;

TEST(FolderBoxTextOfTest, AFolderSettingGetsItsSeparator) {
  struct Case {
    std::string directory;
    std::optional<Text> shown;
  };
  const Case cases[] = {
      {"/home/u/dl", Text("/home/u/dl/")},
      {"/home/u/dl/", Text("/home/u/dl/")},
      {"D:\\tessory", Text("D:\\tessory\\")},
      {"D:\\tessory\\", Text("D:\\tessory\\")},
      {"d:", Text("d:\\")},
      {"/home/u/\xE4\xB8\x8B\xE8\xBD\xBD", Text("/home/u/下载/")},           // UTF-8 下载
      {"/home/u/\xF0\x9F\x98\x80", Text("/home/u/" + esc("01F600") + "/")},  // beyond code page 936
      {"/home/u/J\xF6ns", std::nullopt},  // Latin-1, no UTF-8 name
      {"downloads", std::nullopt},        // relative: a terminal's folder
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(folder_box_text_of(c.directory), c.shown);
  }
}

class RememberedFieldsTest : public ::testing::Test {
 protected:
  RememberedFieldsTest() : config_("XDG_CONFIG_HOME", config_home_.path()) {}

  std::string file() const { return config_home_.path() + "/dorvane/dorvane.conf"; }

  // One run of the window: made, restored, `use`d, closed.
  void run_window(const std::function<void(MainWindow&, QtWindowOps&)>& use) {
    MainWindow window;
    QtWindowOps ops(window);
    connect_handlers(window, ops, "http://127.0.0.1:9/baidu/?url=");
    new FieldKeeper(window, ops, load_settings());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    use(window, ops);
    window.close();
  }

  testing::TempDir config_home_;
  testing::ScopedEnv config_;
};

TEST_F(RememberedFieldsTest, TheFieldsComeBackAfterARestart) {
  Text example_link;
  run_window([&](MainWindow&, QtWindowOps& ops) {
    // No file: the built-in fields.
    example_link = ops.control_text(Control::编辑框_地址);
    EXPECT_TRUE(example_link.starts_with("https://pan.example.com/"));
    EXPECT_EQ(ops.control_text(Control::编辑框_路径), "D:\\tessory\\");
    EXPECT_EQ(ops.control_text(Control::编辑框_名称), "");
    ops.set_control_text(Control::编辑框_地址, "https://pan.example.com/s/1keep?pwd=k1");
    ops.set_control_text(Control::编辑框_路径, "/srv/下载/");
    ops.set_control_text(Control::编辑框_名称, "报告.pdf");
  });
  EXPECT_EQ(testing::read_file(file()),
            "directory = /srv/\xE4\xB8\x8B\xE8\xBD\xBD/\n"
            "last-link = https://pan.example.com/s/1keep?pwd=k1\n"
            "last-name = \xE6\x8A\xA5\xE5\x91\x8A.pdf\n");

  run_window([&](MainWindow&, QtWindowOps& ops) {
    EXPECT_EQ(ops.control_text(Control::编辑框_地址), "https://pan.example.com/s/1keep?pwd=k1");
    EXPECT_EQ(ops.control_text(Control::编辑框_路径), "/srv/下载/");
    EXPECT_EQ(ops.control_text(Control::编辑框_名称), "报告.pdf");
    // Only the name changes this time; the file keeps the rest.
    ops.set_control_text(Control::编辑框_名称, "b.bin");
  });
  const Settings kept = load_settings();
  EXPECT_EQ(kept.last_link, "https://pan.example.com/s/1keep?pwd=k1");
  EXPECT_EQ(kept.directory, "/srv/\xE4\xB8\x8B\xE8\xBD\xBD/");
  EXPECT_EQ(kept.last_name, "b.bin");
}

// A folder and name beyond code page 936 are written as the user's UTF-8 and come
// back whole, typed into the boxes as any user types them.
TEST_F(RememberedFieldsTest, AFolderAndNameBeyondTheCodePageComeBackWhole) {
  const QString folder = QString::fromUtf8("/srv/Stra\303\237e-\360\237\230\200/");
  const QString name = QString::fromUtf8("\303\237-\360\237\230\200.bin");
  run_window([&](MainWindow& window, QtWindowOps&) {
    static_cast<QLineEdit*>(window.control(Control::编辑框_路径))->setText(folder);
    static_cast<QLineEdit*>(window.control(Control::编辑框_名称))->setText(name);
  });
  const Settings kept = load_settings();
  EXPECT_EQ(kept.directory, folder.toStdString());
  EXPECT_EQ(kept.last_name, name.toStdString());
  run_window([&](MainWindow& window, QtWindowOps& ops) {
    EXPECT_EQ(static_cast<QLineEdit*>(window.control(Control::编辑框_路径))->text(), folder);
    EXPECT_EQ(static_cast<QLineEdit*>(window.control(Control::编辑框_名称))->text(), name);
    EXPECT_EQ(ops.control_text(Control::编辑框_名称), esc("0000DF") + "-" + esc("01F600") + ".bin");
  });
}

TEST_F(RememberedFieldsTest, AWindowLeftAsItWasWritesNothing) {
  run_window([](MainWindow&, QtWindowOps&) {});
  EXPECT_EQ(testing::file_size(file()), -1)
      << "the default folder must not become dorvane-get's folder by itself";
}

TEST_F(RememberedFieldsTest, FieldsAreWrittenOnceTheDownloadStartsNotOnlyAtClose) {
  run_window([&](MainWindow& window, QtWindowOps& ops) {
    ops.set_control_text(Control::编辑框_名称, "early.bin");
    // No resolved address: the click warns; the name is kept all the same.
    testing::BoxCloser closer;
    QTest::mouseClick(window.control(Control::下载), Qt::LeftButton);
    EXPECT_EQ(load_settings().last_name, "early.bin") << "written before the window closes";
  });
}

TEST_F(RememberedFieldsTest, AFileWithOtherKeysKeepsThem) {
  config_home_.write_file("dorvane/dorvane.conf",
                          "# resolver of the office\nresolver = 10.0.0.7:8080\n\n[later]\nx = 1\n");
  run_window(
      [](MainWindow&, QtWindowOps& ops) { ops.set_control_text(Control::编辑框_名称, "n.bin"); });
  EXPECT_EQ(
      testing::read_file(file()),
      "# resolver of the office\nresolver = 10.0.0.7:8080\nlast-name = n.bin\n\n[later]\nx = 1\n");
}

// The program as a process: "dorvane LINK" (the .desktop file's %u) puts the link into
// the box and resolves it against the resolver of the settings file; the link and the
// resolved name are in the file after the window closed.
TEST(ProgramLinkArgumentTest, ALinkOnTheCommandLineIsResolvedAndRemembered) {
  testing::ScriptServer resolver(
      testing::ScriptServer::each_request([](testing::Connection& c, const testing::HttpRequest&) {
        c.send_response(200, "OK", {},
                        R"({"name": "arg.bin", "size": "1", "download": )"
                        R"("http://127.0.0.1:9/arg.bin", "md5": ""})");
      }));
  testing::TempDir home;
  const std::string config = home.make_dir("config");
  home.write_file("config/dorvane/dorvane.conf",
                  "resolver = 127.0.0.1:" + std::to_string(resolver.port()) + "\n");
  const std::string link = "https://pan.example.com/s/1cmdline?pwd=c1";
  const testing::CommandResult result = testing::run_command(
      {"env", "-i", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.path(),
       "XDG_DATA_HOME=" + home.path(), "XDG_CONFIG_HOME=" + config, "DORVANE_TEST_AUTOCLOSE=1",
       DORVANE_PROGRAM, link});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  ASSERT_EQ(resolver.requests().size(), 1u) << result.output;
  EXPECT_EQ(resolver.requests()[0].target, "/baidu/?url=" + link);
  EXPECT_EQ(testing::read_file(config + "/dorvane/dorvane.conf"),
            "resolver = 127.0.0.1:" + std::to_string(resolver.port()) + "\nlast-link = " + link +
                "\nlast-name = arg.bin\n");
}

}  // namespace
}  // namespace dorvane
