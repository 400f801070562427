// The pure half of the settings: reading the file's text, the environment's
// part, the layering, and the text a save writes.
#include <ini.h>

#include <algorithm>

#include "core/settings.h"
#include "core/settings_keys.h"
#include "core/settings_values.h"

#ifndef DORVANE_RESOLVER_HOST
#error "DORVANE_RESOLVER_HOST names the resolver the program asks"
#endif

namespace dorvane {
namespace {

// inih reads a line into a buffer of 200 bytes (its INI_MAX_LINE, fixed when the
// library was built): a longer line would arrive cut short, so it is refused whole.
constexpr std::size_t kInihLineBytes = 198;

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct ParseState {
  ParsedSettings* parsed;
  int line = 0;
};

int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto& state = *static_cast<ParseState*>(user);
  // Keys of a section belong to someone else; an empty value sets nothing.
  if (section[0] != '\0' || value[0] == '\0') return 1;
  const SettingsKey* key = find_settings_key(name);
  if (key == nullptr) return 1;
  if (const std::string problem = key->store(value, state.parsed->values); !problem.empty()) {
    state.parsed->warnings.push_back("line " + std::to_string(state.line) + ": " + name + " = " +
                                     value + ": " + problem + "; ignored");
  }
  return 1;
}

// The line a key line names, or empty for anything else (blank, comment, section).
std::string_view key_of_line(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') return {};
  const std::size_t split = line.find_first_of("=:");
  if (split == std::string_view::npos) return {};
  return trim(line.substr(0, split));
}

bool is_section_line(std::string_view line) {
  return trim(line).starts_with('[');
}

// "key = value" when inih reads it back as that value; nullopt otherwise.
std::optional<std::string> key_line(std::string_view key, std::string_view value) {
  if (!one_line_problem(value).empty() || trim(value) != value ||
      value.find(" ;") != std::string_view::npos || value.find("\t;") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string line = std::string(key) + " =";
  if (!value.empty()) line += " " + std::string(value);
  if (line.size() > kMaxSettingsLine) return std::nullopt;
  return line;
}

}  // namespace

Settings builtin_settings() {
  Settings settings;
  settings.resolver = DORVANE_RESOLVER_HOST;
  return settings;
}

ParsedSettings parse_settings(std::string_view text) {
  ParsedSettings parsed;
  // inih reads line by line; each line is handed over alone so that a warning
  // can name its line, and an overlong line is refused rather than cut.
  int number = 0;
  std::string section;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::string_view line : split_lines(text)) {
    ++number;
    if (line.size() > kInihLineBytes) {
      parsed.warnings.push_back("line " + std::to_string(number) + ": longer than " +
                                std::to_string(kInihLineBytes) + " bytes; ignored");
      continue;
    }
    if (line.find('\0') != std::string_view::npos) {
      parsed.warnings.push_back("line " + std::to_string(number) + ": holds a NUL byte; ignored");
      continue;
    }
    if (is_section_line(line)) {
      section = std::string(line);
      continue;
    }
    // The current section's header goes first, so inih knows where the line stands.
    const std::string chunk = section + "\n" + std::string(line) + "\n";
    ParseState state{&parsed, number};
    if (ini_parse_string(chunk.c_str(), &on_entry, &state) > 0) {
      parsed.warnings.push_back("line " + std::to_string(number) +
                                ": not a \"key = value\" line; ignored");
    }
  }
  return parsed;
}

SettingsLayer environment_settings(const EnvLookup& lookup) {
  const auto get = [&](const char* name) -> std::optional<std::string> {
    const char* value = lookup(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
  };
  SettingsLayer layer;
  if (auto resolver = get("DORVANE_RESOLVER");
      resolver && resolver_host_problem(*resolver).empty()) {
    layer.resolver = resolver;
  }
  if (auto bundle = get("CURL_CA_BUNDLE")) {
    layer.ca_certificate = bundle;
  } else {
    layer.ca_certificate = get("SSL_CERT_FILE");
    layer.ca_directory = get("SSL_CERT_DIR");
  }
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    if (get(name)) layer.proxy = std::string();
  }
  return layer;
}

Settings layer_settings(const std::vector<const SettingsLayer*>& layers, Settings defaults) {
  Settings settings = std::move(defaults);
  // From the last layer to the first, so the first one that speaks wins.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const SettingsLayer& layer = **it;
    if (layer.resolver) settings.resolver = *layer.resolver;
    if (layer.directory) settings.directory = *layer.directory;
    if (layer.connections) settings.connections = *layer.connections;
    if (layer.limit_rate) settings.limit_rate = *layer.limit_rate;
    if (layer.proxy) settings.proxy = *layer.proxy;
    if (layer.ca_certificate || layer.ca_directory) {
      settings.ca_certificate = layer.ca_certificate.value_or("");
      settings.ca_directory = layer.ca_directory.value_or("");
    }
    if (layer.user_agent) settings.user_agent = *layer.user_agent;
    if (layer.last_link) settings.last_link = *layer.last_link;
    if (layer.last_name) settings.last_name = *layer.last_name;
  }
  return settings;
}

std::string rewrite_settings_text(std::string_view old_text, const Settings& settings) {
  const Settings defaults = builtin_settings();
  std::vector<std::string> lines;
  std::vector<std::string_view> written;
  bool in_section = false;
  std::size_t top_end = 0;  // where keys not yet in the file go
  for (std::string_view line : split_lines(old_text)) {
    in_section = in_section || is_section_line(line);
    const SettingsKey* key = in_section ? nullptr : find_settings_key(key_of_line(line));
    if (key == nullptr) {
      lines.emplace_back(line);
    } else if (std::find(written.begin(), written.end(), key->name) == written.end()) {
      written.push_back(key->name);
      lines.push_back(key_line(key->name, key->text(settings)).value_or(std::string(line)));
    }  // else: a repeat of a key already written goes
    if (!in_section && !trim(line).empty()) top_end = lines.size();
  }
  std::vector<std::string> added;
  for (const SettingsKey& key : settings_keys()) {
    if (std::find(written.begin(), written.end(), key.name) != written.end()) continue;
    const std::string value = key.text(settings);
    if (value.empty() || value == key.text(defaults)) continue;
    if (auto line = key_line(key.name, value)) added.push_back(std::move(*line));
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(top_end), added.begin(), added.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace dorvane
