// The real main window on the offscreen platform: its controls, its pages and the window
// operations through which the commands use it.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/program_main.h"
#include "app/progress_bar.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "app/window_description.h"
#include "core/clock.h"
#include "tests/app/box_closer.h"
#include "tests/app/url_catcher.h"

namespace dorvane {
namespace {

// Edit boxes, buttons and the tab control take the keyboard focus; labels, the
// hyperlink and the progress bar do not.
bool takes_focus(ControlKind kind) {
  // Any kind not listed, the timer included, counts as not taking focus.
  switch (kind) {
    case ControlKind::kTabControl:
    case ControlKind::kEditBox:
    case ControlKind::kMultiLineEditBox:
    case ControlKind::kButton:
      return true;
    default:
      return false;
  }
}

// window is declared before ops, so it is built before ops takes a reference to it.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : ops(window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  MainWindow window;
  QtWindowOps ops;
};

TEST_F(MainWindowTest, WindowIsFixedCentredAndTitled) {
  EXPECT_EQ(window.windowTitle(), QString::fromLatin1("Dorvane "));
  EXPECT_EQ(window.frameGeometry().size(), QSize(437, 344));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the frame is fixed";
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  window.centre_on_screen();
  const QRect screen = window.screen()->geometry();
  // The frame is centred by integer halves: on a 1024×768 screen, ((1024−437)/2, (768−344)/2) =
  // (293, 212).
  EXPECT_EQ(window.frameGeometry().topLeft(),
            QPoint((screen.width() - 437) / 2, (screen.height() - 344) / 2));
}

TEST_F(MainWindowTest, EveryControlHasItsPlaceTextAndPage) {
  QTabWidget* tabs = window.findChild<QTabWidget*>(to_qstring("选择夹1"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), to_qstring("解析中心"));
  EXPECT_EQ(tabs->tabText(1), to_qstring("下载中心"));
  EXPECT_EQ(tabs->currentIndex(), 0) << "the first page is shown at start";

  // The window is built from its description: every control is checked against it.
  ASSERT_EQ(main_window_controls().size(), static_cast<std::size_t>(Control::时钟1) + 1);
  // Going back to page 0 checks that switching pages restores each widget's visibility, not only
  // its first state.
  for (int page : {0, 1, 0}) {
    tabs->setCurrentIndex(page);
    for (const ControlDescription& expected : main_window_controls()) {
      SCOPED_TRACE(expected.name);
      QObject* object = window.findChild<QObject*>(to_qstring(expected.name));
      ASSERT_NE(object, nullptr) << "found by its name";
      // control_description must return the very same entry by address, not an equal copy.
      EXPECT_EQ(&control_description(expected.control), &expected);
      // Timers have no geometry or text; they only have to start inactive.
      if (expected.kind == ControlKind::kTimer) {
        auto* timer = qobject_cast<QTimer*>(object);
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->isActive()) << "period 0 at start";
        continue;
      }
      auto* widget = qobject_cast<QWidget*>(object);
      ASSERT_NE(widget, nullptr);
      const bool on_window = expected.page == Page::kWindow;
      EXPECT_EQ(widget->parentWidget(), on_window ? static_cast<QWidget*>(&window) : tabs);
      EXPECT_EQ(widget->geometry(),
                QRect(expected.left, expected.top, expected.width, expected.height));
      // Window-level controls always show; the kResolve page shows on tab 0 and every other page
      // on tab 1.
      const bool shown = on_window || (expected.page == Page::kResolve) == (page == 0);
      EXPECT_EQ(widget->isVisible(), shown) << "page " << page;
      EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, takes_focus(expected.kind));
      // The progress bar has no text to compare.
      if (expected.kind != ControlKind::kProgressBar) {
        EXPECT_EQ(ops.control_text(expected.control), Text(expected.text));
      }
    }
  }

  // The example share link is a link of a neutral example host.
  EXPECT_TRUE(ops.control_text(Control::编辑框_地址).starts_with("https://pan.example.com/"));
  // The progress label lies over the tab control, on both pages.
  const QObjectList& stacking = window.children();
  // Among siblings, a later child is drawn above an earlier one, so the label must come after the
  // tab control.
  EXPECT_GT(stacking.indexOf(window.control(Control::透明标签1)), stacking.indexOf(tabs));
}

