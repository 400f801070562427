// Waiting for the window's resolve, which runs on the transfer loop while the
// event loop goes on: it has ended once 按钮1 reads 一键解析 again.
#pragma once

#include <QPushButton>

#include "app/live_resolve.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "tests/app/box_closer.h"

namespace dorvane::testing {

inline QString resolve_button_text(MainWindow& window) {
  return static_cast<QPushButton*>(window.control(Control::按钮1))->text();
}

// Runs the event loop until no resolve runs; false when `limit_ms` passed first.
inline bool wait_for_resolve(MainWindow& window, int limit_ms = 20000) {
  return wait_until([&window] { return resolve_button_text(window) == to_qstring(kResolveText); },
                    limit_ms);
}

}  // namespace dorvane::testing
