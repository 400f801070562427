// The file name of a target path, split by code page 936's own character rule.
#pragma once

#include "core/text.h"

namespace dorvane {

Text file_name_of(const Text& path);

}  // namespace dorvane
