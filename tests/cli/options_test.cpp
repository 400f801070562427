// The command line of dorvane-get: what it takes, what it refuses, and its help.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/native_text.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::esc;
using testing::utf8;

// Keeps the parse result together with everything the parser wrote to its output and error
// streams, so tests can check the help text and error messages.
struct Parsed {
  CommandLine line;
  std::string out;
  std::string err;
};

// Puts the program name in front as argv[0], as a real process gets it; argv points into args,
// which outlives the call because both live in this function.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "dorvane-get");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  return {std::move(line), out.str(), err.str()};
}

TEST(OptionsTest, TakesALinkOrAnAddressWithItsOptions) {
  const Parsed plain = parse({"https://pan.example.com/s/1ab"});
  ASSERT_TRUE(plain.line.options) << plain.err;
  const GetOptions& o = *plain.line.options;
  EXPECT_EQ(o.link, "https://pan.example.com/s/1ab");
  EXPECT_EQ(o.folder, "./");
  EXPECT_EQ(o.resolver, "127.0.0.1:47809");
  EXPECT_TRUE(o.name.empty() && o.url.empty() && !o.quiet && !o.resolve_only && !o.verbose);

  // Options may come in any order before the link, and the folder gains a trailing slash.
  const Parsed all = parse({"-q", "-v", "--resolve-only", "--resolver", "[::1]:8080", "-d",
                            utf8(u8"/srv/下载"), "-o", utf8(u8"文件.bin"), "link"});
  ASSERT_TRUE(all.line.options) << all.err;
  EXPECT_EQ(all.line.options->folder, "/srv/下载/");
  EXPECT_EQ(all.line.options->name, "文件.bin");
  EXPECT_EQ(all.line.options->resolver, "[::1]:8080");
  EXPECT_TRUE(all.line.options->quiet && all.line.options->resolve_only);
  EXPECT_TRUE(all.line.options->verbose);

  // A folder and name beyond code page 936 are the user's own: kept whole, as
  // native escapes, and never refused.
  const Parsed native = parse({"-d", utf8(u8"Straße/naïve-😀"), "-o", utf8(u8"ß-😀.bin"), "link"});
  ASSERT_TRUE(native.line.options) << native.err;
  // Each character outside code page 936 becomes esc of its six-digit hex code point, while the
  // ASCII characters around it stay as they are.
  EXPECT_EQ(native.line.options->folder,
            "Stra" + esc("0000DF") + "e/na" + esc("0000EF") + "ve-" + esc("01F600") + "/");
  EXPECT_EQ(native.line.options->name, Text() + esc("0000DF") + "-" + esc("01F600") + ".bin");

  // Repeated options are not refused; for both --resolver and -d the last value is kept.
  const Parsed twice = parse({"--resolver", "a:1", "-d", "x", "--resolver", "b:2", "-d", "y", "l"});
  ASSERT_TRUE(twice.line.options) << twice.err;
  EXPECT_EQ(twice.line.options->resolver, "b:2") << "the last one counts";
  EXPECT_EQ(twice.line.options->folder, "y/");

  // --url together with -o stands in for a link, leaving link empty; the refused cases show --url
  // without -o is not accepted.
  const Parsed direct = parse({"--url", "http://127.0.0.1/a.bin", "-o", "a.bin"});
  ASSERT_TRUE(direct.line.options) << direct.err;
  EXPECT_EQ(direct.line.options->url, "http://127.0.0.1/a.bin");
  EXPECT_TRUE(direct.line.options->link.empty());
}

