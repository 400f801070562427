// The start decision's view of the folder: what lies under a name, and the
// control file beside it, read and written the safe way of core/target_file.h.
#pragma once

#include <string_view>

#include "core/target_file.h"
#include "core/text.h"
#include "download/control_file.h"
#include "download/start_decision.h"

namespace dorvane {

// What is under folder + name now (folder as split_target_path gives it). A
// control file that cannot be read, is not a regular file, does not parse, or
// does not prove the file beside it (control_mark.h) counts as none. With a
// proving control file, `length` is the recorded length: what lies beyond it
// is cut off when the download resumes.
NameState look_at_name(std::string_view folder, std::string_view name);

// The control file of the target at `target_path`, written whole or removed.
EntryOutcome save_control(std::string_view target_path, const ControlRecord& record);
EntryOutcome remove_control(std::string_view target_path);

}  // namespace dorvane
