// dorvane-get with the user's settings: the settings file, the environment and
// the options for certificates, proxies, agent and headers, against real nginx
// servers and a logging proxy, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/forward_proxy.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate_authority.h"

namespace dorvane {
namespace {

const std::string kPayload(100000, 'p');

// A resolver reply for the link "whole": payload.bin at `download_base`.
std::string resolver_location(const std::string& download_base) {
  // Builds an nginx location that answers /baidu/ only for the link "whole", with the payload's
  // name, size, MD5 and an address under `download_base`; any other link gets a reply with none of
  // those fields. A `download_base` holding $server_port is expanded by nginx to the port of the
  // server that answers, so the address points back at that same server.
  return "location = /baidu/ {\n"
         "  default_type application/json;\n"
         "  if ($arg_url = whole) { return 200 '{\"name\": \"payload.bin\", \"size\": \"" +
         std::to_string(kPayload.size()) + "\", \"download\": \"" + download_base +
         "/payload.bin\", \"md5\": \"" + testing::md5_hex(kPayload) +
         "\", \"ok\": \"1\"}'; }\n"
         "  return 200 '{\"status\": \"no such share\"}';\n"
         "}\n";
}

// Each test starts its own nginx servers over `site_`, so the fixture itself holds only the three
// folders and the run helper.
class DorvaneGetSettingsTest : public ::testing::Test {
 protected:
  // Written before any server starts, so every server built from `site_.path()` serves
  // payload.bin.
  DorvaneGetSettingsTest() { site_.write_file("payload.bin", kPayload); }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // dorvane-get with `args` in a fresh work folder, with only the given variables
  // set beside PATH and HOME; `settings` becomes ~/.config/dorvane/dorvane.conf.
  Run run(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& settings) {
    // The settings file is removed on every run and written only for non-empty `settings`, so one
    // case's settings never carry into the next.
    const std::string conf = home_.file(".config/dorvane/dorvane.conf");
    std::remove(conf.c_str());
    if (!settings.empty()) home_.write_file(".config/dorvane/dorvane.conf", settings);
    // Clearing the last download lets downloaded() and the file_size check of -1 see only what
    // this run wrote.
    std::remove(work_.file("payload.bin").c_str());
    std::vector<std::string> argv = {DORVANE_GET};
    argv.insert(argv.end(), args.begin(), args.end());
    // A bare environment: the test runner's own proxy or CA variables never reach the child, only
    // those a case passes in `env`.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home_.path(),
                                            "XDG_DATA_HOME=" + home_.file("data")};
    environment.insert(environment.end(), env.begin(), env.end());
    testing::ChildProcess child(argv, {environment, work_.path()});
    const int status = child.wait();
    return {status, child.out(), child.err()};
  }
  std::string downloaded() const { return testing::read_file(work_.file("payload.bin")); }

