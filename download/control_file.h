// The control file that marks a partial download as the program's own: a small
// hidden text file ".NAME.dorvane" beside the target NAME, plain bytes so that
// it works on any file system. Format (every line ends in "\n"):
//
//   dorvane-control 2
//   host=cdn.example.com:8080
//   path=/files/demo.bin
//   size=8388608
//   md5=5f363e0e58a95f06cbe9bbc662c5dfb6
//   etag="65a8e27d-800000"
//   last-modified=Thu, 18 Jan 2024 08:00:00 GMT
//   device=2049
//   inode=1835011
//   length=1048576
//   tail=<64 hex digits>
//
// The first line names the format and its version. Then key=value lines, each
// key at most once, in any order; host and path are always there, the others
// only when known. The last four are the target's mark (TargetMark), all four
// or none. A record of another version (the first had no mark) is not read. In a value "%", control
// bytes and DEL are written as "%XX" (two upper-case hex digits), so no value can hold a line
// break; other bytes, those of code page 936 or UTF-8 included, stand as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

inline constexpr std::string_view kControlFormatLine = "dorvane-control 2";
// A larger file is not a control file of ours.
inline constexpr std::size_t kControlFileLimit = 64 * 1024;

// The target file as this program last left it: which file it is (device and
// inode), how long it was, and the SHA-256 of its last bytes up to that length
// (at most kMarkTailBytes). A control file proves a file the program's own only
// when its mark matches that file (see control_mark.h).
inline constexpr std::int64_t kMarkTailBytes = 64 * 1024;
struct TargetMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = 0;
  std::string tail;  // 64 lower-case hex digits

  bool operator==(const TargetMark&) const = default;
};

struct ControlRecord {
  std::string host;                  // host[:port] of the download address
  std::string path;                  // its path, without the query
  std::optional<std::int64_t> size;  // the remote file's size, when known
  std::string md5;                   // 32 lower-case hex digits, or "" when unknown
  std::string etag;                  // the first reply's ETag, or ""
  std::string last_modified;         // the first reply's Last-Modified, or ""
  std::optional<TargetMark> mark;    // what the target was when last recorded

  bool operator==(const ControlRecord&) const = default;
};

// The file's bytes. An MD5 is written in lower case; one that is not 32 hex
// digits, and a negative size, are written as unknown; so is a mark with a
// negative length or a tail that is not 64 hex digits.
std::string format_control(const ControlRecord& record);

// The record, or nothing for anything else: another format or version, an
// unknown or repeated key, a missing host or path, a size that is not a
// non-negative 64-bit number, an MD5 that is not 32 hex digits, a bad escape,
// a raw control byte, or a last line without its "\n"; a mark given only in
// part, or with a number or tail that is not as written above.
std::optional<ControlRecord> parse_control(std::string_view bytes);

}  // namespace dorvane
