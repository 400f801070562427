// Where the resolve command asks: "http://" + host + "/baidu/?url=", the share
// link following raw.
#pragma once

#include <string_view>

#include "core/text.h"

namespace dorvane {

// The host[:port] the build was made for (DORVANE_RESOLVER_HOST).
std::string_view build_resolver_host();

// The address prefix for a resolver at `host` ("host" or "host:port").
Text resolver_prefix(std::string_view host);

// The prefix for the resolver the settings name now (DORVANE_RESOLVER, else the
// settings file, else the build's host), read afresh at each call so that a
// change in the settings counts from the next resolve on.
Text configured_resolver_prefix();

}  // namespace dorvane
