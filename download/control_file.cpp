/*
 * Writes and reads the control record as text. format_control puts the format line first, then one
 * escaped key=value line per known field, and leaves out a negative size, an MD5 that
 * is_usable_md5 refuses and a mark whose length or tail the reader would refuse. parse_control
 * reads the lines back, unescapes each value and hands it to take, which checks and stores it. Any
 * bad line refuses the whole record. After the last line it also requires host and path, and
 * either all four mark keys or none.
 */
#include "download/control_file.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "download/md5_digest.h"

namespace dorvane {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// '%' starts an escape, so it must be escaped itself; otherwise a literal "%25" in a value would
// read back as a single '%'.
bool must_escape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%';
}

// Each escaped byte becomes three characters: a tab becomes "%09", and '%' becomes "%25".
std::string escape(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (must_escape(byte)) {
      text += '%';
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses escape, though it also takes lower-case hex digits. It gives nothing for a raw control
// byte or DEL, or for a '%' that is not followed by two hex digits.
std::optional<std::string> unescape(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      if (must_escape(byte)) return std::nullopt;  // only ever written escaped
      value += text[i];
      continue;
    }
    // The bounds test fails a '%' in either of the last two places. For "ab%4", i is 2 and i + 2
    // is 4, which is not below the size 4.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    value += static_cast<char>(high * 16 + low);
    // Skips the two digits just read; the loop's ++i then moves past the second.
    i += 2;
  }
  return value;
}

// Only A to F change, which is enough for hex text; every other character passes as it is.
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Exactly 64 lower-case hex digits, the length of a SHA-256 in hex. Upper case is refused, as the
// tail is always stored in lower case.
bool is_tail_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// format_control applies this test before writing a mark. A mark that fails it is left out, not
// written in a form parse_control would refuse.
bool is_written_mark(const TargetMark& mark) {
  return mark.length >= 0 && is_tail_digest(mark.tail);
}

// from_chars for an unsigned type does not take a sign, so "-1" fails here. So do an empty text,
// trailing characters and a value above 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars for a signed type accepts a leading '-', so the first-character test is what refuses
// negatives, "-0" included.
std::optional<std::int64_t> parse_size(std::string_view text) {
  std::int64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '-') {
    return std::nullopt;
  }
  return size;
}

// Stores one part of the mark; false for a bad value.
bool take_mark(TargetMark& mark, std::string_view key, const std::string& value) {
  // The caller passes only mark keys, so any key other than these three is the tail.
  if (key == "device" || key == "inode") {
    const std::optional<std::uint64_t> number = parse_unsigned(value);
    if (!number) return false;
    (key == "device" ? mark.device : mark.inode) = *number;
    return true;
  }
  if (key == "length") {
    const std::optional<std::int64_t> length = parse_size(value);
    // A bad length is left as -1, but the false return makes parse_control refuse the whole record
    // anyway.
    mark.length = length.value_or(-1);
    return length.has_value();
  }
  mark.tail = value;
  return is_tail_digest(value);
}

bool is_mark_key(std::string_view key) {
  return key == "device" || key == "inode" || key == "length" || key == "tail";
}

// Stores one key's value; false for an unknown key or a bad value.
bool take(ControlRecord& record, std::string_view key, std::string value) {
  if (is_mark_key(key)) {
    // The first mark key creates the mark; parse_control later refuses a mark given with fewer
    // than four keys.
    if (!record.mark) record.mark.emplace();
    return take_mark(*record.mark, key, value);
  }
  if (key == "host") {
    record.host = std::move(value);
  } else if (key == "path") {
    record.path = std::move(value);
  } else if (key == "size") {
    record.size = parse_size(value);
    return record.size.has_value();
  } else if (key == "md5") {
    // Stored lower-cased but judged as given; lower_case copies, so `value` is still intact for
    // the check.
    record.md5 = lower_case(value);
    return is_usable_md5(value);
  } else if (key == "etag") {
    record.etag = std::move(value);
  } else if (key == "last-modified") {
    record.last_modified = std::move(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Host and path are written even when empty, and the reader requires both; an empty etag or
// last-modified counts as unknown and is omitted.
std::string format_control(const ControlRecord& record) {
  std::string text = std::string(kControlFormatLine) + "\n";
  const auto line = [&text](std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    text += escape(value);
    text += '\n';
  };
  line("host", record.host);
  line("path", record.path);
  if (record.size && *record.size >= 0) line("size", std::to_string(*record.size));
  if (is_usable_md5(record.md5)) line("md5", lower_case(record.md5));
  if (!record.etag.empty()) line("etag", record.etag);
  if (!record.last_modified.empty()) line("last-modified", record.last_modified);
  if (record.mark && is_written_mark(*record.mark)) {
    line("device", std::to_string(record.mark->device));
    line("inode", std::to_string(record.mark->inode));
    line("length", std::to_string(record.mark->length));
    line("tail", record.mark->tail);
  }
  return text;
}

std::optional<ControlRecord> parse_control(std::string_view bytes) {
  // Dropping the final "\n" lets the split below see bare lines; a last line without its "\n" is
  // refused here. An empty line in between has no '=' and is refused below.
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  bytes.remove_suffix(1);
  ControlRecord record;
  // The views point into `bytes`, the caller's buffer, which outlives the parse. A repeated key
  // fails the insert.
  std::set<std::string_view> seen;
  bool first = true;
  while (true) {
    // When no '\n' is left, substr takes the rest as the last line, and the loop ends after it.
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    if (first) {
      if (line != kControlFormatLine) return std::nullopt;
      first = false;
    } else {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) return std::nullopt;
      const std::string_view key = line.substr(0, equals);
      std::optional<std::string> value = unescape(line.substr(equals + 1));
      if (!seen.insert(key).second || !value || !take(record, key, std::move(*value))) {
        return std::nullopt;
      }
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  if (!seen.contains("host") || !seen.contains("path")) return std::nullopt;
  // For example, device, inode and length without tail count 3 and are refused.
  const auto mark_keys = std::count_if(seen.begin(), seen.end(), is_mark_key);
  if (mark_keys != 0 && mark_keys != 4) return std::nullopt;
  return record;
}

}  // namespace dorvane