// The colours the form gives its labels reach the screen.
TEST_F(MainWindowTest, LabelsDrawInTheirColours) {
  struct Case {
    int page;
    Control label;
    QRgb colour;
  };
  for (const Case& c : {Case{0, Control::透明标签3, qRgb(255, 0, 255)},
                        Case{1, Control::透明标签4, qRgb(0, 0, 0)}}) {
    window.tab_control()->setCurrentIndex(c.page);
    const QWidget* label = window.control(c.label);
    // Grabs just the label's rectangle in window coordinates; converting to RGB32 makes pixel()
    // return plain RGB values.
    const QImage image = window.grab(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Text is smoothed at its edges: count the pixels close to the colour.
    const auto close = [&](QRgb p) {
      // A pixel counts when its summed channel distance is below 60. For example, the smoothed
      // pixel (240,10,240) against magenta is 15+10+15 = 40, so it counts.
      return std::abs(qRed(p) - qRed(c.colour)) + std::abs(qGreen(p) - qGreen(c.colour)) +
                 std::abs(qBlue(p) - qBlue(c.colour)) <
             60;
    };
    int in_colour = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) in_colour += close(image.pixel(x, y));
    }
    EXPECT_GT(in_colour, 40) << "pixels of the caption's colour in "
                             << label->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, ClockShowsDateAndTimeAfterATick) {
  // Connecting the handlers wires 时钟2's ticks to write the date and time into 透明标签2.
  connect_handlers(window, ops, "http://127.0.0.1:9/baidu/?url=");
  EXPECT_EQ(ops.control_text(Control::透明标签2), "") << "empty before the first tick";
  ops.set_timer_period(Control::时钟2, 500);
  // Reading the time before and after the wait brackets the tick, so the shown text must equal one
  // of the two readings.
  const Text before = datetime_to_text(now());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ops.control_text(Control::透明标签2).empty(); }, 3000));
  const Text shown = ops.control_text(Control::透明标签2);
  const Text after = datetime_to_text(now());
  EXPECT_TRUE(shown == before || shown == after) << shown;
  EXPECT_NE(shown.find("年"), Text::npos);
}

