/*
 * Finds a web link in plain text, in drag data or in the command-line arguments, and feeds it to
 * the window by filling 编辑框_地址 and clicking 按钮1. link_in_mime and link_in_arguments both rely on
 * link_in_text for the actual scan. LinkIntake wires Enter in the link box, a window-wide paste
 * shortcut, and one event filter, shared by the window and the link box, that accepts only drags
 * carrying a link.
 */
#include "app/link_intake.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

namespace dorvane {
namespace {

bool ends_link(QChar c) {
  return c.isSpace() || c.unicode() < 0x21 || c.unicode() > 0x7E;
}

bool is_drag(QEvent::Type type) {
  return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

}  // namespace

std::optional<QString> link_in_text(const QString& text) {
  qsizetype start = -1;
  for (const char* scheme : {"http://", "https://"}) {
    const qsizetype at = text.indexOf(QLatin1String(scheme), 0, Qt::CaseInsensitive);
    if (at >= 0 && (start < 0 || at < start)) start = at;
  }
  if (start < 0) return std::nullopt;
  qsizetype end = start;
  while (end < text.size() && !ends_link(text[end])) ++end;
  const QString link = text.mid(start, end - start);
  // A scheme alone names nothing.
  if (link.endsWith(QLatin1String("://"))) return std::nullopt;
  return link;
}

std::optional<QString> link_in_mime(const QMimeData& mime) {
  for (const QUrl& url : mime.urls()) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
      // The URL's text still goes through link_in_text, so it is cut at the first blank in the
      // same way.
      if (auto link = link_in_text(url.toString())) return link;
    }
  }
  // The text is searched only when no http or https URL gave a link.
  if (mime.hasText()) return link_in_text(mime.text());
  return std::nullopt;
}

std::optional<QString> link_in_arguments(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    // The first argument that holds a link wins; any later ones are ignored.
    if (auto link = link_in_text(argument)) return link;
  }
  return std::nullopt;
}

void take_link(MainWindow& window, const QString& link) {
  static_cast<QLineEdit*>(window.control(Control::编辑框_地址))->setText(link);
  // click() emits clicked, so LiveResolve::press and FieldKeeper::remember run as for a mouse
  // click; while a resolve is running, this cancels it instead.
  static_cast<QPushButton*>(window.control(Control::按钮1))->click();
}

LinkIntake::LinkIntake(MainWindow& window) : QObject(&window), window_(window) {
  auto* link_box = static_cast<QLineEdit*>(window.control(Control::编辑框_地址));
  connect(link_box, &QLineEdit::returnPressed, this,
          [this] { static_cast<QPushButton*>(window_.control(Control::按钮1))->click(); });

  window.setAcceptDrops(true);
  window.installEventFilter(this);
  // The line edit takes text drops itself, so its drags need their own filter to be caught here.
  link_box->installEventFilter(this);

  // An edit box with the focus takes Ctrl+V itself; anywhere else it brings a link.
  auto* paste = new QShortcut(QKeySequence::Paste, &window);
  // Without this context, the paste shortcut would fire only while the window itself has the
  // focus.
  paste->setContext(Qt::WindowShortcut);
  connect(paste, &QShortcut::activated, this, [this] {
    if (auto link = link_in_text(QApplication::clipboard()->text())) take_link(window_, *link);
  });
}

bool LinkIntake::eventFilter(QObject* watched, QEvent* event) {
  if (!is_drag(event->type())) return QObject::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);  // DragEnter and DragMove derive from it
  const std::optional<QString> link =
      drop->mimeData() != nullptr ? link_in_mime(*drop->mimeData()) : std::nullopt;
  if (!link) {
    // The link box keeps its own handling of other drops; the window refuses them.
    if (watched != &window_) return false;
    drop->ignore();
    return true;
  }
  // A link-bearing DragEnter and DragMove must be accepted, or the Drop never arrives; only the
  // Drop takes the link.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() == QEvent::Drop) take_link(window_, *link);
  return true;
}

}  // namespace dorvane
