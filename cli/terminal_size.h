// The width of the terminal and its changes: TIOCGWINSZ, and a SIGWINCH
// handler that only raises a flag, read at the next redraw.
#pragma once

namespace dorvane {

// Columns of the terminal on `fd`; 0 when it is no terminal or does not say.
int terminal_columns(int fd);

// Installs the SIGWINCH handler (once; it stays for the life of the process).
void watch_terminal_size();

// True once after each SIGWINCH since the last call.
bool take_terminal_resize();

}  // namespace dorvane
