/*
 * Checks read_share_facts, which cuts name, size, download and md5 out of the resolver's reply by
 * literal markers rather than by parsing JSON, and keeps the whole reply as resolver_reply. Three
 * tables cover which markers match, the byte cap on each field and the flag set when decoding the
 * name into code page 936 lost characters. Every comparison goes through expect_facts, so a
 * failure names the field that differs.
 */
#include "resolve/share_facts.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/resolve/expect_facts.h"

namespace dorvane {
namespace {

using testing::expect_facts;

Text repeat(const Text& piece, std::size_t times) {
  Text out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const Text kExampleReply =
    R"({"name": "a\u6587.txt", "size": "1024", "download": "D", "md5": "M", "x": "y"})";

struct ExtractCase {
  const char* title;
  Text reply;
  Text name, size, download, md5;
};

// Going by these cases, name, download and md5 count only when followed by `", `, so as the last
// pair before `}` they come out empty, while size is read there too; a bare number is not read;
// the first occurrence of a key wins; keys match case-sensitively and need exactly `": "`; the
// name is decoded while download keeps its escapes.
const std::vector<ExtractCase> kExtractCases = {
    {"example reply", kExampleReply, "a文.txt", "1024", "D", "M"},
    {"md5 as the last pair", R"({"name": "n", "size": "1", "download": "D", "md5": "M"})", "n", "1",
     "D", ""},
    {"name as the last pair", R"({"size": "1", "download": "D", "name": "n"})", "", "1", "D", ""},
    {"bare number size", R"({"name": "n", "size": 1024, "download": "D", "md5": "M", })", "n", "",
     "D", "M"},
    {"size as the last pair", R"({"name": "n", "download": "D", "md5": "M", "size": "1024"})", "n",
     "1024", "D", "M"},
    {"order does not matter, first pair wins",
     R"({"md5": "M1", "download": "D1", "name": "n1", "name": "n2", "md5": "M2", "size": "1"})",
     "n1", "1", "D1", "M1"},
    {"JSON escapes in the address are kept",
     R"({"download": "http:\/\/h\/f?a=1", "name": "a\/b", "size": "1"})", "a/b", "1",
     "http:\\/\\/h\\/f?a=1", ""},
    {"value cut at its closing marker", R"({"name": "x", y", "size": "1"2", "md5": "", })", "x",
     "1", "", ""},
    {"keys match case-sensitively", R"({"Name": "n", "SIZE": "1", "download" : "D", })", "", "", "",
     ""},
    {"no space after the colon", R"({"name":"n", "size":"1", "md5":"M", })", "", "", "", ""},
    {"empty reply", "", "", "", "", ""},
};

TEST(ReadShareFacts, CutsTheFourFieldsByTheirMarkers) {
  for (const ExtractCase& c : kExtractCases) {
    SCOPED_TRACE(c.title);
    expect_facts(read_share_facts(c.reply), {c.reply, c.name, c.size, c.download, c.md5});
  }
}

TEST(ReadShareFacts, CapsEveryFieldBetweenCharacters) {
  struct CapCase {
    const char* title;
    Text name, size, download, md5;  // as written in the reply
    Text want_name, want_size, want_download, want_md5;
  };
  const Text long_address = "http://h/" + repeat("p", 10000);
  // Caps are 1024 bytes for name, 64 for size and md5, 8192 for download. Name is capped after
  // decoding: 600 escapes give 600 two-byte characters, and 512 of them fill 1024 bytes. "a" plus
  // 511 characters makes 1023 bytes, and one more would need 1025, so it is left out; size keeps
  // "1" plus 31 characters, 63 bytes.
  const std::vector<CapCase> cases = {
      {"at the caps", repeat("n", 1024), repeat("1", 64), repeat("d", 8192), repeat("m", 64),
       repeat("n", 1024), repeat("1", 64), repeat("d", 8192), repeat("m", 64)},
      {"one byte over", repeat("n", 1025), repeat("1", 65), repeat("d", 8193), repeat("m", 65),
       repeat("n", 1024), repeat("1", 64), repeat("d", 8192), repeat("m", 64)},
      {"far over", repeat("n", 400 * 1024), repeat("1", 5000), long_address, repeat("m", 5000),
       repeat("n", 1024), repeat("1", 64), long_address.substr(0, 8192), repeat("m", 64)},
      // The name is capped after decoding: six escaped bytes make two.
      {"escaped name", repeat("\\u6587", 600), "1", "D", "M", repeat("文", 512), "1", "D", "M"},
      // A double-byte character across the cap is left out whole; 0x80 is one byte.
      {"character across the cap", "a" + repeat("文", 600), "1" + repeat("文", 40), "D", "M",
       "a" + repeat("文", 511), "1" + repeat("文", 31), "D", "M"},
      {"0x80 at the cap", repeat("\x80", 1030), "1", "D", "M", repeat("\x80", 1024), "1", "D", "M"},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Each value is followed by `", ` so all four fields end on the marker they are read by, the
    // last one included.
    const Text reply = "{\"name\": \"" + c.name + "\", \"size\": \"" + c.size +
                       "\", \"download\": \"" + c.download + "\", \"md5\": \"" + c.md5 + "\", }";
    expect_facts(read_share_facts(reply),
                 {reply, c.want_name, c.want_size, c.want_download, c.want_md5});
  }
}

// The name passes through code page 936: what the code page lacks is a "?" and
// is told as such; a "?" the resolver wrote is no loss.
TEST(ReadShareFacts, TellsWhenTheNameLostCharacters) {
  struct LossCase {
    const char* title;
    Text name;  // as written in the reply
    Text decoded;
    bool lost;
  };
  // A "?" the resolver wrote is no loss; U+00DF and a surrogate pair each become a single "?" and
  // set the flag, as does the byte 0xFF, which starts no character.
  const std::vector<LossCase> cases = {
      {"code page characters", "a\\u6587.txt", "a文.txt", false},
      {"a question mark of its own", "a?.txt", "a?.txt", false},
      {"the one-byte euro sign", "\x80.txt", "\x80.txt", false},
      {"a letter the code page lacks", "Stra\\u00dfe.bin", "Stra?e.bin", true},
      {"an emoji as a surrogate pair", "\\ud83d\\ude00.bin", "?.bin", true},
      {"a byte that starts no character", "a\377b.bin", "a?b.bin", true},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.title);
    const ShareFacts facts = read_share_facts("{\"name\": \"" + c.name + "\", \"size\": \"1\", }");
    EXPECT_EQ(facts.file_name, c.decoded);
    EXPECT_EQ(facts.name_lost_characters, c.lost);
  }
}

}  // namespace
}  // namespace dorvane
