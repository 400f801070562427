// The window operations through which the commands read and write the controls
// of the main window and show message boxes. The window implements them over
// its widgets, the command-line program over a terminal, tests over plain
// texts. All texts are code page 936.
#pragma once

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace dorvane {

// The controls, named as in the window's description, each with its role.
enum class Control {
  选择夹1,      // the tab control with the pages 解析中心 and 下载中心
  透明标签1,    // progress label: path, size, percent and speed of a transfer
  编辑框_地址,  // the share link to resolve
  按钮1,        // the resolve button, 一键解析
  编辑框_解析,  // the resolve report: four lines per resolve
  超级链接框1,  // link to the maker's forum
  透明标签2,    // clock
  透明标签3,    // credits
  时钟2,        // the clock's timer, 500 ms
  标签2,        // caption of the folder box
  编辑框_路径,  // the download folder
  标签3,        // caption of the file name box
  编辑框_名称,  // the file name to download to
  进度条1,      // progress bar of a transfer
  下载,         // the download button; reads 停止 while a transfer runs
  透明标签4,    // the warning line of the download page
  时钟1,        // unused timer: never runs
};

// One progress report of a running transfer.
struct ProgressReport {
  Text target;             // the path being written, as the program names it
  std::int64_t total = 0;  // bytes of the remote file; while checking, of the part on disk
  std::int64_t done = 0;   // bytes on disk
  std::int32_t speed = 0;  // KB/s; negative while checking
  std::int32_t percent = 0;
  bool checking = false;  // the bytes on disk are being checked; percent is the check's
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // The control's current text as the user sees it.
  virtual Text control_text(Control control) = 0;
  // Replaces an edit box's whole content, or a label's caption.
  virtual void set_control_text(Control control, const Text& text) = 0;
  // Adds text at the end of an edit box's content, whatever the caret or selection.
  virtual void append_control_text(Control control, const Text& text) = 0;
  virtual void set_progress_position(Control control, std::int32_t value) = 0;
  virtual void set_timer_period(Control control, std::int32_t milliseconds) = 0;
  // A modal box; the title "信息：" when none is given. Returns the button pressed.
  virtual std::int32_t message_box(const Text& text, std::int32_t style,
                                   const std::optional<Text>& title = std::nullopt) = 0;
  // Shows a transfer's progress. The window's way, unless a front-end has its
  // own: 进度条1 at the percent and the four lines of 透明标签1 (show_progress in
  // commands/download_command.h).
  virtual void show_progress(const ProgressReport& report);
  // Says why a resolve gave no download address (a "解析失败：" text). The window's
  // way, unless a front-end has its own: one more line in 编辑框_解析.
  virtual void show_resolve_failure(const Text& text);
};

}  // namespace dorvane
