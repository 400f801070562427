#include "tests/support/forward_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

namespace dorvane::testing {
namespace {

constexpr int kReplyWaitMs = 30000;

bool is_hop_by_hop(const std::string& line) {
  // The name is the text before the first colon; a line without one is compared whole.
  const std::string name = line.substr(0, line.find(':'));
  std::string folded;
  // Adding 32 turns an ASCII capital into its lower case; other bytes stay.
  for (char c : name) folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return folded == "connection" || folded == "proxy-connection" || folded == "keep-alive";
}

// The port of "http://127.0.0.1:PORT/..." and the path after it; 0 for any other target.
int loopback_port(const std::string& target, std::string& path) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  // https targets and host names give 0, which forward() answers with 403.
  if (!target.starts_with(kPrefix)) return 0;
  const std::size_t slash = target.find('/', kPrefix.size());
  const std::string port_text = target.substr(kPrefix.size(), slash - kPrefix.size());
  int port = 0;
  // Text that is not a number leaves port at 0, so the target is refused.
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  path = slash == std::string::npos ? "/" : target.substr(slash);
  return port;
}

// Sends `request` to 127.0.0.1:port and returns every byte of the reply, up to
// the server's close; empty when no connection came up.
std::string exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A failed connect or a short send leaves the reply empty, which forward() turns into a 502.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[16384];
    for (;;) {
      pollfd watched{fd, POLLIN, 0};
      // A poll timeout or error ends the read with whatever arrived so far.
      if (poll(&watched, 1, kReplyWaitMs) <= 0) break;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // 0 means the server closed, the normal end because the request asked for it.
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return reply;
}

void forward(Connection& client, const HttpRequest& request) {
  std::string path;
  const int port = loopback_port(request.target, path);
  if (port == 0) {
    client.send_response(403, "Forbidden", {"Connection: close"}, "only http://127.0.0.1 here\n");
    client.close();
    return;
  }
  // The origin server gets the request in origin form, with only the path.
  std::string head = request.method + " " + path + " " + request.version + "\r\n";
  for (const std::string& line : request.header_lines) {
    if (!is_hop_by_hop(line)) head += line + "\r\n";
  }
  // Makes the server close after its reply, so exchange() stops at the close instead of waiting
  // out kReplyWaitMs.
  head += "Connection: close\r\n\r\n";
  const std::string reply = exchange(port, head + request.body);
  // A server that closed without sending anything is also answered with 502.
  if (reply.empty()) {
    client.send_response(502, "Bad Gateway", {"Connection: close"}, "");
  } else {
    // The reply bytes are passed on unparsed, exactly as read.
    client.send(reply);
  }
  client.close();
}

}  // namespace

ForwardProxy::ForwardProxy() : server_(ScriptServer::each_request(&forward)) {}

std::vector<std::string> ForwardProxy::targets() const {
  std::vector<std::string> targets;
  for (const HttpRequest& request : server_.requests()) targets.push_back(request.target);
  return targets;
}

}  // namespace dorvane::testing
