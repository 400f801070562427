/*
 * Carries the generic window operations onto the main window's Qt widgets: each control's
 * described kind picks the widget class to cast to and the text conversion to use. A changed
 * transparent label or progress bar is queued in unpainted_ and painted by paint_pending, either
 * at once or from paint_timer_ once kPaintIntervalMs has passed since last_paint_. show_progress
 * records the target path, and message_box uses it and then clears it.
 */
#include "app/qt_window_ops.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/desktop_notice.h"
#include "app/message_box.h"
#include "app/progress_bar.h"
#include "app/qt_text.h"
#include "app/transparent_label.h"
#include "app/window_description.h"
#include "core/windows_path.h"
#include "download/target_names.h"
#include "download/transfer_texts.h"

namespace dorvane {
namespace {

// Positions are clamped into 0..32767 before they reach the bar, so -5 arrives as 0 and 40000 as
// 32767; ProgressBar then clamps again to its own range.
constexpr std::int32_t kMaxProgressPosition = 32767;
const char kDefaultBoxTitle[] = "信息：";
const char kOpenFolder[] = "打开文件夹";

}  // namespace

// Tab controls, progress bars and timers have no text and give an empty one. Labels and multi-line
// boxes report "\r\n" breaks, and a transparent label already holds program text.
Text QtWindowOps::control_text(Control control) {
  QWidget* widget = window_.control(control);
  switch (control_description(control).kind) {
    case ControlKind::kEditBox:
      return from_qstring(static_cast<QLineEdit*>(widget)->text());
    case ControlKind::kMultiLineEditBox:
      return from_qstring_lines(static_cast<QPlainTextEdit*>(widget)->toPlainText());
    case ControlKind::kButton:
      return from_qstring(static_cast<QPushButton*>(widget)->text());
    case ControlKind::kLabel:
    case ControlKind::kHyperlink:
      return from_qstring_lines(static_cast<QLabel*>(widget)->text());
    case ControlKind::kTransparentLabel:
      return static_cast<TransparentLabel*>(widget)->text();
    case ControlKind::kTabControl:
    case ControlKind::kProgressBar:
    case ControlKind::kTimer:
      break;
  }
  return {};
}

void QtWindowOps::set_control_text(Control control, const Text& text) {
  QWidget* widget = window_.control(control);
  switch (control_description(control).kind) {
    case ControlKind::kEditBox:
      static_cast<QLineEdit*>(widget)->setText(to_qstring(text));
      break;
    case ControlKind::kMultiLineEditBox:
      static_cast<QPlainTextEdit*>(widget)->setPlainText(to_qstring_lines(text));
      break;
    case ControlKind::kButton:
      static_cast<QPushButton*>(widget)->setText(to_qstring(text));
      break;
    case ControlKind::kLabel:
    case ControlKind::kHyperlink:
      static_cast<QLabel*>(widget)->setText(to_qstring_lines(text));
      break;
    case ControlKind::kTransparentLabel:
      // Only a transparent label whose text really changed is queued for painting; the other
      // widgets are left to Qt's own updates.
      if (static_cast<TransparentLabel*>(widget)->set_text(text)) changed(widget);
      break;
    case ControlKind::kTabControl:
    case ControlKind::kProgressBar:
    case ControlKind::kTimer:
      break;
  }
}

void QtWindowOps::append_control_text(Control control, const Text& text) {
  QWidget* widget = window_.control(control);
  const ControlKind kind = control_description(control).kind;
  if (kind == ControlKind::kMultiLineEditBox) {
    auto* edit = static_cast<QPlainTextEdit*>(widget);
    // Caret at the end with an empty selection, in view, then the text goes in there.
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    // An append cannot be undone.
    edit->setUndoRedoEnabled(false);
    cursor.insertText(to_qstring_lines(text));
    edit->setUndoRedoEnabled(true);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
  } else if (kind == ControlKind::kEditBox) {
    auto* edit = static_cast<QLineEdit*>(widget);
    edit->setText(edit->text() + to_qstring(text));  // also clears the undo history
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
  }
}

void QtWindowOps::set_progress_position(Control control, std::int32_t value) {
  if (control_description(control).kind != ControlKind::kProgressBar) return;
  auto* bar = static_cast<ProgressBar*>(window_.control(control));
  // When the shown value moves, set_position turns the bar's updates off, so the bar has to be
  // queued here or it would never be painted again.
  if (bar->set_position(std::clamp(value, 0, kMaxProgressPosition))) changed(bar);
}

QtWindowOps::QtWindowOps(MainWindow& window) : window_(window) {
  paint_timer_.setSingleShot(true);
  QObject::connect(&paint_timer_, &QTimer::timeout, &window_, [this] { paint_pending(); });
}

void QtWindowOps::set_timer_period(Control control, std::int32_t milliseconds) {
  QTimer* timer = window_.timer(control);
  if (timer == nullptr) return;
  // A negative period counts as 0 and stops the timer, and a stopped timer counts as 0. An
  // unchanged period leaves a running timer's phase alone.
  const int period = std::max(milliseconds, 0);
  const int current = timer->isActive() ? timer->interval() : 0;
  if (period == current) return;
  timer->stop();
  if (period > 0) timer->start(period);
}

std::int32_t QtWindowOps::message_box(const Text& text, std::int32_t style,
                                      const std::optional<Text>& title) {
  paint_pending();
  const bool complete = text == transfer_text::kComplete;
  if (!window_.isActiveWindow()) {
    // The notice goes out only while the window is inactive, and it carries the target only for a
    // completed download.
    notify_desktop(to_qstring_lines(text), complete ? to_qstring(last_target_) : QString());
  }
  // A box ends every transfer: the next one reports its own path, if any.
  const Text target = std::exchange(last_target_, Text());
  if (!complete) return show_message_box(text, style, title.value_or(Text(kDefaultBoxTitle)));
  const std::string folder = download_folder_shown(target);
  const BoxAction open_folder{
      kOpenFolder,
      [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder))); }};
  // An empty folder means no folder to offer, so the box shows without that button.
  return show_message_box(text, style, title.value_or(Text(kDefaultBoxTitle)),
                          folder.empty() ? nullptr : &open_folder);
}

