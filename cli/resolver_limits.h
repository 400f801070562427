// The bounds of dorvane-get's resolves.
#pragma once

#include "commands/resolve_command.h"

namespace dorvane {

// The default bounds. The test hook DORVANE_TEST_RESOLVE_SECONDS (1 to the
// default) shortens the time bound, so that tests of the program as a process
// need not wait a whole minute for a silent resolver; users never set it.
ResolverLimits resolver_limits();

}  // namespace dorvane