// Each set must be refused with status 2 and an error that points to --help: a link with --url,
// --url without -o or with --resolve-only, -o naming a path, .. or a backslash, text that is not
// UTF-8 or holds a C1 control, a resolver with a path, user, port 0, port above 65535, a bad port,
// an open bracket or nothing at all, an unknown option, several arguments that are not all http or
// https, -o or --resolve-only with several jobs, and -j outside 1 to 16 or not a number.
TEST(OptionsTest, RefusesWhatWouldNameAnotherFileOrResolver) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"link", "--url", "http://x/a", "-o", "a"},
      {"--url", "http://x/a"},
      {"--url", "http://x/a", "-o", "a", "--resolve-only"},
      {"-o", "sub/a.bin", "link"},
      {"-o", "..", "link"},
      {"-o", "a\\b", "link"},
      {"-d", "/home/J\xF6ns", "link"},  // Latin-1, no UTF-8 name
      {"-o", "a\xC2\x85.bin", "link"},  // a C1 control character
      {"--resolver", "evil.example/x?", "link"},
      {"--resolver", "user@host", "link"},
      {"--resolver", "host:0", "link"},
      {"--resolver", "host:65536", "link"},
      {"--resolver", "host:80x", "link"},
      {"--resolver", "[::1", "link"},
      {"--resolver", "", "link"},
      {"--no-such-option", "link"},
      {"link", "another link"},  // several: each must be an http or https address
      {"-o", "a.bin", "http://x/1", "http://x/2"},
      {"-o", "a.bin", "-i", "list.txt"},
      {"--resolve-only", "http://x/1", "http://x/2"},
      {"--url", "http://x/a", "-o", "a", "-i", "list.txt"},
      {"-j", "0", "http://x/1", "http://x/2"},
      {"-j", "17", "http://x/1", "http://x/2"},
      {"-j", "two", "-i", "list.txt"},
  };
  for (const auto& args : wrong) {
    const Parsed p = parse(args);
    std::string shown;
    // Joins the arguments so a failing case names itself in the message.
    for (const auto& a : args) shown += a + " ";
    EXPECT_FALSE(p.line.options) << shown;
    EXPECT_EQ(p.line.status, 2) << shown;
    EXPECT_NE(p.err.find("--help"), std::string::npos) << shown << p.err;
  }
}

// Two or more links fill links and leave link empty; -j defaults to 3 when it is not given.
TEST(OptionsTest, TakesSeveralLinksAndAListWithTheirJobs) {
  const Parsed two = parse({"http://x/1", "https://pan.example.com/s/2"});
  ASSERT_TRUE(two.line.options) << two.err;
  EXPECT_TRUE(two.line.options->several());
  EXPECT_EQ(two.line.options->links,
            (std::vector<std::string>{"http://x/1", "https://pan.example.com/s/2"}));
  EXPECT_TRUE(two.line.options->link.empty()) << "no single link";
  EXPECT_EQ(two.line.options->jobs, 3);

  // "-" is kept as the input file name, and the list is not read while parsing.
  const Parsed list = parse({"-j", "16", "-i", "-", "-d", "out"});
  ASSERT_TRUE(list.line.options) << list.err;
  EXPECT_TRUE(list.line.options->several()) << "a list is several, whatever it holds";
  EXPECT_EQ(list.line.options->input_file, "-");
  EXPECT_EQ(list.line.options->jobs, 16);
  EXPECT_TRUE(list.line.options->links.empty());

  // One link with -j still fills link rather than links.
  const Parsed one = parse({"-j", "2", "http://x/1"});
  ASSERT_TRUE(one.line.options) << one.err;
  EXPECT_FALSE(one.line.options->several()) << "one link runs as always";
  EXPECT_EQ(one.line.options->link, "http://x/1");
}

// The settings options land in the command line's layer, given or not given.
TEST(OptionsTest, SettingsOptionsFormTheCommandLinesLayer) {
  // With no settings options, every field of given stays empty and no headers are kept.
  const Parsed none = parse({"link"});
  ASSERT_TRUE(none.line.options) << none.err;
  const SettingsLayer& silent = none.line.options->given;
  EXPECT_FALSE(silent.resolver || silent.directory || silent.proxy || silent.ca_certificate ||
               silent.user_agent);
  EXPECT_TRUE(none.line.options->headers.empty());

  // --ca-certificate is checked while parsing, and the refused cases below show that a missing
  // file or a folder is turned down.
  const std::string ca = DORVANE_SOURCE_DIR "/LICENSE";  // any readable file will do
  const Parsed all = parse({"--resolver", "r:1", "-d", "/srv", "--proxy", "socks5h://p:1080",
                            "--ca-certificate", ca, "-U", "Agent (X11; Linux)", "-H", "X-A: 1",
                            "--header", "x-b:", "-H", "X-A: 2", "link"});
  ASSERT_TRUE(all.line.options) << all.err;
  const GetOptions& o = *all.line.options;
  EXPECT_EQ(o.given.resolver, "r:1");
  EXPECT_EQ(o.given.directory, "/srv");
  EXPECT_EQ(o.given.proxy, "socks5h://p:1080");
  EXPECT_EQ(o.given.ca_certificate, ca);
  EXPECT_EQ(o.given.user_agent, "Agent (X11; Linux)");
  // -H and --header add to one list in the order given, keeping duplicates and allowing an empty
  // value.
  EXPECT_EQ(o.headers, (std::vector<std::string>{"X-A: 1", "x-b:", "X-A: 2"}));

  // Refused: a missing or folder CA file, an ftp proxy, a proxy port out of range, a CR in the
  // user agent, a header with no colon, an empty or spaced name, a range header, or a line break
  // inside one header.
  const std::vector<std::vector<std::string>> wrong = {
      {"--ca-certificate", DORVANE_SOURCE_DIR "/no-such.pem", "link"},
      {"--ca-certificate", DORVANE_SOURCE_DIR, "link"},  // a folder
      {"--proxy", "ftp://p:21", "link"},
      {"--proxy", "p:99999", "link"},
      {"-U", "a\rb", "link"},
      {"-H", "X-A 1", "link"},
      {"-H", ": 1", "link"},
      {"-H", "X A: 1", "link"},
      {"-H", "range: bytes=0-", "link"},
      {"-H", "X-A: 1\r\nX-B: 2", "link"},
  };
  for (const auto& args : wrong) {
    const Parsed p = parse(args);
    // Only the status is checked here; the first two arguments name the case.
    EXPECT_EQ(p.line.status, 2) << args[0] << " " << args[1];
  }
}

