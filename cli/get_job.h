// The whole job of dorvane-get over the commands: resolve the share link (or
// take the address given), then download, on a terminal.
#pragma once

#include "cli/options.h"
#include "cli/terminal_ops.h"

namespace dorvane {

// Needs the state constructed and the request classes registered. Returns the
// exit status.
int run_get(const GetOptions& options, TerminalOps& terminal);

}  // namespace dorvane
