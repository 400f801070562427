/*
 * Gives the resolver limits. DORVANE_TEST_RESOLVE_SECONDS may shorten the total seconds but never
 * lengthen them, and a value below 1 is ignored.
 */
#include "cli/resolver_limits.h"

#include <cstdlib>

namespace dorvane {

ResolverLimits resolver_limits() {
  ResolverLimits limits;
  if (const char* value = std::getenv("DORVANE_TEST_RESOLVE_SECONDS")) {
    const int seconds = std::atoi(value);
    if (seconds >= 1 && seconds < limits.total_seconds) limits.total_seconds = seconds;
  }
  return limits;
}

}  // namespace dorvane
