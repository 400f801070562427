// Reading a control file: any bytes under a control file's name, planted or
// damaged, give a record or nothing, and a record read is written back the same.
#include "download/control_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"

using namespace dorvane;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<ControlRecord> record = parse_control(bytes);
  if (!record) return 0;
  require(bytes.starts_with(std::string(kControlFormatLine) + "\n"), "only the current format");
  require(!record->size || *record->size >= 0, "no negative size");
  if (record->mark) {
    require(record->mark->length >= 0, "no negative length");
    require(record->mark->tail.size() == 64, "a whole tail digest");
  }
  const std::string written = format_control(*record);
  const std::optional<ControlRecord> again = parse_control(written);
  require(again.has_value(), "what is written is read");
  require(*again == *record, "and read back the same");
  require(format_control(*again) == written, "and written the same");
  return 0;
}
