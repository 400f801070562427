/*
 * Takes a target path's file name through split_target_path.
 */
#include "commands/target_name.h"

#include "download/target_names.h"

namespace dorvane {

Text file_name_of(const Text& path) {
  return split_target_path(path).name;
}

}  // namespace dorvane
