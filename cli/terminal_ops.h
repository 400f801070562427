// The window operations on a terminal, so that the commands run without a
// window: the resolve report goes to standard output, one line per fact; a
// transfer's progress is one line on standard error, redrawn in place at most
// ten times a second on a terminal, or a plain line every few seconds when
// standard error is a file or a pipe; message boxes become lines. Everything is
// written in UTF-8. Controls the commands read keep the texts set here.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cli/progress_line.h"
#include "commands/window_ops.h"

namespace dorvane {

class TerminalOps : public WindowOps {
 public:
  static constexpr std::int64_t kRedrawIntervalMs = 100;
  static constexpr std::int64_t kPlainLineIntervalMs = 3000;

  struct Streams {
    std::FILE* out;        // the resolve report; nullptr: not shown
    std::FILE* err;        // progress and messages
    bool err_is_terminal;  // progress redrawn in place
    bool quiet;            // nothing on err
  };
  explicit TerminalOps(Streams streams);

  Text control_text(Control control) override;
  void set_control_text(Control control, const Text& text) override;
  void append_control_text(Control control, const Text& text) override;
  void set_progress_position(Control, std::int32_t) override {}
  void set_timer_period(Control, std::int32_t) override {}
  std::int32_t message_box(const Text& text, std::int32_t style,
                           const std::optional<Text>& title = std::nullopt) override;
  void show_progress(const ProgressReport& report) override;
  // The reason a resolve failed is the run's message, on standard error.
  void show_resolve_failure(const Text& text) override;

  // Fits the progress line into the terminal on `fd` (TIOCGWINSZ), asked again
  // after each SIGWINCH: the next report is then drawn at once, whatever the pacing.
  void follow_terminal_width(int fd);
  // The same with the width from `columns` (tests stand in for the terminal).
  void follow_width(std::function<int()> columns);

  // A line of the program's own on standard error (UTF-8), unless quiet.
  void say(const std::string& line, bool even_if_quiet = false);
  // "Saving to: " and where the file of the program's path lands.
  void say_target(const Text& path);
  // The text of the last message box, as the program shows it.
  const Text& last_message() const { return last_message_; }

 private:
  // Draws the last report if the pacing held it back, and ends its line.
  void end_progress();
  void draw(const ProgressReport& report);

  Streams streams_;
  std::map<Control, Text> texts_;
  ProgressPacer pacer_;
  std::optional<ProgressReport> undrawn_;
  std::function<int()> columns_;  // empty: lines are not fitted
  int width_ = 0;
  bool line_open_ = false;  // a progress line without its line break
  Text last_message_;
};

}  // namespace dorvane