TEST_F(MainWindowTest, AppendGoesToTheEndWhateverTheCaretAndCannotBeUndone) {
  struct Case {
    const char* name;
    const char* content;
    // The selection is set through the edit's own cursor, so the test can check that appends
    // ignore it.
    int anchor, caret;  // the user's selection before the appends
  };
  auto* edit = static_cast<QPlainTextEdit*>(window.control(Control::编辑框_解析));
  for (const Case& c : {Case{"caret at the start", "xy", 0, 0},
                        Case{"selection in between", "xy", 0, 1}, Case{"empty box", "", 0, 0}}) {
    SCOPED_TRACE(c.name);
    ops.set_control_text(Control::编辑框_解析, c.content);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(c.anchor);
    cursor.setPosition(c.caret, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    for (const char* piece : {"a", "\r\nb", "\r\nc"})
      ops.append_control_text(Control::编辑框_解析, piece);
    const Text expected = Text(c.content) + "a\r\nb\r\nc";
    EXPECT_EQ(ops.control_text(Control::编辑框_解析), expected);
    // Each "\r\n" becomes one line break: "xy" plus the pieces gives the three blocks "xya", "b"
    // and "c".
    EXPECT_EQ(edit->document()->blockCount(), 3);
    EXPECT_FALSE(edit->textCursor().hasSelection());
    // characterCount includes the final paragraph separator, so one less than it is the end of the
    // text.
    EXPECT_EQ(edit->textCursor().position(), edit->document()->characterCount() - 1)
        << "the caret is left after the added text";
    // The undo changes nothing, so the last append is not on the edit's undo stack.
    edit->undo();
    EXPECT_EQ(ops.control_text(Control::编辑框_解析), expected);
  }
}

TEST_F(MainWindowTest, ProgressPositionIsClampedAndShownWithinTheBar) {
  auto* bar = static_cast<ProgressBar*>(window.control(Control::进度条1));
  struct Case {
    std::int32_t value, stored, shown;
  };
  // Two clamps: the stored position stays within 0..32767 and the shown value within 0..100. For
  // example, 40000 is stored as 32767 and shown as 100, and −5 becomes 0 in both.
  for (const Case& c : {Case{40, 40, 40}, Case{150, 150, 100}, Case{-5, 0, 0},
                        Case{40000, 32767, 100}, Case{100, 100, 100}}) {
    ops.set_progress_position(Control::进度条1, c.value);
    EXPECT_EQ(bar->position(), c.stored) << c.value;
    EXPECT_EQ(bar->value(), c.shown) << c.value;
  }
}

TEST_F(MainWindowTest, TimerPeriodRestartsOnlyOnAChange) {
  QTimer* timer = window.timer(Control::时钟2);
  ops.set_timer_period(Control::时钟2, 500);
  ASSERT_TRUE(timer->isActive());
  // Halfway through the 500 ms period, a restart would put about 500 ms back on the clock; ≤300
  // shows it did not restart.
  QTest::qWait(250);
  ops.set_timer_period(Control::时钟2, 500);
  EXPECT_LE(timer->remainingTime(), 300) << "the same period does not restart the timer";
  ops.set_timer_period(Control::时钟2, 200);
  EXPECT_EQ(timer->interval(), 200);
  // After the new period, more than 100 of its 200 ms remain, so the countdown restarted from the
  // change.
  EXPECT_GT(timer->remainingTime(), 100) << "a new period starts a full period from now";
  ops.set_timer_period(Control::时钟2, 0);
  EXPECT_FALSE(timer->isActive());
  ops.set_timer_period(Control::时钟2, -7);
  EXPECT_FALSE(timer->isActive()) << "a negative period counts as 0";
}

TEST_F(MainWindowTest, MessageBoxTitleButtonsAndResult) {
  struct Case {
    std::int32_t style;
    std::optional<Text> title;
    const char* shown_title;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton press;
    std::int32_t result;
  };
  // The style picks the buttons, and the pressed button maps to the result: style 4 with No gives
  // 6, style 1 with Cancel gives 1, style 2 with Retry gives 3. A missing title shows as 信息：.
  const Case cases[] = {
      {0, std::nullopt, "信息：", {QMessageBox::Ok}, QMessageBox::Ok, 0},
      {0, Text("友情提醒："), "友情提醒：", {QMessageBox::Ok}, QMessageBox::Ok, 0},
      {4, std::nullopt, "信息：", {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, 6},
      {1, std::nullopt, "信息：", {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel, 1},
      {2,
       std::nullopt,
       "信息：",
       {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
       QMessageBox::Retry,
       3},
  };
  for (const Case& c : cases) {
    testing::BoxCloser closer(c.press);
    EXPECT_EQ(ops.message_box("第一行\r\n第二行", c.style, c.title), c.result);
    ASSERT_EQ(closer.boxes.size(), 1u);
    const testing::SeenBox& seen = closer.boxes[0];
    EXPECT_EQ(seen.title, to_qstring(c.shown_title));
    // The "\r\n" in the text reaches the box as a single "\n".
    EXPECT_EQ(seen.text, to_qstring("第一行\n第二行"));
    auto buttons = seen.buttons;
    // Both lists are sorted, because only the set of buttons is checked, not their order.
    std::sort(buttons.begin(), buttons.end());
    auto expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal) << "every window of the program waits";
  }
}

TEST_F(MainWindowTest, HyperlinkOpensItsAddressOnAPress) {
  testing::UrlCatcher catcher;
  // The catcher takes https opens, so no real browser starts during the test.
  QDesktopServices::setUrlHandler(QString::fromLatin1("https"), &catcher, "open");
  QWidget* link = window.control(Control::超级链接框1);
  // A right click opens nothing; the address opens on the left press, without waiting for a
  // release.
  QTest::mouseClick(link, Qt::RightButton);
  EXPECT_TRUE(catcher.urls.empty());
  QTest::mousePress(link, Qt::LeftButton);
  // The handler is removed before any ASSERT can return early, so the catcher is not left
  // registered after it is destroyed.
  QDesktopServices::unsetUrlHandler(QString::fromLatin1("https"));
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_TRUE(catcher.urls[0].host().endsWith(QString::fromLatin1("example.com")))
      << catcher.urls[0].toString().toStdString();
}

TEST_F(MainWindowTest, MessageBoxShowsPlainTextAndOpensNoLink) {
  testing::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QString::fromLatin1("https"), &catcher, "open");
  testing::BoxCloser closer;
  closer.on_open = [](QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) {
        // The anchor text is repeated 20 times, so a click at x = 8, halfway down, would land on
        // the link if the label rendered markup.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(8, label->height() / 2));
      }
    }
  };
  Text phishing = "<a href=\"https://evil.example/\"><b>";
  for (int i = 0; i < 20; ++i) phishing += "点这里";
  phishing += "</b></a>";
  ops.message_box(phishing, 0x30);
  // Removed before the asserts, for the same reason as in the hyperlink test.
  QDesktopServices::unsetUrlHandler(QString::fromLatin1("https"));
  ASSERT_EQ(closer.boxes.size(), 1u);
  EXPECT_EQ(closer.boxes[0].text_format, Qt::PlainText);
  EXPECT_EQ(closer.boxes[0].text, to_qstring(phishing));
  EXPECT_TRUE(catcher.urls.empty()) << catcher.urls[0].toString().toStdString();
}

TEST_F(MainWindowTest, LabelsShowPlainText) {
  const Text markup = "<b>粗</b> &amp; <a href=\"https://evil.example/\">x</a>";
  // The hyperlink label is included: it too must show markup as literal text and open nothing of
  // its own.
  for (Control control : {Control::标签2, Control::标签3, Control::超级链接框1}) {
    ops.set_control_text(control, markup);
    auto* label = qobject_cast<QLabel*>(window.control(control));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
    // The text reads back exactly as set, with the markup and the entity unchanged.
    EXPECT_EQ(ops.control_text(control), markup);
  }
}

}  // namespace
}  // namespace dorvane
