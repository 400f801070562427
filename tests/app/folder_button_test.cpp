// The browse button beside 编辑框_路径, driven through its real folder chooser.
#include "app/folder_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/program_main.h"
#include "app/qt_text.h"
#include "commands/app_state.h"
#include "core/native_text.h"
#include "core/windows_path.h"
#include "http/server_xml_http.h"
#include "tests/app/box_closer.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::esc;

TEST(FolderBoxTextTest, AChosenFolderEndsInASeparatorOrIsRefused) {
  struct Case {
    QString chosen;
    std::optional<Text> shown;
  };
  const Case cases[] = {
      {QStringLiteral("/home/u/dl"), Text("/home/u/dl/")},
      {QStringLiteral("/home/u/dl/"), Text("/home/u/dl/")},
      {QStringLiteral("/"), Text("/")},
      {to_qstring("/home/u/下载"), Text("/home/u/下载/")},
      // Beyond code page 936: kept as native escapes.
      {QStringLiteral("/home/u/\U0001F600"), Text("/home/u/" + esc("01F600") + "/")},
      {QString::fromUtf8("/home/u/Stra\303\237e"), Text("/home/u/Stra" + esc("0000DF") + "e/")},
      // A name the program would read as two folders.
      {QStringLiteral("/home/u/a\\b"), std::nullopt},
      {QString(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    EXPECT_EQ(folder_box_text(c.chosen), c.shown);
  }
}

TEST(FolderBoxTextTest, TheChooserOpensAtTheNearestExistingFolder) {
  testing::TempDir dir;
  const std::string inner = dir.make_dir("a");
  EXPECT_EQ(folder_to_browse_from(inner + "/"), QString::fromStdString(inner));
  EXPECT_EQ(folder_to_browse_from(inner + "/not/yet/"), QString::fromStdString(inner));
  // "D:\\…" is under the download folder.
  EXPECT_EQ(folder_to_browse_from("D:\\tessory\\"), QString::fromStdString(download_folder()));
  EXPECT_EQ(folder_to_browse_from(""), QString::fromStdString(download_folder()));
}

class FolderButtonTest : public ::testing::Test {
 protected:
  FolderButtonTest() : ops_(window_) {
    connect_handlers(window_, ops_, "http://127.0.0.1:9/baidu/?url=");
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    button_ = window_.tab_control()->findChild<QPushButton*>(to_qstring("按钮_浏览"));
  }

  // Clicks the button; `answer` gets the chooser once it shows and closes it.
  void browse_with(const std::function<void(QFileDialog&)>& answer) {
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser == nullptr || !chooser->isVisible() || answered) return;
      answered = true;
      answer(*chooser);
    });
    poll.start(10);
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_TRUE(answered) << "the chooser showed";
  }

  MainWindow window_;
  QtWindowOps ops_;
  QPushButton* button_ = nullptr;
};

TEST_F(FolderButtonTest, SitsBesideTheFolderBoxOnTheDownloadPageOnly) {
  ASSERT_NE(button_, nullptr);
  EXPECT_FALSE(button_->isVisible()) << "the resolve page is shown at start";
  window_.tab_control()->setCurrentIndex(1);
  EXPECT_TRUE(button_->isVisible());
  const QRect box = window_.control(Control::编辑框_路径)->geometry();
  EXPECT_EQ(button_->geometry().top(), box.top());
  EXPECT_GT(button_->geometry().left(), box.right());
  EXPECT_LE(button_->geometry().right(), window_.tab_control()->width() - 2);
  EXPECT_EQ(button_->toolTip(), to_qstring("浏览…"));
  window_.tab_control()->setCurrentIndex(0);
  EXPECT_FALSE(button_->isVisible());
}

TEST_F(FolderButtonTest, TheChosenFolderLandsInTheBox) {
  testing::TempDir dir;
  const std::string start = dir.make_dir("start");
  const std::string chosen = dir.make_dir("chosen");
  window_.tab_control()->setCurrentIndex(1);
  ops_.set_control_text(Control::编辑框_路径, start + "/");

  QString opened_at;
  browse_with([&](QFileDialog& chooser) {
    opened_at = chooser.directory().absolutePath();
    EXPECT_EQ(chooser.fileMode(), QFileDialog::Directory);
    // The folder shown is what a chooser of folders answers when nothing in it is
    // selected; selecting an entry would depend on the listing read in the background.
    chooser.setDirectory(QString::fromStdString(chosen));
    static_cast<QDialog&>(chooser).accept();
  });
  EXPECT_EQ(opened_at, QString::fromStdString(start));
  EXPECT_EQ(ops_.control_text(Control::编辑框_路径), chosen + "/");

  // Cancel keeps what the box held.
  browse_with([](QFileDialog& chooser) { chooser.reject(); });
  EXPECT_EQ(ops_.control_text(Control::编辑框_路径), chosen + "/");
}

