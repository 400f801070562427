/*
 * Lists the keys the settings file understands, each with a function that checks a value and
 * stores it in a SettingsLayer, and one that writes a Settings field back as text. A store
 * function returns a problem text and leaves the layer untouched on a bad value, or returns an
 * empty text after setting the field. ca_directory has no key, so the file never sets it. Lookup
 * by name is a linear, case-sensitive comparison over the nine entries.
 */
#include "core/settings_keys.h"

#include <array>

#include "core/settings_values.h"

namespace dorvane {
namespace {

// A text value: one line, then stored as it is.
template <std::optional<std::string> SettingsLayer::*field>
std::string store_line(std::string_view value, SettingsLayer& layer) {
  // On a problem, the field stays nullopt, so a weaker layer or the default supplies the value.
  if (std::string problem = one_line_problem(value); !problem.empty()) return problem;
  layer.*field = std::string(value);
  return {};
}

template <std::string Settings::*field>
std::string text_of(const Settings& settings) {
  return settings.*field;
}

std::string store_resolver(std::string_view value, SettingsLayer& layer) {
  if (std::string problem = resolver_host_problem(value); !problem.empty()) return problem;
  layer.resolver = std::string(value);
  return {};
}

std::string store_connections(std::string_view value, SettingsLayer& layer) {
  if (std::string problem = connections_problem(value); !problem.empty()) return problem;
  // Parsed only after the check passed, so parse_connections sees just accepted text.
  layer.connections = parse_connections(value);
  return {};
}

std::string connections_text(const Settings& settings) {
  return std::to_string(settings.connections);
}

std::string store_rate(std::string_view value, SettingsLayer& layer) {
  if (std::string problem = rate_problem(value); !problem.empty()) return problem;
  layer.limit_rate = parse_rate(value);
  return {};
}

// Whole KiB or MiB are written with their suffix, as a user would write them.
std::string rate_text(const Settings& settings) {
  const std::int64_t rate = settings.limit_rate;
  if (rate > 0 && rate % (1024 * 1024) == 0) return std::to_string(rate / (1024 * 1024)) + "M";
  if (rate > 0 && rate % 1024 == 0) return std::to_string(rate / 1024) + "k";
  return std::to_string(rate);
}

std::string store_proxy(std::string_view value, SettingsLayer& layer) {
  if (std::string problem = proxy_problem(value); !problem.empty()) return problem;
  layer.proxy = std::string(value);
  return {};
}

constexpr std::array<SettingsKey, 9> kKeys = {{
    {"resolver", &store_resolver, &text_of<&Settings::resolver>},
    {"directory", &store_line<&SettingsLayer::directory>, &text_of<&Settings::directory>},
    {"connections", &store_connections, &connections_text},
    {"limit-rate", &store_rate, &rate_text},
    {"proxy", &store_proxy, &text_of<&Settings::proxy>},
    {"ca-certificate", &store_line<&SettingsLayer::ca_certificate>,
     &text_of<&Settings::ca_certificate>},
    {"user-agent", &store_line<&SettingsLayer::user_agent>, &text_of<&Settings::user_agent>},
    {"last-link", &store_line<&SettingsLayer::last_link>, &text_of<&Settings::last_link>},
    {"last-name", &store_line<&SettingsLayer::last_name>, &text_of<&Settings::last_name>},
}};

}  // namespace

std::span<const SettingsKey> settings_keys() {
  return kKeys;
}

// Names must match exactly, so "Resolver" finds nothing and the result is nullptr.
const SettingsKey* find_settings_key(std::string_view name) {
  for (const SettingsKey& key : kKeys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

}  // namespace dorvane
