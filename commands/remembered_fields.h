// The fields the window shows again after a restart: the share link, the folder
// and the file name, kept in the settings file as last-link, directory and
// last-name. The folder is shared with dorvane-get's -d, so it is written only
// once the user has changed it; so are the other two, and a field that never
// changed leaves the file alone.
#pragma once

#include <optional>
#include <string>

#include "commands/window_ops.h"
#include "core/settings.h"
#include "core/text.h"

namespace dorvane {

struct RememberedFields {
  Text link;    // 编辑框_地址
  Text folder;  // 编辑框_路径
  Text name;    // 编辑框_名称
  bool operator==(const RememberedFields&) const = default;
};

RememberedFields read_fields(WindowOps& window);

// The folder box's text for a `directory` setting: the folder with a final
// separator ("\\" for a Windows path, else "/"), since the box's text and the
// name are joined as they are. nullopt for an empty or relative one, or one
// code page 936 cannot write.
std::optional<Text> folder_box_text_of(const std::string& directory);

// The settings' file, its values over the built-in ones, without the
// environment's: what the window edits and writes back.
Settings file_settings(const std::string& path = settings_file_path());

// Restores the fields at start and writes the changed ones back.
class FieldMemory {
 public:
  // Puts into the window what the settings give (an empty or unwritable value
  // leaves the field as it is).
  FieldMemory(WindowOps& window, const Settings& settings, std::string path = settings_file_path());

  // Stores the fields that differ from what the window showed at start in the
  // file. False, with the cause in `error`, when the file could not be written.
  bool remember(std::string* error = nullptr);

 private:
  WindowOps& window_;
  std::string path_;
  RememberedFields at_start_;
  RememberedFields last_written_;
};

}  // namespace dorvane
