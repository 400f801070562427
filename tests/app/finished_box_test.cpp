// The box at the end of a download: "打开文件夹" beside OK when the file is complete,
// and a desktop notification when the window is in the background.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/desktop_notice.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "core/windows_path.h"
#include "tests/app/url_catcher.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

// One desktop notification the test's notifier received, kept in the order sent.
struct Notice {
  QString summary, body;
};

// Answers the next box by the caption of one of its buttons; records all captions.
class BoxAnswer {
 public:
  // Polls every 10 ms for a visible modal QMessageBox and clicks the button whose caption equals
  // `press`; it must exist before message_box is called, since that call returns only once the box
  // is answered.
  explicit BoxAnswer(const QString& press) {
    QObject::connect(&poll_, &QTimer::timeout, [this, press] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Captions are rebuilt from the box that is being answered, so they describe that box alone.
      captions.clear();
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        captions.push_back(button->text());
        if (button->text() == press) chosen = button;
      }
      // Stopping here makes each BoxAnswer answer one box; a later box needs a new one.
      poll_.stop();
      chosen->click();
    });
    poll_.start(10);
  }
  QStringList captions;

 private:
  QTimer poll_;
};

class FinishedBoxTest : public ::testing::Test {
 protected:
  // Catches the file: URLs QDesktopServices would open, swaps in a notifier that only records
  // notices, and makes the window active, because whether a notice is sent depends on that.
  FinishedBoxTest() : ops_(window_) {
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
    previous_ = set_desktop_notifier([this](const QString& summary, const QString& body) {
      notices_.push_back({summary, body});
    });
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  // Puts back the earlier notifier and the file handler, so later tests get the real ones.
  ~FinishedBoxTest() override {
    set_desktop_notifier(previous_);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  }

  // A finished transfer of 10 of 10 bytes to `target`; the finished box takes its folder, and the
  // notice its body, from the last such report.
  void report_progress_of(const Text& target) {
    ProgressReport report;
    report.target = target;
    report.total = 10;
    report.done = 10;
    report.percent = 100;
    ops_.show_progress(report);
  }

  MainWindow window_;
  QtWindowOps ops_;
  testing::UrlCatcher opened_;
  std::vector<Notice> notices_;
  DesktopNotifier previous_;
};

TEST_F(FinishedBoxTest, OpenFolderOpensTheFolderOfTheDownload) {
  report_progress_of("D:\\tessory\\a.bin");
  BoxAnswer answer(to_qstring("打开文件夹"));
  // message_box returns 0 here even though the second button, 打开文件夹, was pressed.
  EXPECT_EQ(ops_.message_box("下载完毕", 0), 0);
  EXPECT_EQ(answer.captions, QStringList({QStringLiteral("OK"), to_qstring("打开文件夹")}));
  ASSERT_EQ(opened_.urls.size(), 1u);
  // D:\tessory\a.bin lies under download_folder(), so the folder opened is its tessory subfolder.
  EXPECT_EQ(opened_.urls[0],
            QUrl::fromLocalFile(QString::fromStdString(download_folder() + "/tessory")));

  // The next transfer reported nothing (the file was complete already): its folder
  // is the one the box names, not the earlier transfer's.
  testing::TempDir dir;
  // With the path box set and no newer report, the folder comes from the box; the URL holds it
  // without the trailing separator.
  ops_.set_control_text(Control::编辑框_路径, dir.path() + "/");
  BoxAnswer again(to_qstring("打开文件夹"));
  ops_.message_box("下载完毕", 0);
  ASSERT_EQ(opened_.urls.size(), 2u);
  EXPECT_EQ(opened_.urls[1], QUrl::fromLocalFile(QString::fromStdString(dir.path())));
}

TEST_F(FinishedBoxTest, WithoutAReportTheFolderBoxNamesTheFolder) {
  testing::TempDir dir;
  ops_.set_control_text(Control::编辑框_路径, dir.path() + "/");
  BoxAnswer answer(to_qstring("打开文件夹"));
  ops_.message_box("下载完毕", 0);
  ASSERT_EQ(opened_.urls.size(), 1u);
  EXPECT_EQ(opened_.urls[0], QUrl::fromLocalFile(QString::fromStdString(dir.path())));
}

// Only the 下载完毕 box gets 打开文件夹; pressing OK on it opens nothing, and an abort offers OK alone.
TEST_F(FinishedBoxTest, OkOpensNothingAndOtherOutcomesOfferNoFolder) {
  report_progress_of("D:\\tessory\\a.bin");
  {
    BoxAnswer answer(QStringLiteral("OK"));
    ops_.message_box("下载完毕", 0);
  }
  {
    BoxAnswer answer(QStringLiteral("OK"));
    ops_.message_box("用户中止了下载", 0);
    EXPECT_EQ(answer.captions, QStringList({QStringLiteral("OK")}));
  }
  EXPECT_TRUE(opened_.urls.empty());
}

TEST_F(FinishedBoxTest, ANotificationOnlyWhenTheWindowIsInTheBackground) {
  report_progress_of("D:\\tessory\\a.bin");
  {
    BoxAnswer answer(QStringLiteral("OK"));
    ops_.message_box("下载完毕", 0);
  }
  EXPECT_TRUE(notices_.empty()) << "the user is looking at the window";

  // Activating another widget puts the main window in the background, the only case in which the
  // notifier runs.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(window_.isActiveWindow());
  report_progress_of("D:\\tessory\\a.bin");  // the next transfer
  // Both a finish and a failure give a notice; only the finish's body, the reported target, is
  // checked.
  for (const char* outcome : {"下载完毕", "网络连接失败：连接被拒绝"}) {
    BoxAnswer answer(QStringLiteral("OK"));
    ops_.message_box(outcome, 0);
  }
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[0].summary, to_qstring("下载完毕"));
  EXPECT_EQ(notices_[0].body, to_qstring("D:\\tessory\\a.bin"));
  EXPECT_EQ(notices_[1].summary, to_qstring("网络连接失败：连接被拒绝"));
}

}  // namespace
}  // namespace dorvane
