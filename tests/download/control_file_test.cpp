#include "download/control_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dorvane {
namespace {

using namespace std::string_literals;

const ControlRecord kFull = {
    "cdn.example.com:8080",
    "/files/demo.bin",
    8388608,
    "5f363e0e58a95f06cbe9bbc662c5dfb6",
    "\"65a8e27d-800000\"",
    "Thu, 18 Jan 2024 08:00:00 GMT",
    TargetMark{2049, 1835011, 1048576, std::string(64, 'a')},
};

// The bytes on disk are what a later version of the program must still read:
// they are pinned here, not only round-tripped.
TEST(ControlFileTest, WritesTheVersionedKeyValueFormat) {
  EXPECT_EQ(format_control(kFull),
            "dorvane-control 2\n"
            "host=cdn.example.com:8080\n"
            "path=/files/demo.bin\n"
            "size=8388608\n"
            "md5=5f363e0e58a95f06cbe9bbc662c5dfb6\n"
            "etag=\"65a8e27d-800000\"\n"
            "last-modified=Thu, 18 Jan 2024 08:00:00 GMT\n"
            "device=2049\n"
            "inode=1835011\n"
            "length=1048576\n"
            "tail=" +
                std::string(64, 'a') + "\n");
  // Unknown facts are left out; an upper-case MD5 is written in lower case; an
  // MD5 that is not one, and a negative size, count as unknown.
  EXPECT_EQ(format_control({"h", "/p", std::nullopt, "", "", "", std::nullopt}),
            "dorvane-control 2\nhost=h\npath=/p\n");
  EXPECT_EQ(
      format_control({"h", "/p", -1, "5F363E0E58A95F06CBE9BBC662C5DFB6", "", "", std::nullopt}),
      "dorvane-control 2\nhost=h\npath=/p\nmd5=5f363e0e58a95f06cbe9bbc662c5dfb6\n");
  EXPECT_EQ(format_control({"h", "/p", 1, "M", "", "", std::nullopt}),
            "dorvane-control 2\nhost=h\npath=/p\nsize=1\n");
}

TEST(ControlFileTest, EveryRecordComesBackAsItWasWritten) {
  const ControlRecord records[] = {
      kFull,
      {"h", "/p", std::nullopt, "", "", "", std::nullopt},
      {"", "", 0, "", "W/\"weak\"", "", TargetMark{0, 0, 0, std::string(64, '0')}},
      {"h", "/p", 5LL << 30, "", "", "",
       TargetMark{~0ULL, ~0ULL, 5LL << 30, std::string(64, 'f')}},  // beyond 4 GiB
      {"h", "/p", std::numeric_limits<std::int64_t>::max(), "", "", "", std::nullopt},
      // Line breaks, escapes, "=" and code page 936 bytes inside values.
      {"h\nsize=1", "/a b/%41%%/=x=\r\n\t\x01\x7f", std::nullopt, "", "e\ntag", "\xce\xc4\xbc\xfe",
       std::nullopt},
  };
  for (const ControlRecord& record : records) {
    SCOPED_TRACE(format_control(record));
    const std::optional<ControlRecord> parsed = parse_control(format_control(record));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, record);
  }
}

TEST(ControlFileTest, ALineBreakInAValueCannotForgeAKey) {
  const ControlRecord forged = {
      "h",         "/p\nsize=1\nmd5=5f363e0e58a95f06cbe9bbc662c5dfb6", std::nullopt, "", "", "",
      std::nullopt};
  const std::string bytes = format_control(forged);
  EXPECT_EQ(bytes,
            "dorvane-control 2\nhost=h\n"
            "path=/p%0Asize=1%0Amd5=5f363e0e58a95f06cbe9bbc662c5dfb6\n");
  const std::optional<ControlRecord> parsed = parse_control(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->size, std::nullopt);
  EXPECT_EQ(parsed->md5, "");
}

TEST(ControlFileTest, ReadsAnUpperCaseMd5AndEscapesOfEitherCase) {
  const std::optional<ControlRecord> parsed = parse_control(
      "dorvane-control 2\nmd5=5F363E0E58A95F06CBE9BBC662C5DFB6\npath=/a%2fb%2F\nhost=h\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->md5, "5f363e0e58a95f06cbe9bbc662c5dfb6");
  EXPECT_EQ(parsed->path, "/a/b/");
}

TEST(ControlFileTest, AnythingMalformedOrOfAnotherVersionIsNotAControlFile) {
  const std::string head = "dorvane-control 2\nhost=h\npath=/p\n";
  const std::string cases[] = {
      "",
      "\n",
      "dorvane-control 1\nhost=h\npath=/p\n",  // the first version: no mark could be in it
      "dorvane-control 3\nhost=h\npath=/p\n",
      "dorvane-control 2 \nhost=h\npath=/p\n",
      "Dorvane-Control 1\nhost=h\npath=/p\n",
      "host=h\npath=/p\n",
      "dorvane-control 2\r\nhost=h\r\npath=/p\r\n",  // CRLF: a raw control byte
      "dorvane-control 2\nhost=h\npath=/p",          // the last line cut short
      "dorvane-control 2\npath=/p\n",                // no host
      "dorvane-control 2\nhost=h\n",                 // no path
      head + "host=h2\n",                            // a repeated key
      head + "color=red\n",
      head + "Size=1\n",
      head + "\n",
      head + "size\n",
      head + "size=\n",
      head + "size=-1\n",
      head + "size=+1\n",
      head + "size=1e3\n",
      head + "size= 1\n",
      head + "size=0x10\n",
      head + "size=99999999999999999999\n",
      head + "md5=\n",
      head + "md5=5f363e0e58a95f06cbe9bbc662c5dfb\n",
      head + "md5=5f363e0e58a95f06cbe9bbc662c5dfbg\n",
      head + "etag=%\n",
      head + "etag=%4\n",
      head + "etag=%zz\n",
      head + "etag=a\tb\n",
      head + "etag=a\x7f\n",
      "dorvane-control 2\nhost=h\npath=/p\0x\n"s,
      // A mark is whole or absent, and each of its parts well formed.
      head + "device=1\ninode=2\nlength=3\n",
      head + "tail=" + std::string(64, 'a') + "\n",
      head + "device=-1\ninode=2\nlength=3\ntail=" + std::string(64, 'a') + "\n",
      head + "device=1\ninode=x\nlength=3\ntail=" + std::string(64, 'a') + "\n",
      head + "device=1\ninode=2\nlength=-3\ntail=" + std::string(64, 'a') + "\n",
      head + "device=1\ninode=2\nlength=3\ntail=" + std::string(63, 'a') + "\n",
      head + "device=1\ninode=2\nlength=3\ntail=" + std::string(64, 'A') + "\n",
      head + "device=1\ninode=2\nlength=3\ntail=" + std::string(64, 'a') + "\ninode=2\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(parse_control(bytes).has_value());
  }
  EXPECT_TRUE(parse_control(head).has_value());  // the cases above fail for their fault alone
  EXPECT_TRUE(
      parse_control(head + "device=1\ninode=2\nlength=3\ntail=" + std::string(64, 'a') + "\n")
          .has_value());
}

}  // namespace
}  // namespace dorvane
