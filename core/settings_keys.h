// The keys of the settings file: each with its check, how it lands in a
// SettingsLayer and how a Settings value writes it back.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace dorvane {

struct SettingsKey {
  std::string_view name;
  // Stores a good value in the layer; returns what is wrong otherwise (nothing stored).
  std::string (*store)(std::string_view value, SettingsLayer& layer);
  // The value as the file writes it.
  std::string (*text)(const Settings& settings);
};

std::span<const SettingsKey> settings_keys();

// The key of that name (exact, as the options are spelt); nullptr when unknown.
const SettingsKey* find_settings_key(std::string_view name);

}  // namespace dorvane