// A folder of the user's own system beyond code page 936 is taken as it is, and
// the download lands in it under a name beyond the code page too, its control
// file beside it while it runs.
TEST_F(FolderButtonTest, AFolderBeyondTheCodePageIsChosenAndDownloadedInto) {
  register_server_xml_http();
  construct_state();
  const std::string payload(300'000, 'p');
  testing::TempDir site;
  site.write_file("f.bin", payload);
  // Paced, so that the transfer runs long enough to look beside it.
  testing::NginxServer nginx(
      testing::NginxOptions(site.path()).with_extra_config("set $limit_rate 50k;"));
  ASSERT_TRUE(nginx.ok()) << nginx.error();

  testing::TempDir dir;
  const std::string folder = dir.make_dir("Stra\303\237e-\360\237\230\200");  // Straße-😀
  window_.tab_control()->setCurrentIndex(1);
  testing::BoxCloser closer;
  browse_with([&](QFileDialog& chooser) {
    chooser.setDirectory(QString::fromStdString(folder));
    static_cast<QDialog&>(chooser).accept();
  });
  auto* folder_box = static_cast<QLineEdit*>(window_.control(Control::编辑框_路径));
  EXPECT_EQ(folder_box->text(), QString::fromStdString(folder + "/")) << "shown as it is";
  EXPECT_TRUE(closer.boxes.empty()) << "no refusal";

  // A name beyond the code page, typed into the name box.
  const QString name = QString::fromUtf8("\xC3\x9F-\xF0\x9F\x98\x80.bin");  // ß-😀.bin
  static_cast<QLineEdit*>(window_.control(Control::编辑框_名称))->setText(name);
  const std::string file = folder + "/" + name.toStdString();
  const std::string control = folder + "/." + name.toStdString() + ".dorvane";
  app_state().download_url = nginx.url("/f.bin");
  bool control_seen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout,
                   [&] { control_seen = control_seen || testing::file_exists(control); });
  watch.start(1);
  QTest::mouseClick(window_.control(Control::下载), Qt::LeftButton);
  ASSERT_TRUE(testing::wait_until([&] { return !closer.boxes.empty(); }, 20000));
  watch.stop();
  EXPECT_EQ(closer.boxes[0].text, to_qstring("下载完毕"));
  EXPECT_EQ(testing::read_file(file), payload);
  EXPECT_TRUE(control_seen) << "the control file stood beside the target";
  EXPECT_FALSE(testing::file_exists(control));
  // The label shows the path as the file system names it.
  const Text label = ops_.control_text(Control::透明标签1);
  EXPECT_TRUE(to_qstring_native_lines(label).startsWith(QString::fromStdString(file) + "\n"))
      << to_qstring_native_lines(label).toStdString();
  release_state();
}

// A "\\" in a Linux folder's name would read as a separator: refused with a message.
TEST_F(FolderButtonTest, AFolderTheProgramCannotNameIsRefusedWithAMessage) {
  testing::TempDir dir;
  const std::string odd = dir.make_dir("back\\slash");
  window_.tab_control()->setCurrentIndex(1);
  testing::BoxCloser closer;
  browse_with([&](QFileDialog& chooser) {
    chooser.setDirectory(QString::fromStdString(odd));
    static_cast<QDialog&>(chooser).accept();
  });
  ASSERT_TRUE(testing::wait_until([&] { return !closer.boxes.empty(); }, 5000));
  EXPECT_EQ(closer.boxes[0].text,
            to_qstring("这个文件夹的名称含有程序无法使用的字符，请另选一个文件夹。"));
  EXPECT_EQ(ops_.control_text(Control::编辑框_路径), "D:\\tessory\\") << "the box is unchanged";
}

}  // namespace
}  // namespace dorvane
