// Attaching to a TUN device that lives in a named network namespace
// (/run/netns/NAME, as `ip netns add` makes it).
#pragma once

#include <string>

namespace dorvane::bench {

// A non-blocking descriptor of the existing TUN device `device` (made with
// `ip -n NETNS tuntap add dev DEVICE mode tun`), packets without a header. The
// caller stays in its own namespace. -1 with `error` set on failure.
int open_tun_in_namespace(const std::string& netns, const std::string& device, std::string& error);

}  // namespace dorvane::bench
