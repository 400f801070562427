/*
 * Puts the window operations onto a terminal. Control texts are kept in a map. The 编辑框_解析 report
 * goes to the out stream, and progress, messages and the program's own lines go to err. A progress
 * report is drawn when the pacer allows it or the terminal was just resized. Otherwise it is held,
 * and end_progress draws it before any other line is written, then closes an in-place line that is
 * still open.
 */
#include "cli/terminal_ops.h"

#include "cli/terminal_size.h"
#include "cli/terminal_text.h"
#include "core/clock.h"
#include "core/windows_path.h"

namespace dorvane {

TerminalOps::TerminalOps(Streams streams)
    : streams_(streams),
      pacer_(streams.err_is_terminal ? kRedrawIntervalMs : kPlainLineIntervalMs) {}

Text TerminalOps::control_text(Control control) {
  // operator[] inserts an empty text for a control that was never set, so such a control reads
  // empty.
  return texts_[control];
}

void TerminalOps::set_control_text(Control control, const Text& text) {
  Text& kept = texts_[control];
  // The transfer went to another name than the one asked for.
  if (control == Control::编辑框_名称 && !kept.empty() && !text.empty() && text != kept) {
    say_target(concat_text({texts_[Control::编辑框_路径], text}));
  }
  // The text is kept only after the comparison above, which needs the old one.
  kept = text;
}

void TerminalOps::say_target(const Text& path) {
  say("Saving to: " + printable(to_native_path(path)));
}

void TerminalOps::append_control_text(Control control, const Text& text) {
  // Only 编辑框_解析 is shown. Every other control's text is dropped, and so is everything when out is
  // nullptr.
  if (control != Control::编辑框_解析 || streams_.out == nullptr) return;
  // The report's lines come with blank lines between them; a terminal shows the lines.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == Text::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) std::fprintf(streams_.out, "%s\n", terminal_text(line).c_str());
    start = end + 1;
  }
  std::fflush(streams_.out);
}

std::int32_t TerminalOps::message_box(const Text& text, std::int32_t,
                                      const std::optional<Text>& title) {
  // A held report is drawn and the open line is ended first, so the message starts on a line of
  // its own. The style is ignored and 0 is always returned.
  end_progress();
  last_message_ = text;
  if (!text.empty()) say(terminal_text(title ? concat_text({*title, text}) : text));
  return 0;
}

void TerminalOps::show_resolve_failure(const Text& text) {
  message_box(text, 0);
}

void TerminalOps::follow_terminal_width(int fd) {
  watch_terminal_size();
  follow_width([fd] { return terminal_columns(fd); });
}

void TerminalOps::follow_width(std::function<int()> columns) {
  columns_ = std::move(columns);
  // The width is read once here, and again only after a resize is taken in show_progress.
  width_ = columns_();
}

void TerminalOps::show_progress(const ProgressReport& report) {
  if (streams_.quiet) return;
  // A resized terminal gets its line redrawn in the new width at once.
  const bool resized = columns_ && take_terminal_resize();
  if (resized) width_ = columns_();
  if (!pacer_.due(monotonic_ms()) && !resized) {
    // A newer held report replaces the older one, so end_progress draws only the latest.
    undrawn_ = report;
    return;
  }
  draw(report);
}

void TerminalOps::draw(const ProgressReport& report) {
  undrawn_.reset();
  // A non-terminal err gets width 0, so its lines are not fitted to any width.
  const std::string line = progress_line(report, streams_.err_is_terminal ? width_ : 0);
  if (streams_.err_is_terminal) {
    // Back to the line's start, the new line, and the rest of the old one cleared.
    std::fprintf(streams_.err, "\r%s\x1b[K", line.c_str());
    // The cursor now sits at the end of a line without a break; end_progress writes the break.
    line_open_ = true;
  } else {
    std::fprintf(streams_.err, "%s\n", line.c_str());
  }
  std::fflush(streams_.err);
}

void TerminalOps::end_progress() {
  // On a terminal this draw opens the line again, and the break just below closes it.
  if (undrawn_) draw(*undrawn_);
  if (line_open_) {
    std::fputc('\n', streams_.err);
    line_open_ = false;
  }
}

void TerminalOps::say(const std::string& line, bool even_if_quiet) {
  if (streams_.quiet && !even_if_quiet) return;
  end_progress();
  std::fprintf(streams_.err, "%s\n", line.c_str());
  std::fflush(streams_.err);
}

}  // namespace dorvane
