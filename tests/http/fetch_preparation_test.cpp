/*
 * Tests the pure helpers that prepare a fetch. They cover the verb and body choice per method,
 * header value and user agent extraction, proxy settings and request flags, header completion,
 * reply cookie extraction and status line parsing. For the transport they also cover request URL
 * forming, picking a proxy per scheme and building libcurl header lines. Several rows pin
 * surprising results as they stand, so a change to any helper shows up as a failing row. Each
 * table loop wraps its single expectation in SCOPED_TRACE so a failure names its input.
 */
#include "http/fetch_preparation.h"

#include <gtest/gtest.h>

#include "http/curl_exchange.h"
#include "http/wininet_constants.h"

namespace dorvane {
namespace {

using wininet::kFlagIgnoreRedirectToHttps;
using wininet::kFlagNeedFile;
using wininet::kFlagNoAutoRedirect;
using wininet::kFlagNoCookies;
using wininet::kFlagReload;
using wininet::kFlagSecure;

// Only method 1 yields POST, and every other number yields GET; method 2 still sends a body, so
// verb and body choice are independent.
TEST(FetchPreparation, VerbAgentAndHeaderValue) {
  EXPECT_EQ(request_verb(0), "GET");
  EXPECT_EQ(request_verb(1), "POST");
  EXPECT_EQ(request_verb(2), "GET");
  EXPECT_FALSE(method_sends_body(0));
  EXPECT_TRUE(method_sends_body(2));

  // header_value keeps everything after the first colon and trims both ends, so "Name:  a: b "
  // gives "a: b"; a line with no colon gives empty text.
  EXPECT_EQ(header_value("Name:  a: b "), "a: b");
  EXPECT_EQ(header_value("no colon"), "");

  struct Case {
    const char* headers;
    const char* agent;
  };
  // Header texts with no User-Agent line at all fall back to kDefaultAgent; the other rows pin
  // where the extracted value ends.
  const Case cases[] = {
      {"", kDefaultAgent},
      {"Accept: a", kDefaultAgent},
      {"User-Agent: X 1\r\nAccept: a", "X 1"},
      {"User-Agent: X", "X"},
      // Last line but not the only one: the value of the whole text's first line.
      {"Accept: a\r\nUser-Agent: X", "a\r\nUser-Agent: X"},
      // Found without case, extracted with it.
      {"user-agent: X\r\nAccept: a", "X\r\nAccept: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(choose_agent(c.headers), c.agent);
  }
}

TEST(FetchPreparation, ProxySettingsAndRequestFlags) {
  // With no proxy the access type is direct and both lists are left unset, not set to empty text.
  const ProxySettings direct = proxy_settings("http://h/", "");
  EXPECT_EQ(direct.access_type, wininet::kOpenTypeDirect);
  EXPECT_FALSE(direct.proxy_list);
  EXPECT_FALSE(direct.bypass_list);
  const ProxySettings plain = proxy_settings("http://h/", "p:3128");
  EXPECT_EQ(plain.access_type, wininet::kOpenTypeProxy);
  EXPECT_EQ(plain.proxy_list, "http=p:3128");
  EXPECT_EQ(plain.bypass_list, "");
  EXPECT_EQ(proxy_settings("HTTPS://h/", "p:3128").proxy_list, "p:3128");

  struct Case {
    const char* url;
    bool cookies_supplied;
    bool no_redirect;
    std::uint32_t flags;
  };
  // Reload and NeedFile are in every row; an https scheme in any case adds Secure, and anything
  // else, including a URL with no scheme, adds IgnoreRedirectToHttps instead. Supplied cookies add
  // NoCookies, and no_redirect adds NoAutoRedirect.
  const std::uint32_t always = kFlagReload | kFlagNeedFile;
  const Case cases[] = {
      {"http://h/", false, false, always | kFlagIgnoreRedirectToHttps},
      {"https://h/", false, false, always | kFlagSecure},
      {"Https://h/", true, true, always | kFlagSecure | kFlagNoCookies | kFlagNoAutoRedirect},
      {"h/", true, false, always | kFlagNoCookies | kFlagIgnoreRedirectToHttps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(request_flags(c.url, c.cookies_supplied, c.no_redirect), c.flags);
  }
  // Pins the combined value for a plain http call; the sequence test's request line expects the
  // same 80004010.
  EXPECT_EQ(request_flags("http://h/", false, false), 0x80004010u);
}

TEST(FetchPreparation, CompletesHeaders) {
  const char* defaults =
      "\r\nReferer: http://h/p?q\r\nAccept-Language: zh-cn"
      "\r\nContent-Type: application/x-www-form-urlencoded";
  struct Case {
    const char* headers;
    const char* cookies;
    std::string completed;
  };
  // Missing default lines are appended after a CRLF in a fixed order: Accept, Referer,
  // Accept-Language, Content-Type. A Cookie line follows whenever the cookie text is non-empty.
  // With empty headers the result starts at "Accept" with no leading separator.
  const Case cases[] = {
      {"", "", std::string("Accept: */*") + defaults},
      {"", "a=1; b=2", std::string("Accept: */*") + defaults + "\r\nCookie: a=1; b=2"},
      // The tests are case-sensitive: a lower-case accept line gets a second one.
      {"accept: text/html", "", std::string("accept: text/html\r\nAccept: */*") + defaults},
      {"User-Agent: X", "", std::string("User-Agent: X\r\nAccept: */*") + defaults},
      // Nothing is added twice, except a Cookie line.
      {"Accept: a\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: t\r\nCookie: c=0", "a=1",
       "Accept: a\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: t\r\nCookie: c=0"
       "\r\nCookie: a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(complete_headers(c.headers, "http://h/p?q", c.cookies), c.completed);
  }
}

TEST(FetchPreparation, ExtractsReplyCookies) {
  struct Case {
    const char* block;
    const char* cookies;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", ""},
      {"HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nServer: x\r\nSet-Cookie: b=2\r\n",
       "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nSET-COOKIE:  c=3 ; HttpOnly\r\n", "c=3"},
      // A line that merely contains the word counts, with or without a ";".
      {"HTTP/1.1 200 OK\r\nX-Set-Cookie-Policy: strict; x\r\nSet-Cookie: a=1\r\n", "; a=1"},
      {"HTTP/1.1 200 OK\r\nX-Set-Cookie-Note: keep\r\n", "X-Set-Cookie-Note: keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // normalise_set_cookie runs first, so the lower-case and upper-case Set-Cookie rows are only
    // found because their names were rewritten to one spelling.
    EXPECT_EQ(extract_reply_cookies(normalise_set_cookie(c.block)), c.cookies);
  }
  // Any casing of the name becomes "Set-Cookie", and the "2" suffix of set-cookie2 is kept after
  // the rewritten part.
  EXPECT_EQ(normalise_set_cookie("sEt-CoOkIe: a\r\nset-cookie2: b"),
            "Set-Cookie: a\r\nSet-Cookie2: b");
}

TEST(FetchPreparation, ReadsTheReplyStatus) {
  struct Case {
    std::string_view block;
    int code;
    Text reason;
  };
  // A code counts only as exactly three digits after the version. Two digits, four digits, a
  // non-digit, a missing code or a non-HTTP line all give code 0 with an empty reason. A missing
  // reason or a lone trailing space gives an empty reason, and a missing final CRLF still parses.
  const Case cases[] = {
      {"HTTP/1.1 500 Internal Server Error\r\nServer: x\r\n", 500, "Internal Server Error"},
      {"HTTP/1.1 404 Not Found\r\n", 404, "Not Found"},
      {"HTTP/2 503\r\n", 503, ""},
      {"HTTP/1.1 200 \r\n", 200, ""},
      {"HTTP/1.0 302 Found", 302, "Found"},
      {"HTTP/1.1 20 OK\r\n", 0, ""},
      {"HTTP/1.1 2000 OK\r\n", 0, ""},
      {"HTTP/1.1 2x0 OK\r\n", 0, ""},
      {"HTTP/1.1\r\n", 0, ""},
      {"SSH-2.0-OpenSSH\r\n", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    const ReplyStatus status = reply_status(c.block);
    EXPECT_EQ(status.code, c.code) << c.block;
    EXPECT_EQ(status.reason, c.reason) << c.block;
  }
}

TEST(WininetTransport, FormsRequestTargets) {
  struct Case {
    bool secure;
    const char* host;
    std::int32_t port;
    const char* path;
    const char* url;
  };
  // Port 0 is left out of the URL while 80 is written out ("h:80"). An IPv6 host gets brackets,
  // and a path without a leading slash gets one.
  const Case cases[] = {
      {false, "127.0.0.1", 8080, "/a/b?c=1&d=%41", "http://127.0.0.1:8080/a/b?c=1&d=%41"},
      {true, "h.example", 0, "/", "https://h.example/"},
      {false, "::1", 81, "x", "http://[::1]:81/x"},
      // Blanks, quotes, controls, code page 936 bytes and "#" are encoded; the link
      // after "#" stays in the target.
      {false, "h", 80, "/r/?url=a b\"<>\\^`{|}\x01\x7f#x/\xD6\xD0?y",
       "http://h:80/r/?url=a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%01%7F%23x/%D6%D0?y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(request_url(c.secure, c.host, c.port, c.path), c.url);
  }
}

TEST(WininetTransport, ChoosesProxiesAndHeaderLines) {
  // Entries tagged "scheme=" are picked by scheme without case ("HTTPS=" matches "https") and
  // split on spaces or semicolons. A bare entry serves any scheme, and a list with only other
  // schemes' entries gives empty text.
  EXPECT_EQ(proxy_for_scheme("http=p:1", "http"), "p:1");
  EXPECT_EQ(proxy_for_scheme("http=p:1", "https"), "");
  EXPECT_EQ(proxy_for_scheme("p:1", "https"), "p:1");
  EXPECT_EQ(proxy_for_scheme("a:1 HTTPS=b:2;http=c:3", "https"), "b:2");
  EXPECT_EQ(proxy_for_scheme("", "http"), "");

  using Lines = std::vector<std::string>;
  // Lines are split on CRLF, and a User-Agent line with the chosen agent is added when absent.
  // Blank "Accept:", "Content-Type:" and "Expect:" lines, which make libcurl drop its own
  // versions, are added only where the caller gave no such line.
  EXPECT_EQ(
      curl_header_lines("Accept: */*\r\nReferer: r", "Agent 1"),
      (Lines{"Accept: */*", "Referer: r", "User-Agent: Agent 1", "Content-Type:", "Expect:"}));
  // One User-Agent line, where the caller put it, carrying the chosen agent.
  EXPECT_EQ(curl_header_lines("User-Agent: X\r\nA: 1\r\nuser-agent: Y", "X"),
            (Lines{"User-Agent: X", "A: 1", "Accept:", "Content-Type:", "Expect:"}));
  // An agent cannot carry a second header line.
  EXPECT_EQ(curl_header_lines("Accept: a\r\nUser-Agent: X", "a\r\nUser-Agent: X"),
            (Lines{"Accept: a", "User-Agent: a", "Content-Type:", "Expect:"}));
  // An empty value is sent empty; lines without a name are no headers.
  EXPECT_EQ(curl_header_lines("Empty:\r\nnocolon\r\n: v\r\nContent-Type: t\r\nExpect: e\r\n"
                              "accept: x\nX: 1",
                              ""),
            (Lines{"Empty;", "Content-Type: t", "Expect: e", "accept: x", "X: 1"}));
}

}  // namespace
}  // namespace dorvane
