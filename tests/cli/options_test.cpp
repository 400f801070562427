// The command line of dorvane-get: what it takes, what it refuses, and its help.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dorvane {
namespace {

std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

struct Parsed {
  CommandLine line;
  std::string out;
  std::string err;
};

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

  const Parsed all = parse({"-q", "-v", "--resolve-only", "--resolver", "[::1]:8080", "-d",
                            utf8(u8"/srv/下载"), "-o", utf8(u8"文件.bin"), "link"});
  ASSERT_TRUE(all.line.options) << all.err;
  EXPECT_EQ(all.line.options->folder, "/srv/下载/");
  EXPECT_EQ(all.line.options->name, "文件.bin");
  EXPECT_EQ(all.line.options->resolver, "[::1]:8080");
  EXPECT_TRUE(all.line.options->quiet && all.line.options->resolve_only);
  EXPECT_TRUE(all.line.options->verbose);

  const Parsed twice = parse({"--resolver", "a:1", "-d", "x", "--resolver", "b:2", "-d", "y", "l"});
  ASSERT_TRUE(twice.line.options) << twice.err;
  EXPECT_EQ(twice.line.options->resolver, "b:2") << "the last one counts";
  EXPECT_EQ(twice.line.options->folder, "y/");

  const Parsed direct = parse({"--url", "http://127.0.0.1/a.bin", "-o", "a.bin"});
  ASSERT_TRUE(direct.line.options) << direct.err;
  EXPECT_EQ(direct.line.options->url, "http://127.0.0.1/a.bin");
  EXPECT_TRUE(direct.line.options->link.empty());
}

TEST(OptionsTest, RefusesWhatWouldNameAnotherFileOrResolver) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"link", "--url", "http://x/a", "-o", "a"},
      {"--url", "http://x/a"},
      {"--url", "http://x/a", "-o", "a", "--resolve-only"},
      {"-o", "sub/a.bin", "link"},
      {"-o", "..", "link"},
      {"-o", "a\\b", "link"},
      {"-d", utf8(u8"/home/Jöns"), "link"},  // no such letter in code page 936
      {"--resolver", "evil.example/x?", "link"},
      {"--resolver", "user@host", "link"},
      {"--resolver", "host:0", "link"},
      {"--resolver", "host:65536", "link"},
      {"--resolver", "host:80x", "link"},
      {"--resolver", "[::1", "link"},
      {"--resolver", "", "link"},
      {"--no-such-option", "link"},
      {"link", "another link"},
  };
  for (const auto& args : wrong) {
    const Parsed p = parse(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_FALSE(p.line.options) << shown;
    EXPECT_EQ(p.line.status, 2) << shown;
    EXPECT_NE(p.err.find("--help"), std::string::npos) << shown << p.err;
  }
}

// The settings options land in the command line's layer, given or not given.
TEST(OptionsTest, SettingsOptionsFormTheCommandLinesLayer) {
  const Parsed none = parse({"link"});
  ASSERT_TRUE(none.line.options) << none.err;
  const SettingsLayer& silent = none.line.options->given;
  EXPECT_FALSE(silent.resolver || silent.directory || silent.proxy || silent.ca_certificate ||
               silent.user_agent);
  EXPECT_TRUE(none.line.options->headers.empty());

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
  EXPECT_EQ(o.headers, (std::vector<std::string>{"X-A: 1", "x-b:", "X-A: 2"}));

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
    EXPECT_EQ(p.line.status, 2) << args[0] << " " << args[1];
  }
}

TEST(OptionsTest, TakesTheResolverAndTheFolderFromTheSettings) {
  Settings settings = builtin_settings();
  settings.resolver = "from.settings:8";
  settings.directory = "/data/pan";
  GetOptions plain = *parse({"link"}).line.options;
  EXPECT_TRUE(take_settings(plain, settings).empty());
  EXPECT_EQ(plain.resolver, "from.settings:8");
  EXPECT_EQ(plain.folder, "/data/pan/");

  // -d wins; the layered settings already hold --resolver's value.
  GetOptions given = *parse({"-d", "here", "link"}).line.options;
  take_settings(given, settings);
  EXPECT_EQ(given.folder, "here/");

  // A folder the program's texts cannot hold is said and left aside.
  settings.directory = utf8(u8"/home/Jöns");
  GetOptions odd = *parse({"link"}).line.options;
  const std::vector<std::string> warnings = take_settings(odd, settings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("directory " + settings.directory + ": ")) << warnings[0];
  EXPECT_EQ(odd.folder, "./");
}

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

TEST(OptionsTest, HelpAndVersionEndAtOnceWithStatusZero) {
  const Parsed help = parse({"--help"});
  EXPECT_FALSE(help.line.options);
  EXPECT_EQ(help.line.status, 0);
  for (const char* part :
       {"--resolve-only", "--resolver HOST[:PORT]", "--url URL", "-o,--output", "-d,--directory",
        "-q,--quiet", "-v,--verbose", "--version", "Exit status:", "  3 ", "  7 ", "  130 "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  const Parsed version = parse({"--version"});
  EXPECT_EQ(version.line.status, 0);
  EXPECT_EQ(version.out, "dorvane-get 1.0\n");
}

}  // namespace
}  // namespace dorvane
