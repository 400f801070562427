/*
 * Turns inspect_target's status into a NameState. For a regular file, it reads the control file
 * beside it, parses it and keeps it only when its mark proves the opened target. save_control and
 * remove_control reach that same control file through control_path.
 */
#include "download/target_probe.h"

#include "core/files.h"
#include "download/control_mark.h"
#include "download/target_names.h"

namespace dorvane {
namespace {

Text control_path(std::string_view target_path) {
  const TargetPath split = split_target_path(target_path);
  // The folder keeps its separator, so joining the two parts places the control file in the
  // target's folder.
  return split.folder + control_file_name(split.name);
}

}  // namespace

NameState look_at_name(std::string_view folder, std::string_view name) {
  const Text path = Text(folder) + Text(name);
  const TargetEntry entry = inspect_target(path);
  NameState state;
  switch (entry.outcome.status) {
    case EntryStatus::kOk:
      state.kind = TargetKind::kRegular;
      state.length = entry.length;
      break;
    case EntryStatus::kAbsent:
      state.kind = TargetKind::kAbsent;
      break;
    case EntryStatus::kNotRegular:
      state.kind = TargetKind::kNotRegular;
      break;
    default:
      state.kind = TargetKind::kUnreachable;
      // Any other status ends the look here, so no control file is read for a name that could not
      // be inspected.
      return state;
  }
  if (state.kind != TargetKind::kRegular) return state;
  const SmallFile control = read_small_file(control_path(path), kControlFileLimit);
  // A missing or unreadable control file leaves a regular file with no control, which decide_start
  // treats as someone else's.
  if (control.outcome.status != EntryStatus::kOk) return state;
  std::optional<ControlRecord> record = parse_control(control.bytes);
  if (!record || !record->mark) return state;
  const OpenedTarget opened = open_target(path, TargetAccess::kRead);
  if (opened.outcome.status == EntryStatus::kInUse) {
    // Another download of this program is writing it: not to be touched now.
    state.kind = TargetKind::kUnreachable;
    return state;
  }
  // Failing to open the file for any other reason keeps it as a regular file without a control
  // file.
  if (opened.outcome.status != EntryStatus::kOk) return state;
  const MarkCheck check = check_mark(record->mark, opened.file);
  // The file is closed before the proof is acted on, so no later return leaves it open.
  close_file(opened.file);
  if (check != MarkCheck::kProven) return state;
  // Example: for a 5000-byte file whose record says 4096, the length becomes 4096, and a resume
  // starts there.
  state.length = record->mark->length;
  state.control = std::move(record);
  return state;
}

EntryOutcome save_control(std::string_view target_path, const ControlRecord& record) {
  return write_small_file(control_path(target_path), format_control(record));
}

EntryOutcome remove_control(std::string_view target_path) {
  return remove_small_file(control_path(target_path));
}

}  // namespace dorvane
