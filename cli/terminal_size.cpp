/*
 * Reads the terminal's column count with TIOCGWINSZ and records each SIGWINCH in an atomic flag.
 * The handler only sets the flag, and take_terminal_resize reads and clears it at the next redraw.
 */
#include "cli/terminal_size.h"

#include <sys/ioctl.h>

#include <atomic>
#include <csignal>

namespace dorvane {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_window_change(int) {
  resized.store(true, std::memory_order_relaxed);
}

}  // namespace

int terminal_columns(int fd) {
  winsize size{};
  // Any ioctl failure, such as an fd that is no terminal, gives 0.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void watch_terminal_size() {
  // The static initializer runs once, so the handler is installed at most once. A failed install
  // is not tried again.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = &on_window_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGWINCH, &action, nullptr) == 0;
  }();
  (void)installed;
}

bool take_terminal_resize() {
  // exchange reads and clears in one step, so a signal that lands between a read and a clear is
  // not lost.
  return resized.exchange(false, std::memory_order_relaxed);
}

}  // namespace dorvane