  testing::TempDir home_;
  testing::TempDir work_;
  testing::TempDir site_;
};

// The resolver's address is http, but it sends the request on to https, where
// the reply names an https download: both need the test's CA.
TEST_F(DorvaneGetSettingsTest, ACertificateAuthorityOfTheUsersOwnServesResolverAndDownload) {
  // The CA signs the TLS server's certificate; the system's CAs do not know it, which the first
  // case relies on.
  testing::TestCertificateAuthority ca;
  ASSERT_TRUE(ca.ok()) << ca.error();
  testing::TempDir tls_dir;  // the TLS server's own port is known only once it runs
  testing::NginxServer tls(
      testing::NginxOptions(site_.path())
          .with_tls(ca.server_cert(), ca.server_key())
          .with_extra_config(resolver_location("https://127.0.0.1:$server_port")));
  ASSERT_TRUE(tls.ok()) << tls.error();
  // This server redirects /baidu/ to the TLS resolver; $is_args$args adds "?" and the query only
  // when there is one, so url=whole reaches it intact.
  testing::NginxServer plain(testing::NginxOptions(site_.path())
                                 .with_extra_config("location = /baidu/ { return 302 " +
                                                    tls.url("/baidu/") + "$is_args$args; }"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  const std::string resolver = "127.0.0.1:" + std::to_string(plain.port());
  // A CA file that does not exist: a case whose winning source names it fails to verify, which
  // shows which source took precedence.
  const std::string missing = home_.file("no-such-ca.pem");
  // A hashed folder of CAs, as SSL_CERT_DIR names one.
  const std::string ca_folder = home_.make_dir("certs");
  home_.write_file("certs/test-ca.pem", testing::read_file(ca.ca_cert()));
  const testing::CommandResult rehash = testing::run_command({"openssl", "rehash", ca_folder});
  ASSERT_EQ(rehash.exit_code, 0) << rehash.output;

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string settings;
    bool trusted;
  };
  // The cases show the order option over environment over settings file, and the last one shows
  // CURL_CA_BUNDLE chosen over SSL_CERT_FILE: its missing file wins, so verification fails.
  const Case cases[] = {
      {"the system's CAs do not know it", {}, {}, "", false},
      {"--ca-certificate", {"--ca-certificate", ca.ca_cert()}, {}, "", true},
      {"SSL_CERT_FILE", {}, {"SSL_CERT_FILE=" + ca.ca_cert()}, "", true},
      {"CURL_CA_BUNDLE", {}, {"CURL_CA_BUNDLE=" + ca.ca_cert()}, "", true},
      {"SSL_CERT_DIR", {}, {"SSL_CERT_DIR=" + ca_folder}, "", true},
      {"the settings file", {}, {}, "ca-certificate = " + ca.ca_cert() + "\n", true},
      {"the option over the environment",
       {"--ca-certificate", ca.ca_cert()},
       {"SSL_CERT_FILE=" + missing},
       "",
       true},
      {"the environment over the file",
       {},
       {"SSL_CERT_FILE=" + ca.ca_cert()},
       "ca-certificate = " + missing + "\n",
       true},
      {"CURL_CA_BUNDLE over SSL_CERT_FILE",
       {},
       {"CURL_CA_BUNDLE=" + missing, "SSL_CERT_FILE=" + ca.ca_cert()},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--resolver", resolver, "whole"});
    // The header log's length before the run: searching from that offset sees only this case's
    // requests.
    const std::size_t served = tls.headers_log().size();
    const Run r = run(args, c.env, c.settings);
    if (c.trusted) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(downloaded(), kPayload);
      EXPECT_NE(tls.headers_log().find("/payload.bin", served), std::string::npos)
          << "downloaded over TLS";
    } else {
      // The resolver itself is reached over https after the redirect, so an untrusted CA fails the
      // resolve (status 3) and no download starts.
      EXPECT_EQ(r.status, 3) << "the resolve fails\n" << r.err;
      EXPECT_EQ(testing::file_size(work_.file("payload.bin")), -1);
    }
  }
}

TEST_F(DorvaneGetSettingsTest, ResolverAndDownloadBothGoThroughTheUsersProxy) {
  testing::NginxServer nginx(
      testing::NginxOptions(site_.path())
          .with_extra_config(resolver_location("http://127.0.0.1:$server_port")));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  // The forward proxy records absolute-form targets, so the expected targets are this base address
  // plus the path.
  const std::string origin = nginx.url("");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string settings;
    bool proxied;
  };
  // Outlives the loop; only the settings-file case names it, where http_proxy must win, and the
  // final check proves nothing ever went to it.
  testing::ForwardProxy unused;  // named where a case must not use it
  // A fresh proxy per case keeps targets() to that case's requests; the cases are rebuilt inside
  // the loop because they embed its address. The bound 6 is the number of cases.
  for (int i = 0; i < 6; ++i) {
    testing::ForwardProxy proxy;
    const Case cases[] = {
        {"--proxy", {"--proxy", proxy.url()}, {}, "", true},
        {"http_proxy", {}, {"http_proxy=" + proxy.url()}, "", true},
        {"ALL_PROXY", {}, {"ALL_PROXY=" + proxy.url()}, "", true},
        {"the settings file", {}, {}, "proxy = " + proxy.url() + "\n", true},
        {"the environment over the file",
         {},
         {"http_proxy=" + proxy.url()},
         "proxy = " + unused.url() + "\n",
         true},
        {"no_proxy leaves the loopback out",
         {},
         {"http_proxy=" + proxy.url(), "no_proxy=127.0.0.1"},
         "",
         false},
    };
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--resolver", "127.0.0.1:" + std::to_string(nginx.port()), "whole"});
    const Run r = run(args, c.env, c.settings);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(downloaded(), kPayload);
    const std::vector<std::string> targets = proxy.targets();
    const auto passed = [&](const std::string& target) {
      return std::find(targets.begin(), targets.end(), target) != targets.end();
    };
    // The resolver's request and the download's requests must both go through the proxy, or, for
    // no_proxy, neither.
    EXPECT_EQ(passed(origin + "/baidu/?url=whole"), c.proxied) << "the resolver's request";
    EXPECT_EQ(passed(origin + "/payload.bin"), c.proxied) << "the download's requests";
    if (!c.proxied) {
      EXPECT_TRUE(targets.empty());
    }
  }
  EXPECT_TRUE(unused.targets().empty());
}

// -H goes with the download requests only; the agent with every request.
TEST_F(DorvaneGetSettingsTest, AgentAndHeadersReachTheServer) {
  testing::NginxServer nginx(
      testing::NginxOptions(site_.path())
          .with_extra_config(resolver_location("http://127.0.0.1:$server_port")));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string resolver = "127.0.0.1:" + std::to_string(nginx.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string settings;
    std::string resolver_agent;
    std::string download_agent;
    std::string note;
  };
  // The agent the program sends when only -H names one: the third case expects it on the
  // resolver's request, while the download carries the header's value.
  const std::string program_agent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
  const Case cases[] = {
      {"-U and -H",
       {"-U", "DorvaneTest/1.0", "-H", "X-Test-Note: hello"},
       "",
       "DorvaneTest/1.0",
       "DorvaneTest/1.0",
       "hello"},
      {"--user-agent and --header",
       {"--user-agent=Other (X11; Linux)", "--header", "x-test-note: a"},
       "",
       "Other (X11; Linux)",
       "Other (X11; Linux)",
       "a"},
      {"a header replaces the program's of that name, for the download only",
       {"-H", "user-agent: ViaHeader/4"},
       "",
       program_agent,
       "ViaHeader/4",
       "-"},
      {"the settings file's agent",
       {},
       "user-agent = FromFile/2\n",
       "FromFile/2",
       "FromFile/2",
       "-"},
      {"-U over the file",
       {"-U", "Option/3"},
       "user-agent = FromFile/2\n",
       "Option/3",
       "Option/3",
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--resolver", resolver, "whole"});
    // Only the log written after this offset belongs to this case.
    const std::size_t logged = nginx.headers_log().size();
    const Run r = run(args, {}, c.settings);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = nginx.headers_log().substr(logged);
    // Each header-log line is the path, then the quoted agent, then the quoted X-Test-Note, "-"
    // where absent; the resolver's request never carries -H headers.
    EXPECT_NE(log.find("/baidu/?url=whole \"" + c.resolver_agent + "\" \"-\"\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("/payload.bin \"" + c.download_agent + "\" \"" + c.note + "\"\n"),
              std::string::npos)
        << log;
    // Every download request carries it, none the program's own.
    EXPECT_EQ(log.find("/payload.bin \"Mozilla/4.0 (compatible; MSIE 5.00"), std::string::npos)
        << log;
  }
}

TEST_F(DorvaneGetSettingsTest, TheSettingsFileNamesTheResolverAndItsBadValuesAreOnlyWarnedOf) {
  testing::NginxServer nginx(
      testing::NginxOptions(site_.path())
          .with_extra_config(resolver_location("http://127.0.0.1:$server_port")));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string resolver = "127.0.0.1:" + std::to_string(nginx.port());
  const Run r = run({"whole"}, {},
                    "# mine\nconnections = 99\nresolver = " + resolver +
                        "\ndirectory = " + work_.file("sub") + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(work_.file("sub/payload.bin")), kPayload);
  const std::string warning =
      "dorvane-get: warning: " + home_.file(".config/dorvane/dorvane.conf") +
      ": line 2: connections = 99: ";
  // The warning must be the first thing on standard error, yet the run still exits 0.
  EXPECT_TRUE(r.err.starts_with(warning)) << r.err;

  // DORVANE_RESOLVER over the file; --resolver over both.
  const std::string nowhere = "resolver = 127.0.0.1:9\n";
  EXPECT_EQ(run({"--resolve-only", "whole"}, {"DORVANE_RESOLVER=" + resolver}, nowhere).status, 0);
  EXPECT_EQ(run({"--resolver", resolver, "--resolve-only", "whole"},
                {"DORVANE_RESOLVER=127.0.0.1:9"}, nowhere)
                .status,
            0);
  EXPECT_EQ(run({"--resolve-only", "whole"}, {}, nowhere).status, 3);
}

TEST_F(DorvaneGetSettingsTest, BadOptionValuesAreACommandLineError) {
  // Each case ends with a link, so the only fault is the option's value; every one must exit 2.
  const std::vector<std::vector<std::string>> cases = {
      {"--ca-certificate", home_.file("missing.pem"), "x"},
      {"--ca-certificate", home_.path(), "x"},
      {"--proxy", "ftp://p:21", "x"},
      {"-H", "no colon", "x"},
      {"-H", "Range: bytes=0-", "x"},
      {"-U", "two\nlines", "x"},
      {"--connections", "0", "x"},
      {"--connections", "33", "x"},
      {"--connections", "4x", "x"},
      {"--limit-rate", "fast", "x"},
      {"--limit-rate", "-5k", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Run r = run(args, {}, "");
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// A xorshift generator with a fixed nonzero seed gives the same bytes on every run; a zero state
// would stay zero and yield only zero bytes.
std::string bytes_of(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Distinct connections in nginx's access log (its first field).
int connections_seen(const std::string& access_log) {
  // Blank lines are skipped; a line with no space counts whole as its own key.
  std::set<std::string> seen;
  std::istringstream lines(access_log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) seen.insert(line.substr(0, line.find(' ')));
  }
  return static_cast<int>(seen.size());
}

// Behind a relay that sends 256 KB a second on each connection, more
// connections are faster: the count grows from one, and the trace says so. The
// settings file's count holds where the command line gives none.
TEST_F(DorvaneGetSettingsTest, ConnectionsGrowOnAServerThatThrottlesEachConnection) {
  // Three MiB at 256 KB a second per connection leaves time enough for the program to see that a
  // second connection raises throughput.
  const std::string big = bytes_of(3 * 1024 * 1024);
  site_.write_file("big.bin", big);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string settings;
    bool grows;
  } const cases[] = {
      {"--connections 16", {"--connections", "16"}, "connections = 1\n", true},
      {"the settings file's one connection", {}, "connections = 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, so its access log holds only that case's connections.
    testing::NginxServer nginx(testing::NginxOptions(site_.path()).with_connection_rate("256k"));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::vector<std::string> args = {"-v", "--url", nginx.url("/big.bin"), "-o", "big.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run r = run(args, {}, c.settings);
    // The trace of -v is long; only its start is printed on failure.
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(testing::md5_hex(testing::read_file(work_.file("big.bin"))), testing::md5_hex(big));
    // Removed so the next case downloads from the start rather than meeting a finished file of
    // that name.
    std::remove(work_.file("big.bin").c_str());
    const int seen = connections_seen(nginx.access_log());
    if (c.grows) {
      EXPECT_GT(seen, 1);
      EXPECT_NE(r.err.find("connections: 1 -> 2 (throughput grew)"), std::string::npos);
    } else {
      EXPECT_EQ(seen, 1);
      EXPECT_EQ(r.err.find("connections: 1 -> 2"), std::string::npos);
    }
  }
}

// --limit-rate holds the whole download to its rate: 600 KB at 200 KB a second
// take about three seconds (loosely: at least two), where nginx alone on
// loopback takes a small part of one.
TEST_F(DorvaneGetSettingsTest, TheRateLimitSlowsTheDownloadToItsRate) {
  // 600 KB at 200 KB a second is 3 s; the bound of 2 s leaves room for an early burst, and 30 s
  // catches a hang.
  const std::string bytes = bytes_of(600 * 1024);
  site_.write_file("slow.bin", bytes);
  testing::NginxServer nginx(testing::NginxOptions(site_.path()));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const auto begun = std::chrono::steady_clock::now();
  const Run r =
      run({"--url", nginx.url("/slow.bin"), "-o", "slow.bin", "--limit-rate", "200k"}, {}, "");
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::md5_hex(testing::read_file(work_.file("slow.bin"))), testing::md5_hex(bytes));
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace dorvane
