// The user's settings: the file $XDG_CONFIG_HOME/dorvane/dorvane.conf, shared by
// both front-ends. Its keys are dorvane-get's long option names, one "key = value"
// a line before any section, as wget's and aria2's files are written:
//
//   resolver = 127.0.0.1:47809
//   connections = 16
//   limit-rate = 500k
//   ca-certificate = /etc/ssl/company-ca.pem
//
// Every value is UTF-8. A setting comes from the first source that gives it:
// the command line, then the environment, then this file, then the built-in
// default. An empty value means "not set". Unknown keys and keys inside a
// section are ignored (and kept when the file is rewritten); a bad value is
// ignored with a warning, never fatal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

inline constexpr int kDefaultConnections = 16;
inline constexpr int kMaxConnections = 32;

struct Settings {
  std::string resolver;   // host[:port]
  std::string directory;  // empty: the front-end's own default folder
  int connections = kDefaultConnections;
  std::int64_t limit_rate = 0;  // bytes a second, 0 = none
  // Empty: libcurl reads http_proxy, https_proxy, ALL_PROXY and no_proxy itself.
  std::string proxy;
  // Certificate authorities trusted instead of the system's: a PEM file, and a
  // hashed folder (only from SSL_CERT_DIR). Both empty: the system's.
  std::string ca_certificate;
  std::string ca_directory;
  std::string user_agent;  // empty: the program's own agent
  std::string last_link;   // what the window showed when it was last closed
  std::string last_name;
};

// What one source says; nullopt where it is silent.
struct SettingsLayer {
  std::optional<std::string> resolver;
  std::optional<std::string> directory;
  std::optional<int> connections;
  std::optional<std::int64_t> limit_rate;
  std::optional<std::string> proxy;
  std::optional<std::string> ca_certificate;
  std::optional<std::string> ca_directory;
  std::optional<std::string> user_agent;
  std::optional<std::string> last_link;
  std::optional<std::string> last_name;
};

// The built-in defaults: the build's resolver host (DORVANE_RESOLVER_HOST), 16
// connections, no rate limit, everything else empty.
Settings builtin_settings();

struct ParsedSettings {
  SettingsLayer values;
  std::vector<std::string> warnings;  // "line 3: connections: ..."; the value is ignored
};
// Reads the text of a settings file. Pure.
ParsedSettings parse_settings(std::string_view text);

// The environment's part, read through `lookup` (getenv for the real one; an
// empty value counts as unset):
// - DORVANE_RESOLVER: the resolver;
// - CURL_CA_BUNDLE: the CA file; without it SSL_CERT_FILE the CA file and
//   SSL_CERT_DIR the CA folder (as the curl tool reads them);
// - http_proxy, https_proxy, HTTPS_PROXY, ALL_PROXY, all_proxy: when any is set,
//   the proxy is the environment's (an empty proxy: libcurl reads them itself,
//   per scheme, with no_proxy/NO_PROXY). Upper-case HTTP_PROXY is not read, as
//   curl does not read it.
using EnvLookup = std::function<const char*(const char*)>;
SettingsLayer environment_settings(const EnvLookup& lookup);

// Each setting from the first layer that gives it, in the order given
// (command line, environment, file), else from `defaults`. The CA file and
// folder go together: the first layer that gives either gives both.
Settings layer_settings(const std::vector<const SettingsLayer*>& layers, Settings defaults);

// $XDG_CONFIG_HOME/dorvane/dorvane.conf (XDG_CONFIG_HOME when absolute, else
// ~/.config); empty without a usable home.
std::string settings_file_path();

struct SettingsFile {
  ParsedSettings parsed;
  bool found = false;  // false: no file (no warning), or it could not be read (a warning)
};
// Reads the file at `path`: a regular file only, at most kMaxSettingsBytes,
// opened without blocking (a FIFO under the name cannot hang the program).
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
SettingsFile read_settings_file(const std::string& path);

// The settings in force: `command_line` over the environment over the file at
// `path` (default: settings_file_path()) over builtin_settings(). Warnings about
// the file go to `warnings` when given, each starting with the file's path.
Settings load_settings(const SettingsLayer& command_line = {},
                       std::vector<std::string>* warnings = nullptr,
                       const std::string& path = settings_file_path());

// The text of the settings file after storing `settings` in `old_text`: a key
// already there gets its new value in place (later repeats of it go); a missing
// key is added before the first section, unless its value is empty or the
// built-in default. Comments, unknown keys and sections stay as they were. A
// value that cannot stand on one readable line (a line break, " ;", or longer
// than kMaxSettingsLine) is left as it was in the file. Pure.
inline constexpr std::size_t kMaxSettingsLine = 190;
std::string rewrite_settings_text(std::string_view old_text, const Settings& settings);

// Stores `settings` in the file at `path` (default: settings_file_path()): the
// folder is made (0700) when missing, the new text goes to a new file (0600)
// that is renamed over the old one, so a crash leaves either. False (with the
// cause in `error` when given) when it could not be written.
bool save_settings(const Settings& settings, const std::string& path = settings_file_path(),
                   std::string* error = nullptr);

}  // namespace dorvane