TEST(OptionsTest, TakesTheResolverAndTheFolderFromTheSettings) {
  // take_settings fills the resolver and folder from the settings only where the command line left
  // them unset, and returns its warnings, none when every value is usable.
  Settings settings = builtin_settings();
  settings.resolver = "from.settings:8";
  settings.directory = "/data/pan";
  GetOptions plain = *parse({"link"}).line.options;
  EXPECT_TRUE(take_settings(plain, settings).empty());
  EXPECT_EQ(plain.resolver, "from.settings:8");
  EXPECT_EQ(plain.folder, "/data/pan/");

  // -d wins; the layered settings already hold --resolver's value.
  GetOptions given = *parse({"-d", "here", "link"}).line.options;
  // -d here wins over the settings directory, and the folder still gains its separator.
  take_settings(given, settings);
  EXPECT_EQ(given.folder, "here/");

  // A folder beyond code page 936 is the user's own and is kept whole.
  settings.directory = utf8(u8"/home/Jöns");
  GetOptions jons = *parse({"link"}).line.options;
  EXPECT_TRUE(take_settings(jons, settings).empty());
  EXPECT_EQ(jons.folder, "/home/J" + esc("0000F6") + "ns/");

  // One that is no UTF-8 name is said and left aside.
  settings.directory = "/home/J\xF6ns";
  // The Latin-1 byte makes the value invalid UTF-8: one warning beginning "directory <value>: " is
  // returned and the folder stays "./".
  GetOptions odd = *parse({"link"}).line.options;
  const std::vector<std::string> warnings = take_settings(odd, settings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("directory " + settings.directory + ": ")) << warnings[0];
  EXPECT_EQ(odd.folder, "./");
}

// An empty folder gives "./"; a folder that starts with a drive letter and colon gets a backslash,
// and any other gets a slash; a trailing separator of the same kind is not doubled, but "d:/x"
// still gets a backslash because its drive prefix decides.
TEST(OptionsTest, AFolderGetsTheSeparatorOfItsKind) {
  EXPECT_EQ(folder_with_separator(""), "./");
  EXPECT_EQ(folder_with_separator("/tmp/x"), "/tmp/x/");
  EXPECT_EQ(folder_with_separator("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(folder_with_separator("rel"), "rel/");
  EXPECT_EQ(folder_with_separator("D:"), "D:\\");
  EXPECT_EQ(folder_with_separator("D:\\tessory"), "D:\\tessory\\");
  EXPECT_EQ(folder_with_separator("d:/x"), "d:/x\\");
  EXPECT_EQ(folder_with_separator("D:\\tessory\\"), "D:\\tessory\\");
}

// Both end with no options and status 0; the help must name every option, the rule that the status
// comes from the first failed job, and the exit status lines for 3, 7 and 130.
TEST(OptionsTest, HelpAndVersionEndAtOnceWithStatusZero) {
  const Parsed help = parse({"--help"});
  EXPECT_FALSE(help.line.options);
  EXPECT_EQ(help.line.status, 0);
  for (const char* part :
       {"--resolve-only", "--resolver HOST[:PORT]", "--url URL", "-o,--output", "-d,--directory",
        "-q,--quiet", "-v,--verbose", "--version", "-i,--input-file FILE", "-j,--jobs N",
        "first failed job", "Exit status:", "  3 ", "  7 ", "  130 "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  const Parsed version = parse({"--version"});
  EXPECT_EQ(version.line.status, 0);
  // The version text must match exactly, newline included.
  EXPECT_EQ(version.out, "dorvane-get 1.0\n");
}

}  // namespace
}  // namespace dorvane