void QtWindowOps::show_progress(const ProgressReport& report) {
  last_target_ = report.target;
  WindowOps::show_progress(report);
}

// An empty target falls back to 编辑框_路径. An empty folder gives an empty string.
std::string QtWindowOps::download_folder_shown(const Text& target) {
  const Text folder =
      target.empty() ? control_text(Control::编辑框_路径) : split_target_path(target).folder;
  if (folder.empty()) return {};
  // A relative folder lies in the current directory, the program's own.
  const QFileInfo info(QString::fromStdString(to_native_path(folder)));
  return QDir::cleanPath(info.absoluteFilePath()).toStdString();
}

// Each widget is queued once. Within kPaintIntervalMs of the last paint, only a timer for the rest
// of that interval is started. A change 10 ms after a paint starts it for 6 ms, and later changes
// in those 6 ms find it active and only queue.
void QtWindowOps::changed(QWidget* widget) {
  if (std::find(unpainted_.begin(), unpainted_.end(), widget) == unpainted_.end()) {
    unpainted_.emplace_back(widget);
  }
  if (last_paint_.isValid() && last_paint_.elapsed() < kPaintIntervalMs) {
    if (!paint_timer_.isActive()) {
      paint_timer_.start(static_cast<int>(kPaintIntervalMs - last_paint_.elapsed()));
    }
    return;
  }
  paint_pending();
}

// Widgets deleted since they were queued read as null through QPointer and are skipped.
// last_paint_ restarts even when nothing was queued.
void QtWindowOps::paint_pending() {
  paint_timer_.stop();
  for (const QPointer<QWidget>& widget : unpainted_) {
    if (widget == nullptr) continue;
    // A changed control keeps its updates off until its turn to paint.
    widget->setUpdatesEnabled(true);
    widget->repaint();
  }
  unpainted_.clear();
  last_paint_.start();
}

}  // namespace dorvane
