/*
 * Runs a real nginx as a child of the test, from a configuration built by filling placeholders in
 * a template, with its prefix, logs and temp folders in the object's TempDir. The constructor
 * calls start_once() up to kAttempts times, again only when a port was lost to a race ("Address
 * already in use"). start_once() picks free loopback ports, starts the process and waits until
 * every port it needs accepts connections, setting pid_ only on success, which is what ok()
 * checks. With a connection rate, a stream relay with that per-connection rate sits in front of
 * the server and url() names it. stop(), run from the destructor, ends the process.
 */
#include "tests/support/nginx_server.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/process.h"

namespace dorvane::testing {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kAttempts = 5;

// @DIR@, @PORT@, @LISTEN@, @KEEPALIVE@, @ROOT@ and @SERVER@ are filled in per start.
constexpr std::string_view kConfiguration = R"(@MODULES@daemon off;
master_process off;
worker_processes 1;
pid "@DIR@/nginx.pid";
lock_file "@DIR@/nginx.lock";
error_log "@DIR@/error.log" warn;
events { worker_connections 256; }
http {
  log_format ranges '$connection $server_protocol $status "$http_range" $body_bytes_sent';
  access_log "@DIR@/access.log" ranges;
  log_format headers '$request_uri "$http_user_agent" "$http_x_test_note"';
  access_log "@DIR@/headers.log" headers;
  client_body_temp_path "@DIR@/temp/body";
  proxy_temp_path "@DIR@/temp/proxy";
  fastcgi_temp_path "@DIR@/temp/fastcgi";
  uwsgi_temp_path "@DIR@/temp/uwsgi";
  scgi_temp_path "@DIR@/temp/scgi";
  default_type application/octet-stream;
  sendfile on;
  keepalive_timeout 60s;
  keepalive_requests @KEEPALIVE@;
  server {
    listen 127.0.0.1:@PORT@@LISTEN@;
    server_name localhost;
    root "@ROOT@";
    @SERVER@
  }
}
@STREAM@)";

// A TCP relay on the relay port that forwards to the HTTP port and limits what each connection is
// sent to the rate.
constexpr std::string_view kRelay = R"(stream {
  server {
    listen 127.0.0.1:@RELAY@;
    proxy_pass 127.0.0.1:@PORT@;
    proxy_download_rate @RATE@;
  }
}
)";
constexpr const char* kStreamModule = "/usr/lib/nginx/modules/ngx_stream_module.so";

void replace_all(std::string& text, std::string_view name, const std::string& value) {
  // The search resumes after the inserted value, so a value that contains the placeholder does not
  // loop.
  for (auto at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

std::string configuration(const NginxOptions& options, const TempDir& dir, int port,
                          int relay_port) {
  std::string server = options.extra_config;
  // Certificate lines are prepended to the text pasted into the server block.
  if (!options.tls_cert.empty()) {
    server = "ssl_certificate \"" + options.tls_cert + "\";\n    ssl_certificate_key \"" +
             options.tls_key + "\";\n    " + server;
  }
  std::string text(kConfiguration);
  const bool relay = !options.connection_rate.empty();
  // @MODULES@ and @STREAM@ go first so the relay text they insert has its @RELAY@, @RATE@ and
  // @PORT@ filled in below; @ROOT@ and @SERVER@ go last so caller text is not scanned for the
  // other placeholders.
  replace_all(text, "@MODULES@",
              relay ? std::string("load_module ") + kStreamModule + ";\n" : std::string());
  replace_all(text, "@STREAM@", relay ? std::string(kRelay) : std::string());
  // Without a relay the template has no @RELAY@ or @RATE@, so these replacements do nothing.
  replace_all(text, "@RELAY@", std::to_string(relay_port));
  replace_all(text, "@RATE@", options.connection_rate);
  replace_all(text, "@DIR@", dir.path());
  replace_all(text, "@PORT@", std::to_string(port));
  replace_all(text, "@LISTEN@",
              options.tls_cert.empty() ? "" : (options.http2 ? " ssl http2" : " ssl"));
  replace_all(text, "@KEEPALIVE@", std::to_string(options.keepalive_requests));
  replace_all(text, "@ROOT@", options.root);
  replace_all(text, "@SERVER@", server);
  return text;
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : tls_(!options.tls_cert.empty()) {
  // The temp folders named in the configuration sit under this folder, made before nginx starts.
  dir_.make_dir("temp");
  for (int attempt = 0; attempt < kAttempts && !ok(); ++attempt) {
    // Success ends the loop through ok(); any failure but a port taken meanwhile stops retrying.
    if (!start_once(options) && error_.find("Address already in use") == std::string::npos) break;
  }
  if (!ok()) ADD_FAILURE() << "nginx did not start: " << error_;
}

NginxServer::~NginxServer() {
  stop();
}

bool NginxServer::start_once(const NginxOptions& options) {
  port_ = free_loopback_port();
  relay_port_ = 0;
  if (!options.connection_rate.empty()) {
    // The relay needs a port of its own, so a repeat of the server's port is drawn again.
    do {
      relay_port_ = free_loopback_port();
    } while (relay_port_ == port_);
  }
  std::string config =
      dir_.write_file("nginx.conf", configuration(options, dir_, port_, relay_port_));
  // Emptied on each attempt, so error_log() shows only the last start.
  dir_.write_file("error.log", "");
  // -p sets the prefix, -c the configuration and -e the error log, so startup errors are written
  // to this folder as well.
  pid_t pid = start_process({kNginx, "-p", dir_.path(), "-c", config, "-e", dir_.file("error.log")},
                            dir_.file("output.log"));
  if (pid < 0) {
    error_ = std::string("cannot start ") + kNginx;
    return false;
  }
  // Each pass probes each port for up to 50 ms, until 10 seconds have gone by.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool listening =
        wait_for_port(port_, std::chrono::milliseconds(50)) &&
        (relay_port_ == 0 || wait_for_port(relay_port_, std::chrono::milliseconds(50)));
    if (auto code = exited(pid)) {  // e.g. the port was taken between our probe and its bind
      error_ = "exit status " + std::to_string(*code) + "\n" + read_file(dir_.file("output.log")) +
               error_log();
      return false;
    }
    // pid_ is set only here, so ok() stays false after any failed attempt.
    if (listening) {
      pid_ = pid;
      error_.clear();
      return true;
    }
  }
  // Never listened in time: this attempt's process is stopped, and pid_ stays -1.
  stop_process(pid);
  error_ = "port " + std::to_string(port_) + " never accepted a connection\n" + error_log();
  return false;
}

void NginxServer::stop() {
  // Safe to call twice: pid_ is -1 after the first call.
  if (pid_ > 0) stop_process(pid_);
  pid_ = -1;
}

std::string NginxServer::url(std::string_view path) const {
  // With a relay, clients are sent through it; port() still gives the direct port.
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(relay_port_ != 0 ? relay_port_ : port_) + std::string(path);
}

std::string NginxServer::error_log() const {
  return read_file(dir_.file("error.log"));
}

std::string NginxServer::access_log() const {
  return read_file(dir_.file("access.log"));
}

std::string NginxServer::headers_log() const {
  return read_file(dir_.file("headers.log"));
}

}  // namespace dorvane::testing
