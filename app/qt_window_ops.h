// The window operations over the widgets of the main window.
//
// Painting is paced: a changed label or bar always holds its new value at once, but
// it is painted at most every kPaintIntervalMs, whether a long handler keeps the event
// loop from running or a live transfer reports from it thousands of times a second,
// so that a fast download is not slowed down by its own progress display. A change
// that has to wait is painted by a timer when its turn comes, and whatever is still
// unpainted is painted before a message box shows.
//
// A box that shows while the window is in the background is announced by a
// desktop notification too, and the box of a complete download offers to open
// the folder it went to.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "commands/window_ops.h"

namespace dorvane {

class QtWindowOps : public WindowOps {
 public:
  static constexpr int kPaintIntervalMs = 16;  // about 60 paints a second at most

  explicit QtWindowOps(MainWindow& window);

  Text control_text(Control control) override;
  void set_control_text(Control control, const Text& text) override;
  void append_control_text(Control control, const Text& text) override;
  void set_progress_position(Control control, std::int32_t value) override;
  void set_timer_period(Control control, std::int32_t milliseconds) override;
  std::int32_t message_box(const Text& text, std::int32_t style,
                           const std::optional<Text>& title = std::nullopt) override;
  // The window's way, noting the path being written for the box at the end.
  void show_progress(const ProgressReport& report) override;

  // The folder a transfer writing `target` writes into, as the operating system
  // names it; without a target, the folder of 编辑框_路径.
  std::string download_folder_shown(const Text& target);

  // Paints every control changed since the last paint.
  void paint_pending();

 private:
  // Notes a changed control and paints when the last paint is long enough ago.
  void changed(QWidget* widget);

  MainWindow& window_;
  QElapsedTimer last_paint_;
  QTimer paint_timer_;
  std::vector<QPointer<QWidget>> unpainted_;
  Text last_target_;
};

}  // namespace dorvane
