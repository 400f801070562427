/*
 * Tests the settings layer: parsing settings text into optional values plus line-numbered
 * warnings, and the value checks for rates, proxies and connection counts. It also tests merging
 * the command line, environment, file and built-in defaults field by field, and rewriting the file
 * text around what the user wrote. Parsing works only on text; reading, saving and locating the
 * file go through the real file system and environment. Each rewrite test feeds its output to the
 * parser, so what is written must read back to the same values.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>

#include "core/settings_values.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace dorvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// An environment of our own, so the machine's own variables play no part.
EnvLookup lookup_in(const std::map<std::string, std::string>& env) {
  // The map is captured by value, so the returned c_str pointers live as long as the lambda. Names
  // not in the map give null, the same as unset variables.
  return [env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// Only keys before the first section are read: the resolver under [window] does not replace the
// file's value. "last-name:" shows a colon is accepted as the separator. The unknown future-key
// adds no warning.
TEST(SettingsParse, ReadsEveryKeyBeforeAnySection) {
  const ParsedSettings parsed = parse_settings(
      "# my settings\n"
      "resolver = resolver.example.net:8080\n"
      "directory = /home/u/\xE4\xB8\x8B\xE8\xBD\xBD/\xC3\x9F\n"  // UTF-8: 下载/ß
      "connections = 4\n"
      "limit-rate = 1.5M\n"
      "proxy = http://proxy.example:3128\n"
      "ca-certificate = /etc/ssl/company.pem\n"
      "user-agent = Mozilla/5.0 (X11; Linux x86_64)\n"
      "last-link = https://pan.example.com/s/1a2B?pwd=ab\n"
      "last-name: 演示.bin\n"
      "future-key = kept for later\n"
      "[window]\n"
      "resolver = 10.0.0.1:1\n");
  EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
  const SettingsLayer& v = parsed.values;
  EXPECT_EQ(v.resolver, "resolver.example.net:8080");
  EXPECT_EQ(v.directory, "/home/u/\xE4\xB8\x8B\xE8\xBD\xBD/\xC3\x9F");
  EXPECT_EQ(v.connections, 4);
  // 1.5M is 1.5 × 1048576 = 1572864 bytes.
  EXPECT_EQ(v.limit_rate, 1572864);
  EXPECT_EQ(v.proxy, "http://proxy.example:3128");
  EXPECT_EQ(v.ca_certificate, "/etc/ssl/company.pem");
  EXPECT_EQ(v.user_agent, "Mozilla/5.0 (X11; Linux x86_64)");
  EXPECT_EQ(v.last_link, "https://pan.example.com/s/1a2B?pwd=ab");
  EXPECT_EQ(v.last_name, "演示.bin");
  EXPECT_FALSE(v.ca_directory);
}

TEST(SettingsParse, BadValuesAreIgnoredWithAWarningNamingTheirLine) {
  const ParsedSettings parsed = parse_settings(
      "connections = 8\n"
      "connections = 99\n"      // out of range: the good 8 stays
      "limit-rate = fast\n"     // not a rate
      "resolver = http://x/\n"  // a URL, not host[:port]
      "proxy = ftp://p:21\n"    // a scheme libcurl will not proxy through
      "just some words\n"       // not a key line
      "user-agent =\n"          // empty: not set, no warning
      "last-link = " +
      std::string(300, 'a') + "\n");  // longer than a line may be
  EXPECT_EQ(parsed.values.connections, 8);
  EXPECT_FALSE(parsed.values.limit_rate);
  EXPECT_FALSE(parsed.values.resolver);
  EXPECT_FALSE(parsed.values.proxy);
  EXPECT_FALSE(parsed.values.user_agent);
  EXPECT_FALSE(parsed.values.last_link);  // never cut short
  ASSERT_EQ(parsed.warnings.size(), 6u);
  const char* expected_starts[] = {"line 2: connections", "line 3: limit-rate", "line 4: resolver",
                                   "line 5: proxy",       "line 6: not",        "line 8: longer"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(parsed.warnings[i].starts_with(expected_starts[i])) << parsed.warnings[i];
  }
}

TEST(SettingsValues, Rates) {
  // Suffixes multiply by powers of 1024 in either case, so 0.5k gives 512. A fraction with no
  // digits, an exponent, inner spaces, a sign or a product past the range of std::int64_t gives no
  // value.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"100", 100},
      {"20k", 20480},
      {"20K", 20480},
      {"2M", 2097152},
      {"0.5k", 512},
      {"1G", 1073741824},
      {"", std::nullopt},
      {"k", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"1.", std::nullopt},
      {"2 M", std::nullopt},
      {"99999999999G", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parse_rate(text), bytes) << text;
}

TEST(SettingsValues, ProxiesAndConnections) {
  for (const char* good : {"proxy:3128", "http://proxy.example:3128", "socks5h://[::1]:1080",
                           "http://user:pw@proxy:8080/", "HTTPS://p"}) {
    // An empty string means acceptable. The scheme is matched without case, and a bare host:port
    // passes.
    EXPECT_EQ(proxy_problem(good), "") << good;
  }
  for (const char* bad : {"", "ftp://p:21", "http://", "p:0", "p q:1", "http://p:80\n"}) {
    EXPECT_NE(proxy_problem(bad), "") << bad;
  }
  // 1 and 16 pass; 0, 33, empty, trailing letters and a sign fail.
  EXPECT_EQ(parse_connections("1"), 1);
  EXPECT_EQ(parse_connections("16"), 16);
  for (const char* bad : {"0", "33", "", "4x", "-3"}) EXPECT_FALSE(parse_connections(bad)) << bad;
}

// Each row: what the command line, the environment and the file say, and what wins.
TEST(SettingsLayering, CommandLineOverEnvironmentOverFileOverDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> option;
    std::map<std::string, std::string> env;
    std::optional<std::string> file;
    std::string expected;
  };
  // An environment value that fails the resolver check, or is empty, counts as absent, so the
  // file's value wins.
  const Case resolver_cases[] = {
      {"all four", "cli:1", {{"DORVANE_RESOLVER", "env:2"}}, "file:3", "cli:1"},
      {"no option", std::nullopt, {{"DORVANE_RESOLVER", "env:2"}}, "file:3", "env:2"},
      {"file only", std::nullopt, {}, "file:3", "file:3"},
      {"nothing", std::nullopt, {}, std::nullopt, builtin_settings().resolver},
      {"bad env is no env", std::nullopt, {{"DORVANE_RESOLVER", "http://x/"}}, "file:3", "file:3"},
      {"empty env is no env", std::nullopt, {{"DORVANE_RESOLVER", ""}}, "file:3", "file:3"},
  };
  for (const Case& c : resolver_cases) {
    SettingsLayer option, file;
    option.resolver = c.option;
    file.resolver = c.file;
    // Reads only through the lookup, so the real environment plays no part in these rows.
    const SettingsLayer env = environment_settings(lookup_in(c.env));
    // Layers are given from highest to lowest priority. The first layer that sets a field wins,
    // else the built-in value.
    EXPECT_EQ(layer_settings({&option, &env, &file}, builtin_settings()).resolver, c.expected)
        << c.name;
  }

  // CURL_CA_BUNDLE is preferred over SSL_CERT_FILE. SSL_CERT_DIR alone gives an empty certificate,
  // so the file's path is not used.
  const Case ca_cases[] = {
      {"option beats both variables",
       "/cli.pem",
       {{"SSL_CERT_FILE", "/ssl.pem"}, {"CURL_CA_BUNDLE", "/curl.pem"}},
       "/file.pem",
       "/cli.pem"},
      {"CURL_CA_BUNDLE before SSL_CERT_FILE",
       std::nullopt,
       {{"SSL_CERT_FILE", "/ssl.pem"}, {"CURL_CA_BUNDLE", "/curl.pem"}},
       "/file.pem",
       "/curl.pem"},
      {"SSL_CERT_FILE", std::nullopt, {{"SSL_CERT_FILE", "/ssl.pem"}}, "/file.pem", "/ssl.pem"},
      {"SSL_CERT_DIR alone hides the file's CA",
       std::nullopt,
       {{"SSL_CERT_DIR", "/certs"}},
       "/file.pem",
       ""},
      {"file", std::nullopt, {}, "/file.pem", "/file.pem"},
      {"system's", std::nullopt, {}, std::nullopt, ""},
  };
  for (const Case& c : ca_cases) {
    SettingsLayer option, file;
    option.ca_certificate = c.option;
    file.ca_certificate = c.file;
    const SettingsLayer env = environment_settings(lookup_in(c.env));
    const Settings s = layer_settings({&option, &env, &file}, builtin_settings());
    EXPECT_EQ(s.ca_certificate, c.expected) << c.name;
    // The folder comes only with the layer that gave the file.
    EXPECT_EQ(s.ca_directory, c.env.contains("SSL_CERT_DIR") && !c.option ? "/certs" : "")
        << c.name;
  }

  // The lower-case https_proxy and http_proxy and ALL_PROXY empty the result. Upper-case
  // HTTP_PROXY and no_proxy alone leave the file's proxy in place.
  const Case proxy_cases[] = {
      {"option",
       "http://cli:1",
       {{"https_proxy", "http://env:2"}},
       "http://file:3",
       "http://cli:1"},
      // The environment's proxy is read by libcurl per scheme: the value says "none of ours".
      {"https_proxy", std::nullopt, {{"https_proxy", "http://env:2"}}, "http://file:3", ""},
      {"http_proxy", std::nullopt, {{"http_proxy", "http://env:2"}}, "http://file:3", ""},
      {"ALL_PROXY", std::nullopt, {{"ALL_PROXY", "http://env:2"}}, "http://file:3", ""},
      {"HTTP_PROXY is not read",
       std::nullopt,
       {{"HTTP_PROXY", "http://env:2"}},
       "http://file:3",
       "http://file:3"},
      {"no_proxy alone", std::nullopt, {{"no_proxy", "*"}}, "http://file:3", "http://file:3"},
  };
  for (const Case& c : proxy_cases) {
    SettingsLayer option, file;
    option.proxy = c.option;
    file.proxy = c.file;
    const SettingsLayer env = environment_settings(lookup_in(c.env));
    EXPECT_EQ(layer_settings({&option, &env, &file}, builtin_settings()).proxy, c.expected)
        << c.name;
  }
}

TEST(SettingsLayering, EachFieldFromItsOwnFirstSource) {
  SettingsLayer option, file;
  option.connections = 2;
  file.connections = 8;
  file.limit_rate = 1024;
  file.directory = "/data";
  // connections comes from the option, rate and directory from the file, and user_agent from the
  // default. An empty layer list gives the defaults alone.
  const Settings s = layer_settings({&option, &file}, builtin_settings());
  EXPECT_EQ(s.connections, 2);
  EXPECT_EQ(s.limit_rate, 1024);
  EXPECT_EQ(s.directory, "/data");
  EXPECT_EQ(s.user_agent, "");
  EXPECT_EQ(layer_settings({}, builtin_settings()).connections, kDefaultConnections);
}

TEST(SettingsRewrite, KeepsCommentsUnknownKeysAndSections) {
  const std::string old_text =
      "; written by hand\n"
      "resolver = old.example:1\n"
      "mystery = 42\n"
      "resolver = repeated.example:2\n"
      "\n"
      "[elsewhere]\n"
      "connections = 3\n";
  Settings s = builtin_settings();
  s.resolver = "new.example:9";
  s.connections = 4;
  s.limit_rate = 512 * 1024;
  s.last_link = "https://pan.example.com/s/x";
  // The first resolver line is rewritten in place and its repeat is dropped. Keys with no line yet
  // follow the last key line before the blank line and the section, and the section's own
  // connections line is untouched. 512 × 1024 is written as "512k".
  EXPECT_EQ(rewrite_settings_text(old_text, s),
            "; written by hand\n"
            "resolver = new.example:9\n"
            "mystery = 42\n"
            "connections = 4\n"
            "limit-rate = 512k\n"
            "last-link = https://pan.example.com/s/x\n"
            "\n"
            "[elsewhere]\n"
            "connections = 3\n");
}

TEST(SettingsRewrite, WhatCannotBeReadBackIsNotWritten) {
  Settings s = builtin_settings();
  // kMaxSettingsLine characters plus the key cannot fit one line. Like the comment mark and the
  // newline below, such values would not parse back, so each is skipped and any old line is kept.
  s.last_link = std::string(kMaxSettingsLine, 'a');  // too long for one line
  s.user_agent = "agent ; with a comment mark";
  s.last_name = "two\nlines";
  EXPECT_EQ(rewrite_settings_text("last-link = short\n", s), "last-link = short\n");
  // An emptied value stays in the file as "not set".
  s = builtin_settings();
  // "proxy =" parses back as unset without a warning, as the empty user-agent line above shows.
  EXPECT_EQ(rewrite_settings_text("proxy = http://p:1\n", s), "proxy =\n");
}

TEST(SettingsRewrite, ARoundTripGivesTheSameSettings) {
  Settings s = builtin_settings();
  s.resolver = "r.example:8080";
  s.directory = "/home/u/Downloads/\xF0\x9F\x98\x80";  // UTF-8 emoji
  s.connections = 5;
  s.limit_rate = 1000;
  s.proxy = "socks5h://127.0.0.1:1080";
  s.ca_certificate = "/etc/ssl/ca.pem";
  s.user_agent = "Mozilla/5.0 (X11; Linux x86_64) Dorvane";
  s.last_link = "https://pan.example.com/s/1a2B3c?pwd=ab";
  s.last_name = "演示 ß.bin";
  // Written from empty text, then parsed and layered, every field must come back equal.
  const ParsedSettings parsed = parse_settings(rewrite_settings_text("", s));
  EXPECT_TRUE(parsed.warnings.empty());
  const Settings back = layer_settings({&parsed.values}, builtin_settings());
  EXPECT_EQ(back.resolver, s.resolver);
  EXPECT_EQ(back.directory, s.directory);
  EXPECT_EQ(back.connections, s.connections);
  EXPECT_EQ(back.limit_rate, s.limit_rate);
  EXPECT_EQ(back.proxy, s.proxy);
  EXPECT_EQ(back.ca_certificate, s.ca_certificate);
  EXPECT_EQ(back.user_agent, s.user_agent);
  EXPECT_EQ(back.last_link, s.last_link);
  EXPECT_EQ(back.last_name, s.last_name);
}

TEST(SettingsFile, PathFollowsXdgConfigHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    // An absolute XDG_CONFIG_HOME is used. A relative one falls back to HOME/.config.
    EXPECT_EQ(settings_file_path(), "/cfg/dorvane/dorvane.conf");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(settings_file_path(), "/home/someone/.config/dorvane/dorvane.conf");
}

TEST(SettingsFile, SaveMakesThePrivateFileAndKeepsWhatItDoesNotKnow) {
  TempDir dir;
  const std::string path = dir.file("config/dorvane/dorvane.conf");
  Settings s = builtin_settings();
  s.last_name = "a.bin";
  std::string error;
  // The config/dorvane folders do not exist yet, so saving has to create them.
  ASSERT_TRUE(save_settings(s, path, &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::read_file(path), "last-name = a.bin\n");

  dir.write_file("config/dorvane/dorvane.conf", "# mine\nfuture = yes\nlast-name = a.bin\n");
  s.last_name = "b.bin";
  ASSERT_TRUE(save_settings(s, path, &error)) << error;
  EXPECT_EQ(testing::read_file(path), "# mine\nfuture = yes\nlast-name = b.bin\n");
  // A null warnings pointer is accepted by load_settings.
  EXPECT_EQ(load_settings({}, nullptr, path).last_name, "b.bin");
}

TEST(SettingsFile, SaveThroughALinkRewritesWhereItLeads) {
  TempDir dir;
  const std::string target = dir.write_file("dotfiles/dorvane.conf", "# kept\n");
  const std::string link = dir.file("config/dorvane.conf");
  dir.make_dir("config");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Settings s = builtin_settings();
  s.last_name = "c.bin";
  std::string error;
  // Saving through the link must change the target's text and leave the link itself a link.
  ASSERT_TRUE(save_settings(s, link, &error)) << error;
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
  EXPECT_EQ(testing::read_file(target), "# kept\nlast-name = c.bin\n");
}

TEST(SettingsFile, ReadRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  // A missing file is simply not found, with no warning.
  EXPECT_FALSE(read_settings_file(dir.file("missing")).found);
  EXPECT_TRUE(read_settings_file(dir.file("missing")).parsed.warnings.empty());

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // a blocking open would hang here
  const std::string big = dir.write_file("big", std::string(kMaxSettingsBytes + 1, '#'));
  // A FIFO, an oversized file and a directory are each refused with one warning that starts with
  // the path.
  for (const std::string& path : {fifo, big, dir.path()}) {
    const SettingsFile file = read_settings_file(path);
    EXPECT_FALSE(file.found) << path;
    ASSERT_EQ(file.parsed.warnings.size(), 1u) << path;
    EXPECT_TRUE(file.parsed.warnings[0].starts_with(path + ": ")) << file.parsed.warnings[0];
  }
  // Saving over what cannot be read would lose it: refused.
  std::string error;
  EXPECT_FALSE(save_settings(builtin_settings(), big, &error));
  // The refused save leaves the oversized file at its original size.
  EXPECT_EQ(testing::file_size(big), static_cast<std::int64_t>(kMaxSettingsBytes + 1));
}

TEST(SettingsFile, LoadLayersTheRealEnvironmentOverTheFile) {
  TempDir dir;
  const std::string path =
      dir.write_file("dorvane.conf", "resolver = file.example:1\nconnections = 3\n");
  ScopedEnv resolver("DORVANE_RESOLVER", "env.example:2");
  std::vector<std::string> warnings;
  SettingsLayer option;
  option.connections = 9;
  // The real environment is read here: its resolver beats the file, while the option's connections
  // beats the file's 3.
  const Settings s = load_settings(option, &warnings, path);
  EXPECT_EQ(s.resolver, "env.example:2");
  EXPECT_EQ(s.connections, 9);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace dorvane
