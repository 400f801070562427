// Control files as the program leaves them, and as others might plant them, for
// the tests of the start decision against real folders.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/files.h"
#include "core/target_file.h"
#include "download/control_file.h"
#include "download/control_mark.h"

namespace dorvane::testing {

// The mark of the file at `path` as it is now, as a transfer records it.
inline std::optional<TargetMark> mark_of_path(const std::string& path) {
  const OpenedTarget opened = open_target(path, TargetAccess::kRead);
  EXPECT_EQ(opened.outcome.status, EntryStatus::kOk) << path;
  if (opened.outcome.status != EntryStatus::kOk) return std::nullopt;
  std::optional<TargetMark> mark = mark_of_file(opened.file);
  close_file(opened.file);
  return mark;
}

// `record` with the mark of the file at `path`.
inline ControlRecord marked(ControlRecord record, const std::string& path) {
  record.mark = mark_of_path(path);
  return record;
}

}  // namespace dorvane::testing
