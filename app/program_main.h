// The life of the process: start-up, the wait for input, and the end sequence.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>

#include "app/qt_window_ops.h"

namespace dorvane {

// Handlers of the main window.
void main_window_created(QtWindowOps& window);
void clock_tick(QtWindowOps& window);
// Connects 按钮1 (asking the resolver at the prefix `prefix` gives at each click), 下载
// and 时钟2 to their handlers, and adds the window's conveniences: Enter, dropped and
// pasted links (app/link_intake.h) and the browse button (app/folder_button.h).
void connect_handlers(MainWindow& window, QtWindowOps& ops, std::function<Text()> prefix);
// The same with a fixed resolver prefix.
void connect_handlers(MainWindow& window, QtWindowOps& ops, const Text& prefix);

// Start-up, the message loop until the main window is closed; returns 0. Needs a
// QApplication. `arguments` are the command line without the program's name: a
// share link among them is put into 编辑框_地址 and resolved once the window shows.
std::int32_t program_main(const QStringList& arguments = {});

// The whole process: refuses to start without a display, makes the QApplication,
// runs program_main and the end sequence. Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace dorvane
