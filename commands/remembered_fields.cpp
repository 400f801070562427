#include "commands/remembered_fields.h"

#include <utility>

#include "core/codepage.h"

namespace dorvane {
namespace {

// The text in code page 936, when it holds nothing the code page lacks.
std::optional<Text> program_text_of(const std::string& utf8) {
  Text text = utf8_to_cp936(utf8);
  if (cp936_to_utf8(text) != utf8) return std::nullopt;
  return text;
}

bool is_drive_path(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

RememberedFields read_fields(WindowOps& window) {
  return {window.control_text(Control::编辑框_地址), window.control_text(Control::编辑框_路径),
          window.control_text(Control::编辑框_名称)};
}

std::optional<Text> folder_box_text_of(const std::string& directory) {
  // A relative folder is a terminal's current one, which means nothing to the window.
  if (!directory.starts_with('/') && !is_drive_path(directory)) return std::nullopt;
  // Looked at in UTF-8: in code page 936 a "\\" byte may be half of a character.
  std::string folder = directory;
  if (!folder.ends_with('/') && !folder.ends_with('\\')) {
    const bool windows = is_drive_path(folder) || folder.find('\\') != std::string::npos;
    folder += windows ? '\\' : '/';
  }
  return program_text_of(folder);
}

Settings file_settings(const std::string& path) {
  const SettingsFile file = read_settings_file(path);
  return layer_settings({&file.parsed.values}, builtin_settings());
}

FieldMemory::FieldMemory(WindowOps& window, const Settings& settings, std::string path)
    : window_(window), path_(std::move(path)) {
  if (auto link = program_text_of(settings.last_link); link && !link->empty()) {
    window_.set_control_text(Control::编辑框_地址, *link);
  }
  if (auto folder = folder_box_text_of(settings.directory)) {
    window_.set_control_text(Control::编辑框_路径, *folder);
  }
  if (auto name = program_text_of(settings.last_name); name && !name->empty()) {
    window_.set_control_text(Control::编辑框_名称, *name);
  }
  at_start_ = read_fields(window_);
  last_written_ = at_start_;
}

bool FieldMemory::remember(std::string* error) {
  const RememberedFields now = read_fields(window_);
  if (now == last_written_) return true;
  // Read again: the settings dialog or another instance may have written since.
  Settings settings = file_settings(path_);
  // A field changed once is written from then on, even when changed back.
  const auto changed = [&](Text RememberedFields::*field) {
    return now.*field != at_start_.*field || last_written_.*field != at_start_.*field;
  };
  if (changed(&RememberedFields::link)) settings.last_link = cp936_to_utf8(now.link);
  if (changed(&RememberedFields::folder)) settings.directory = cp936_to_utf8(now.folder);
  if (changed(&RememberedFields::name)) settings.last_name = cp936_to_utf8(now.name);
  if (!save_settings(settings, path_, error)) return false;
  last_written_ = now;
  return true;
}

}  // namespace dorvane
