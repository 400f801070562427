// A share link reaches the real window (offscreen) by Enter, by a drop, by Ctrl+V and
// on the command line; each fills 编辑框_地址 and resolves against a scripted resolver.
#include "app/link_intake.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <optional>
#include <string>

#include "app/program_main.h"
#include "app/qt_text.h"
#include "app/qt_window_ops.h"
#include "commands/app_state.h"
#include "http/blocking_fetch.h"
#include "tests/support/script_server.h"

namespace dorvane {
namespace {

// A share link with a pwd query; the tests compare what the resolver was asked with it byte for
// byte.
const char kLink[] = "https://pan.example.com/s/1DrOp?pwd=ab12";

// The cases show an address ends at white space or at the first CJK character (提取码 glued on),
// keeps the case of its scheme, and that a bare scheme, a file: URL or a host without a scheme
// gives nothing.
TEST(LinkInTextTest, FindsTheFirstWebAddress) {
  struct Case {
    const char* text;
    std::optional<const char*> link;
  };
  const Case cases[] = {
      {"https://pan.example.com/s/1a", "https://pan.example.com/s/1a"},
      {"  https://pan.example.com/s/1a  \n", "https://pan.example.com/s/1a"},
      {"链接: https://pan.example.com/s/1a?pwd=x1 提取码: x1",
       "https://pan.example.com/s/1a?pwd=x1"},
      {"链接：https://pan.example.com/s/1a提取码：x1", "https://pan.example.com/s/1a"},
      {"HTTP://PAN.EXAMPLE.COM/s/1A", "HTTP://PAN.EXAMPLE.COM/s/1A"},
      {"see http://a.example/x and https://b.example/y", "http://a.example/x"},
      {"line one\r\nhttps://pan.example.com/s/2b\r\n", "https://pan.example.com/s/2b"},
      {"pan.example.com/s/1a", std::nullopt},
      {"file:///home/user/a.txt", std::nullopt},
      {"https://", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<QString> link = link_in_text(to_qstring(c.text));
    // Presence is checked first, so a missing link never reaches the dereference below.
    ASSERT_EQ(link.has_value(), c.link.has_value());
    if (link) {
      EXPECT_EQ(*link, to_qstring(*c.link));
    }
  }
}

// Arguments without a link, such as an option or a plain file name, are skipped; no arguments give
// nullopt.
TEST(LinkInTextTest, CommandLineTakesTheFirstArgumentWithALink) {
  EXPECT_EQ(link_in_arguments({QStringLiteral("--x"), QString::fromLatin1(kLink)}),
            QString::fromLatin1(kLink));
  EXPECT_EQ(link_in_arguments({QStringLiteral("notes.txt")}), std::nullopt);
  EXPECT_EQ(link_in_arguments({}), std::nullopt);
}

class LinkIntakeTest : public ::testing::Test {
 protected:
  // The scripted resolver answers every request with the same JSON, so each resolve fills 编辑框_名称
  // with a.bin.
  LinkIntakeTest()
      : resolver_(testing::ScriptServer::each_request(
            [](testing::Connection& c, const testing::HttpRequest&) {
              c.send_response(200, "OK", {},
                              R"({"name": "a.bin", "size": "1", "download": )"
                              R"("http://127.0.0.1:9/a.bin", "md5": ""})");
            })),
        ops_(window_) {
    // Transport and state are set up before connect_handlers, which points the window at this
    // server's port with the /baidu/?url= prefix; the destructor's release_state undoes
    // construct_state.
    register_wininet_transport();
    construct_state();
    connect_handlers(window_, ops_,
                     "http://127.0.0.1:" + std::to_string(resolver_.port()) + "/baidu/?url=");
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // Cleared so each test starts from an empty link box.
    link_box()->clear();
  }
  ~LinkIntakeTest() override { release_state(); }

  QLineEdit* link_box() { return static_cast<QLineEdit*>(window_.control(Control::编辑框_地址)); }
  // The links the resolver was asked about, in order.
  std::vector<std::string> asked() {
    std::vector<std::string> links;
    for (const testing::HttpRequest& request : resolver_.requests()) {
      // Strips the fixed prefix from the request target; equality with kLink then shows the link
      // is sent as it stands, its ? and = unencoded.
      links.push_back(request.target.substr(std::string("/baidu/?url=").size()));
    }
    return links;
  }
  // Stands in for drag and drop by sending a drag enter and then a drop at the widget's centre; a
  // refused enter sends no drop and gives false.
  bool drop_on(QWidget* target, const QMimeData& mime) {
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

  testing::ScriptServer resolver_;
  MainWindow window_;
  QtWindowOps ops_;
};

// Resolving finishes within the key press here: the request and the filled name box are checked
// right after it.
TEST_F(LinkIntakeTest, EnterInTheLinkBoxResolves) {
  link_box()->setFocus();
  QTest::keyClicks(link_box(), QString::fromLatin1(kLink));
  EXPECT_TRUE(resolver_.requests().empty()) << "typing alone asks nothing";
  QTest::keyClick(link_box(), Qt::Key_Return);
  EXPECT_EQ(asked(), std::vector<std::string>{kLink});
  EXPECT_EQ(ops_.control_text(Control::编辑框_名称), "a.bin");
  QTest::keyClick(link_box(), Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(asked().size(), 2u);
}

TEST_F(LinkIntakeTest, ADroppedLinkFillsTheBoxAndResolves) {
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    bool on_link_box;
  };
  const Case cases[] = {
      {"text on the window",
       [](QMimeData& m) {
         m.setText(to_qstring("链接: ") + QLatin1String(kLink) + " 提取码: ab12");
       },
       false},
      {"address on the window", [](QMimeData& m) { m.setUrls({QUrl(QLatin1String(kLink))}); },
       false},
      {"text on the link box", [](QMimeData& m) { m.setText(QLatin1String(kLink)); }, true},
  };
  // Each case must add exactly one request, so the running count catches a drop that resolved
  // twice or not at all.
  std::size_t expected_requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from "old" shows that a drop replaces the box's text rather than adding to it.
    link_box()->setText(QStringLiteral("old"));
    QMimeData mime;
    c.fill(mime);
    // Two cases drop on the window, one on the link box itself; both paths must resolve.
    EXPECT_TRUE(drop_on(c.on_link_box ? static_cast<QWidget*>(link_box()) : &window_, mime));
    ++expected_requests;
    ASSERT_EQ(resolver_.requests().size(), expected_requests);
    EXPECT_EQ(asked().back(), kLink);
    EXPECT_EQ(link_box()->text(), QLatin1String(kLink)) << "the box holds the link alone";
  }
}

// A local file URL and text without an address are both refused at drag enter, so neither the box
// nor the resolver is touched.
TEST_F(LinkIntakeTest, ADropWithoutALinkChangesNothing) {
  link_box()->setText(QStringLiteral("kept"));
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  EXPECT_FALSE(drop_on(&window_, file)) << "the window refuses it";
  QMimeData words;
  words.setText(QStringLiteral("no link here"));
  EXPECT_FALSE(drop_on(&window_, words));
  EXPECT_TRUE(resolver_.requests().empty());
  EXPECT_EQ(link_box()->text(), QStringLiteral("kept"));
}

TEST_F(LinkIntakeTest, PasteOutsideTheEditBoxesResolvesTheClipboardsLink) {
  QApplication::clipboard()->setText(QStringLiteral("see ") + QLatin1String(kLink));
  // Focus sits on a button, not an edit box, so Ctrl+V falls to the window, which takes the link
  // out of the words around it.
  QWidget* button = window_.control(Control::按钮1);
  window_.activateWindow();
  button->setFocus();
  QTest::keySequence(&window_, QKeySequence::Paste);
  EXPECT_EQ(asked(), std::vector<std::string>{kLink});
  EXPECT_EQ(link_box()->text(), QLatin1String(kLink));

  // In the link box Ctrl+V is the box's own paste: the text goes in, nothing is asked.
  link_box()->clear();
  link_box()->setFocus();
  QTest::keySequence(link_box(), QKeySequence::Paste);
  EXPECT_EQ(link_box()->text(), QStringLiteral("see ") + QLatin1String(kLink));
  EXPECT_EQ(asked().size(), 1u);

  // A clipboard without a link asks nothing.
  QApplication::clipboard()->setText(QStringLiteral("plain words"));
  button->setFocus();
  QTest::keySequence(&window_, QKeySequence::Paste);
  // The count stays at one: the link pasted into the box and the plain clipboard text asked
  // nothing.
  EXPECT_EQ(asked().size(), 1u);
}

}  // namespace
}  // namespace dorvane
