/*
 * Opens a TUN device that lives in a named network namespace. The calling thread enters that
 * namespace through its /run/netns file and attaches to the device through /dev/net/tun. It then
 * returns to the namespace it started in, which it kept open as /proc/self/ns/net, so the caller
 * gets a descriptor for a device it cannot see by name.
 */
#include "bench/link/tun_device.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvane::bench {
namespace {

std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Opens the device from inside the current namespace.
int attach(const std::string& device, std::string& error) {
  // The open happens after setns, so TUNSETIFF looks the name up among the target namespace's
  // devices.
  const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = failure("/dev/net/tun");
    return -1;
  }
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The zeroed request together with IFNAMSIZ - 1 keeps the name terminated even when device is
  // too long.
  std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    error = failure("attach to " + device);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int open_tun_in_namespace(const std::string& netns, const std::string& device, std::string& error) {
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  const int there = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (home < 0 || there < 0) {
    error = failure("network namespace " + netns);
  } else if (setns(there, CLONE_NEWNET) != 0) {
    error = failure("enter " + netns);
  } else {
    fd = attach(device, error);
    // The way back is tried whether or not the attach worked; if it fails, even a good descriptor
    // is closed and -1 returned.
    if (setns(home, CLONE_NEWNET) != 0) {
      error = failure("return from " + netns);
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  if (home >= 0) close(home);
  if (there >= 0) close(there);
  return fd;
}

}  // namespace dorvane::bench
