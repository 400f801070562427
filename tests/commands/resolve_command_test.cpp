/*
 * Drives resolve_share_link against scripted HTTP resolvers through a window whose controls are
 * plain texts. Each test checks the request the resolver received, the facts returned, the report
 * appended to the resolve box, and what went into the address and name boxes. The window fails the
 * test if the command touches the bar, the timer or a message box. Hostile resolvers check the
 * bounds on reply size and total time and the cleaning of links and names. The last tests map
 * every failure cause, including libcurl transport codes with their OS errors, to its own line of
 * text.
 */
#include "commands/resolve_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resolve/safe_file_name.h"
#include "tests/resolve/expect_facts.h"
#include "tests/support/script_server.h"

namespace dorvane {
namespace {

using namespace std::string_literals;
using testing::Connection;
using testing::expect_facts;
using testing::HttpRequest;
using testing::ScriptServer;

// The main window's controls as plain texts.
class TextWindow : public WindowOps {
 public:
  Text control_text(Control control) override { return texts[control]; }
  void set_control_text(Control control, const Text& text) override {
    texts[control] = text;
    // Every set is recorded with its control, so a test can require that the name box alone was
    // set and in which order.
    set_calls.emplace_back(control, text);
  }
  void append_control_text(Control control, const Text& text) override { texts[control] += text; }
  // A resolve must never move the bar, start a timer or open a box; any such call fails the test.
  void set_progress_position(Control, std::int32_t) override { ADD_FAILURE() << "progress set"; }
  void set_timer_period(Control, std::int32_t) override { ADD_FAILURE() << "timer set"; }
  std::int32_t message_box(const Text& text, std::int32_t, const std::optional<Text>&) override {
    ADD_FAILURE() << "the resolve command showed a message: " << text;
    return 0;
  }

  std::map<Control, Text> texts;
  std::vector<std::pair<Control, Text>> set_calls;
};

Text report(const Text& name, const Text& size, const Text& md5, const Text& url) {
  // Each labelled line is preceded and followed by CRLF, so two reports in a row give a blank line
  // between every pair of lines. The argument order is name, size, MD5, URL, while the lines come
  // out as name, size, MD5, address.
  return "\r\n文件名称：" + name + "\r\n\r\n文件尺寸：" + size + "\r\n\r\n文件 MD5：" + md5 +
         "\r\n\r\n文件地址：" + url + "\r\n";
}

const Text kExampleReply =
    R"({"name": "a\u6587.txt", "size": "1024", "download": "D", "md5": "M", "x": "y"})";

struct CommandCase {
  const char* title;
  Text link;
  int status;
  std::string body;
  std::string target;  // the request target the resolver must receive
  ShareFacts facts;    // resolver_reply is the body up to its first zero byte
  Text name_box;
  Text cause = {};  // the line after the four when no address came
};

const Text kNoAddress = "\r\n解析失败：解析服务器的回复中没有下载地址\r\n";

// The facts keep the raw name from the reply, while the name box gets a cleaned form. Separators,
// leading dots and ".." are replaced with underscores, as in "___.._x" and "_bash_profile". A
// numeric size is not taken, so it stays empty.
const std::vector<CommandCase> kCommandCases = {
    {"empty link",
     "",
     200,
     kExampleReply,
     "/baidu/?url=",
     {kExampleReply, "a文.txt", "1024", "D", "M"},
     "a文.txt"},
    {"blanks and non-ASCII in the link",
     "  https://pan.example/s/1Ab c?pwd=%2F&x=中#list",
     200,
     kExampleReply,
     "/baidu/?url=%20%20https://pan.example/s/1Ab%20c?pwd=%2F&x=%D6%D0%23list",
     {kExampleReply, "a文.txt", "1024", "D", "M"},
     "a文.txt"},
    {"reply without some fields",
     "l",
     200,
     R"({"name": "x.bin", "size": 5, "md5": "M"})",
     "/baidu/?url=l",
     {R"({"name": "x.bin", "size": 5, "md5": "M"})", "x.bin", "", "", ""},
     "x.bin",
     kNoAddress},
    {"HTML error page",
     "l",
     404,
     "<html><body><h1>404 Not Found</h1></body></html>",
     "/baidu/?url=l",
     {"<html><body><h1>404 Not Found</h1></body></html>", "", "", "", ""},
     "",
     "\r\n解析失败：解析服务器回复 404 Not Found\r\n"},
    {"reply cut at its first zero byte",
     "l",
     200,
     "{\"name\": \"z\", \"size\": \"1\", \"download\": \"D\", \0\"md5\": \"M\", }"s,
     "/baidu/?url=l",
     {R"({"name": "z", "size": "1", "download": "D", )", "z", "1", "D", ""},
     "z"},
    {"name climbing out of the folder",
     "l",
     200,
     R"({"name": "..\\..\\x", "size": "1", "download": "D", "md5": "M", })",
     "/baidu/?url=l",
     {R"({"name": "..\\..\\x", "size": "1", "download": "D", "md5": "M", })", "..\\..\\x", "1", "D",
      "M"},
     "___.._x"},
    {"a hidden name",
     "l",
     200,
     R"({"name": ".bash_profile", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": ".bash_profile", "size": "1", })", ".bash_profile", "1", "", ""},
     "_bash_profile",
     kNoAddress},
    {"a control file's name",
     "l",
     200,
     R"({"name": ".x.dorvane", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": ".x.dorvane", "size": "1", })", ".x.dorvane", "1", "", ""},
     "_x_dorvane",
     kNoAddress},
    {"name with a slash",
     "l",
     200,
     R"({"name": "a\/b", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "a\/b", "size": "1", })", "a/b", "1", "", ""},
     "a_b",
     kNoAddress},
    {"name with a drive",
     "l",
     200,
     R"({"name": "C:x", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "C:x", "size": "1", })", "C:x", "1", "", ""},
     "C_x",
     kNoAddress},
    {"name that is the parent folder",
     "l",
     200,
     R"({"name": "..", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "..", "size": "1", })", "..", "1", "", ""},
     "__",
     kNoAddress},
};

TEST(ResolveShareLink, AsksTheResolverAndReportsWhatItAnswers) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.title);
    ScriptServer server(
        ScriptServer::each_request([&c](Connection& connection, const HttpRequest&) {
          // Every reply is labelled as GBK, and the report must still show the name decoded from
          // its JSON escape.
          connection.send_response(c.status, c.status == 200 ? "OK" : "Not Found",
                                   {"Content-Type: text/html; charset=gbk"}, c.body);
        }));
    TextWindow window;
    window.texts[Control::编辑框_地址] = c.link;
    window.texts[Control::编辑框_解析] = "earlier\r\n";
    window.texts[Control::编辑框_名称] = "old name";

    const ResolveResult result = resolve_share_link(window, server.url("/baidu/?url="));

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.target);
    expect_facts(result.facts, c.facts);
    // A failure is reported exactly when the case expects a cause line after the four labelled
    // lines.
    EXPECT_EQ(result.outcome.failure == ResolveFailure::kNone, c.cause.empty());
    EXPECT_EQ(
        window.texts[Control::编辑框_解析],
        "earlier\r\n" +
            report(c.facts.file_name, c.facts.file_size, c.facts.file_md5, c.facts.download_url) +
            c.cause);
    // The name box is set exactly twice: cleared first, then given the cleaned name. No other
    // control is set; the resolve box is only appended to.
    const std::vector<std::pair<Control, Text>> name_sets = {{Control::编辑框_名称, ""},
                                                             {Control::编辑框_名称, c.name_box}};
    EXPECT_EQ(window.set_calls, name_sets);
  }
}

TEST(ResolveShareLink, WithoutAResolverShowsFourBareLabelsAndWhy) {
  std::string prefix;
  {
    // The server closes when this scope ends, leaving a URL whose port refuses connections.
    ScriptServer gone(ScriptServer::each_request([](Connection&, const HttpRequest&) {}));
    prefix = gone.url("/baidu/?url=");
  }
  TextWindow window;
  window.texts[Control::编辑框_地址] = "https://pan.example/s/1Ab";
  window.texts[Control::编辑框_名称] = "old name";

  const ResolveResult result = resolve_share_link(window, prefix);

  expect_facts(result.facts, {});
  EXPECT_EQ(result.outcome.failure, ResolveFailure::kRefused);
  // With no resolver there are still four labels, all bare, then the reason. The name box is
  // emptied.
  EXPECT_EQ(window.texts[Control::编辑框_解析],
            "\r\n文件名称：\r\n\r\n文件尺寸：\r\n\r\n文件 MD5：\r\n\r\n文件地址：\r\n"
            "\r\n解析失败：解析服务器拒绝连接\r\n");
  EXPECT_EQ(window.texts[Control::编辑框_名称], "");
}

TEST(ResolveShareLink, TwoResolvesInARowLeaveEightLabelledLines) {
  std::atomic<int> served{0};
  // Each request gets the next number, so the two resolves answer f1 and f2 and the report shows
  // which came first.
  ScriptServer server(ScriptServer::each_request([&served](Connection& c, const HttpRequest&) {
    const std::string n = std::to_string(++served);
    c.send_response(200, "OK", {},
                    "{\"name\": \"f" + n + "\", \"size\": \"" + n + "\", \"download\": \"D" + n +
                        "\", \"md5\": \"M" + n + "\", }");
  }));
  TextWindow window;
  window.texts[Control::编辑框_地址] = "l";

  resolve_share_link(window, server.url("/baidu/?url="));
  const ResolveResult second = resolve_share_link(window, server.url("/baidu/?url="));

  EXPECT_EQ(second.outcome.failure, ResolveFailure::kNone);
  expect_facts(second.facts,
               {"{\"name\": \"f2\", \"size\": \"2\", \"download\": \"D2\", \"md5\": \"M2\", }",
                "f2", "2", "D2", "M2"});
  // The second report follows the first directly, since the box started empty and neither resolve
  // failed.
  EXPECT_EQ(window.texts[Control::编辑框_解析],
            report("f1", "1", "M1", "D1") + report("f2", "2", "M2", "D2"));
  EXPECT_EQ(window.texts[Control::编辑框_名称], "f2");
}

// ---- hostile resolvers ----

using Serve = std::function<void(Connection&, const HttpRequest&)>;

Serve reply_with(std::string body) {
  return [body](Connection& c, const HttpRequest&) { c.send_response(200, "OK", {}, body); };
}

// Blocks of 64 KiB for as long as the client takes them (at most 64 MiB).
Serve endless(std::vector<std::string> headers) {
  // The head is sent first. Then up to 1024 blocks of 64 KiB, 64 MiB in all, are sent until a send
  // fails because the client has hung up.
  return [headers](Connection& c, const HttpRequest&) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (const std::string& line : headers) head += line + "\r\n";
    if (!c.send(head + "\r\n")) return;
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 1024 && c.send(block); ++i) {
    }
  };
}

// Two bytes every half second, as long as the client listens (at most 30 s).
Serve trickle(std::string body) {
  // At most 120 bytes of the body, 2 per half second, so the server gives up after 60 sends, about
  // 30 s.
  return [body](Connection& c, const HttpRequest&) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")) {
      return;
    }
    for (std::size_t at = 0; at < body.size() && at < 120; at += 2) {
      if (!c.send(body.substr(at, 2))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  };
}

Serve silent() {
  return [](Connection& c, const HttpRequest&) { c.stall(std::chrono::seconds(30)); };
}

Text reply_naming(const Text& name) {
  return "{\"name\": \"" + name + "\", \"size\": \"1\", \"download\": \"D\", \"md5\": \"M\", }";
}

Text repeat(const Text& piece, std::size_t times) {
  Text out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct HostileCase {
  const char* title;
  Text link;
  Serve serve;
  // Limits left unset in a case keep their defaults.
  ResolverLimits limits;
  std::string target;  // the request target the resolver receives
  Text report;         // what is appended to 编辑框_解析
  Text address_box;    // 编辑框_地址 afterwards
  Text name_box;       // 编辑框_名称 afterwards
  bool answered;       // whether the resolver gave an address
};

// Only the total time is set; any other limit keeps its default.
const ResolverLimits kOneSecond{.total_seconds = 1};
// Four bare labels, then why.
const Text kTooLarge = report("", "", "", "") + "\r\n解析失败：服务器回复过大\r\n";
const Text kTooSlow = report("", "", "", "") + "\r\n解析失败：服务器 1 秒内没有答完\r\n";

std::vector<HostileCase> hostile_cases() {
  // Together still under the 256 KiB of a whole reply.
  const Text long_address = "http://h/" + repeat("p", 40 * 1024);
  return {
      // Size and time.
      {"reply beyond 256 KiB",
       "l",
       reply_with(reply_naming("big") + repeat(" ", 300 * 1024)),
       {},
       "/baidu/?url=l",
       kTooLarge,
       "l",
       "",
       false},
      {"endless reply",
       "l",
       endless({"Connection: close"}),
       {},
       "/baidu/?url=l",
       kTooLarge,
       "l",
       "",
       false},
      {"endless reply declaring 1 GB",
       "l",
       endless({"Content-Length: 1073741824"}),
       {},
       "/baidu/?url=l",
       kTooLarge,
       "l",
       "",
       false},
      {"reply just at 256 KiB",
       "l",
       reply_with(reply_naming("fits") + repeat(" ", 256 * 1024 - reply_naming("fits").size())),
       {},
       "/baidu/?url=l",
       report("fits", "1", "M", "D"),
       "l",
       "fits",
       true},
      {"trickled reply", "l", trickle(reply_naming("slow")), kOneSecond, "/baidu/?url=l", kTooSlow,
       "l", "", false},
      {"silent resolver", "l", silent(), kOneSecond, "/baidu/?url=l", kTooSlow, "l", "", false},
      // Long fields reach the window capped.
      {"long fields",
       "l",
       reply_with("{\"name\": \"" + repeat("n", 200 * 1024) + "\", \"size\": \"" +
                  repeat("9", 1000) + "\", \"download\": \"" + long_address + "\", \"md5\": \"" +
                  repeat("m", 1000) + "\", }"),
       {},
       "/baidu/?url=l",
       report(repeat("n", 1024), repeat("9", 64), repeat("m", 64), long_address.substr(0, 8192)),
       "l",
       repeat("n", 255),
       true},
      {"long name keeps its extension",
       "l",
       reply_with(reply_naming(repeat("\\u6587", 300) + ".txt")),
       {},
       "/baidu/?url=l",
       report(repeat("文", 300) + ".txt", "1", "M", "D"),
       "l",
       repeat("文", 83) + ".txt",
       true},
      // Names with each separator form; 0x80 is the one character "€" in code page 936.
      {"escaped euro then slash",
       "l",
       reply_with(reply_naming("d\\u20ac\\u002fx.bin")),
       {},
       "/baidu/?url=l",
       report("d\x80/x.bin", "1", "M", "D"),
       "l",
       "d\x80_x.bin",
       true},
      {"raw 0x80 then slash",
       "l",
       reply_with(reply_naming("d\x80/x.bin")),
       {},
       "/baidu/?url=l",
       report("d\x80/x.bin", "1", "M", "D"),
       "l",
       "d\x80_x.bin",
       true},
      {"escaped euro then line feed",
       "l",
       reply_with(reply_naming("a\\u20ac\\u000ab")),
       {},
       "/baidu/?url=l",
       report("a\x80\nb", "1", "M", "D"),
       "l",
       "a\x80_b",
       true},
      {"escaped backslash",
       "l",
       reply_with(reply_naming("a\\u005cb")),
       {},
       "/baidu/?url=l",
       report("a\\b", "1", "M", "D"),
       "l",
       "a_b",
       true},
      {"escaped drive",
       "l",
       reply_with(reply_naming("C\\u003a\\u005cx")),
       {},
       "/baidu/?url=l",
       report("C:\\x", "1", "M", "D"),
       "l",
       "C__x",
       true},
      {"escaped parent folder",
       "l",
       reply_with(reply_naming("\\u002e\\u002e")),
       {},
       "/baidu/?url=l",
       report("..", "1", "M", "D"),
       "l",
       "__",
       true},
      {"ideographic blanks around",
       "l",
       reply_with(reply_naming("\\u3000x\\u3000")),
       {},
       "/baidu/?url=l",
       report("\xA1\xA1x\xA1\xA1", "1", "M", "D"),
       "l",
       "x",
       true},
      // Links with line breaks and other control bytes.
      {"link with CR LF and a header",
       "l\r\nX-Injected: 1",
       reply_with(reply_naming("f")),
       {},
       "/baidu/?url=lX-Injected:%201",
       report("f", "1", "M", "D"),
       "lX-Injected: 1",
       "f",
       true},
      {"link with LF, tab and DEL",
       "\na\tb\x7f"
       "c\n",
       reply_with(reply_naming("f")),
       {},
       "/baidu/?url=abc",
       report("f", "1", "M", "D"),
       "abc",
       "f",
       true},
      {"link with a double-byte character",
       "中\r\n",
       reply_with(reply_naming("f")),
       {},
       "/baidu/?url=%D6%D0",
       report("f", "1", "M", "D"),
       "中",
       "f",
       true},
  };
}

TEST(ResolveShareLink, HostileResolversAreBounded) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.title);
    ScriptServer server(ScriptServer::each_request(c.serve));
    TextWindow window;
    window.texts[Control::编辑框_地址] = c.link;
    window.texts[Control::编辑框_解析] = "earlier\r\n";
    window.texts[Control::编辑框_名称] = "old name";

    const ResolveResult result = resolve_share_link(window, server.url("/baidu/?url="), c.limits);

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
    // The raw request is printed on failure to show where an injected line would have landed.
    EXPECT_FALSE(requests[0].header("X-Injected").has_value()) << requests[0].raw;
    EXPECT_EQ(window.texts[Control::编辑框_解析], "earlier\r\n" + c.report);
    EXPECT_EQ(window.texts[Control::编辑框_地址], c.address_box);
    EXPECT_EQ(window.texts[Control::编辑框_名称], c.name_box);
    EXPECT_EQ(result.outcome.failure == ResolveFailure::kNone, c.answered);
  }
}

// ---- why a resolve gave no address ----

// A port of 127.0.0.1 that nobody listens on.
std::string closed_prefix() {
  ScriptServer gone(ScriptServer::each_request([](Connection&, const HttpRequest&) {}));
  return gone.url("/baidu/?url=");
}

// A reply head of `lines` lines of `line_bytes` bytes each.
Serve long_head(int lines, std::size_t line_bytes) {
  // With 200 lines of 1000 bytes the head is about 200 KB, past 64 KiB. A single line of 200 KiB
  // passes libcurl's own buffer.
  return [=](Connection& c, const HttpRequest&) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < lines; ++i) {
      head += "X-Filler-" + std::to_string(i) + ": " + std::string(line_bytes, 'x') + "\r\n";
    }
    const std::string body = reply_naming("f");
    c.send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
}

// One byte every `pause`, for `bytes` bytes: far slower than any bound.
Serve drip(std::chrono::milliseconds pause, std::size_t bytes) {
  return [=](Connection& c, const HttpRequest&) {
    // The blanks are added after the JSON and only `bytes` of the body are sent, so the reply
    // never completes.
    const std::string body = reply_naming("slow") + std::string(bytes, ' ');
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")) {
      return;
    }
    for (std::size_t at = 0; at < bytes && c.send(body.substr(at, 1)); ++at) {
      std::this_thread::sleep_for(pause);
    }
  };
}

TEST(ResolveShareLink, EachFailureEndsWithItsOwnLine) {
  struct Case {
    const char* title;
    std::optional<Serve> serve;  // none: nobody listens
    ResolverLimits limits;
    ResolveFailure failure;
    Text line;  // after the four labelled lines
    int status;
  };
  // The status is 0 when no reply head arrived (refused, silent, not HTTP) and the head's code
  // when one did. "Busy" plus a blank plus 75 r's is 80 characters: the control byte is shown as a
  // blank and the reason is cut there.
  const Case cases[] = {
      {"refused", std::nullopt, {}, ResolveFailure::kRefused, "解析失败：解析服务器拒绝连接", 0},
      {"error status",
       [](Connection& c, const HttpRequest&) {
         c.send_response(500, "Internal Server Error", {}, "<h1>oops</h1>");
       },
       {},
       ResolveFailure::kErrorStatus,
       "解析失败：解析服务器回复 500 Internal Server Error",
       500},
      {"error status with a hostile reason",
       [](Connection& c, const HttpRequest&) {
         c.send("HTTP/1.1 503 Busy\x01" + std::string(200, 'r') + "\r\nContent-Length: 0\r\n\r\n");
       },
       {},
       ResolveFailure::kErrorStatus,
       "解析失败：解析服务器回复 503 Busy " + std::string(75, 'r'),
       503},
      {"reply without fields",
       reply_with("{\"status\": \"no such share\"}"),
       {},
       ResolveFailure::kNoAddress,
       "解析失败：解析服务器的回复中没有下载地址",
       200},
      {"empty reply",
       reply_with(""),
       {},
       ResolveFailure::kNoAddress,
       "解析失败：解析服务器的回复中没有下载地址",
       200},
      {"silent",
       silent(),
       {.total_seconds = 1},
       ResolveFailure::kTooSlow,
       "解析失败：服务器 1 秒内没有答完",
       0},
      {"a byte every 2 s",
       drip(std::chrono::seconds(2), 10),
       {.total_seconds = 1},
       ResolveFailure::kTooSlow,
       "解析失败：服务器 1 秒内没有答完",
       200},
      {"a head line beyond libcurl's buffer",
       long_head(1, 200 * 1024),
       {},
       ResolveFailure::kTooLarge,
       "解析失败：服务器回复过大",
       200},
      {"a head beyond 64 KiB in short lines",
       long_head(200, 1000),
       {},
       ResolveFailure::kTooLarge,
       "解析失败：服务器回复过大",
       200},
      {"not HTTP",
       [](Connection& c, const HttpRequest&) {
         c.send("SSH-2.0-OpenSSH_9.2\r\n\r\n");
         c.close();
       },
       {},
       ResolveFailure::kBadReply,
       "解析失败：解析服务器的回复格式不正确",
       0},
      {"connection dropped",
       [](Connection& c, const HttpRequest&) {
         // The head promises 100 bytes but only 7 arrive before the drop, which counts as a
         // dropped connection even though the status was 200.
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"name\"");
         c.drop();
       },
       {},
       ResolveFailure::kDropped,
       "解析失败：与解析服务器的连接中断",
       200},
  };
  // One refusing prefix, made once, serves the only case without a server.
  const std::string refused_prefix = closed_prefix();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::optional<ScriptServer> server;
    if (c.serve) server.emplace(ScriptServer::each_request(*c.serve));
    TextWindow window;
    window.texts[Control::编辑框_地址] = "l";
    window.texts[Control::编辑框_名称] = "old name";

    const ResolveResult result =
        resolve_share_link(window, server ? server->url("/baidu/?url=") : refused_prefix, c.limits);

    EXPECT_EQ(result.outcome.failure, c.failure);
    EXPECT_EQ(result.outcome.status, c.status);
    EXPECT_TRUE(result.facts.download_url.empty());
    // The address line is always empty here, and the name box holds the cleaned form of whatever
    // name the reply carried.
    EXPECT_EQ(window.texts[Control::编辑框_解析],
              report(result.facts.file_name, result.facts.file_size, result.facts.file_md5, "") +
                  "\r\n" + c.line + "\r\n");
    EXPECT_EQ(window.texts[Control::编辑框_名称], safe_file_name(result.facts.file_name));
  }
}

// The one bound covers the whole exchange: a resolver that keeps sending a byte
// now and then does not stretch it.
TEST(ResolveShareLink, ATrickleDoesNotStretchTheBound) {
  // 200 bytes at one per 200 ms would last 40 s; the 2 s bound must cut it off well within the 10
  // s allowed below.
  ScriptServer server(ScriptServer::each_request(drip(std::chrono::milliseconds(200), 200)));
  TextWindow window;
  window.texts[Control::编辑框_地址] = "l";
  const auto start = std::chrono::steady_clock::now();
  const ResolveResult result =
      resolve_share_link(window, server.url("/baidu/?url="), {.total_seconds = 2});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.outcome.failure, ResolveFailure::kTooSlow);
  EXPECT_LT(took, std::chrono::seconds(10));  // the trickle alone lasts 40 s
}

TEST(ResolveFailureText, TheBoundIsAMinuteAndTheTextSaysSo) {
  // The default bound is 60 seconds, and the too-slow line quotes whatever bound it is given.
  EXPECT_EQ(ResolverLimits{}.total_seconds, 60);
  EXPECT_EQ(
      resolve_failure_text({.failure = ResolveFailure::kTooSlow}, ResolverLimits{}.total_seconds),
      "解析失败：服务器 60 秒内没有答完");
}

TEST(ResolveFailureText, EachCauseHasItsOwnLine) {
  using enum ResolveFailure;
  struct Case {
    ResolveOutcome outcome;
    Text text;
  };
  // Transport failures as libcurl reports them.
  const auto transport = [](int curl_code, int os_error) {
    return ResolveOutcome{
        .failure = resolve_failure_of(classify_transport_failure(curl_code, os_error)),
        .curl_code = curl_code,
        .os_error = os_error};
  };
  const Case cases[] = {
      {transport(7, ECONNREFUSED), "解析失败：解析服务器拒绝连接"},  // COULDNT_CONNECT
      {transport(6, 0), "解析失败：找不到解析服务器"},               // COULDNT_RESOLVE_HOST
      {transport(7, ENETUNREACH), "解析失败：解析服务器不可达"},
      {transport(7, EHOSTUNREACH), "解析失败：解析服务器不可达"},
      {transport(7, ETIMEDOUT), "解析失败：服务器 60 秒内没有答完"},
      {transport(28, 0), "解析失败：服务器 60 秒内没有答完"},           // OPERATION_TIMEDOUT
      {transport(56, ECONNRESET), "解析失败：与解析服务器的连接中断"},  // RECV_ERROR
      {transport(52, 0), "解析失败：与解析服务器的连接中断"},           // GOT_NOTHING
      {transport(23, 0), "解析失败：服务器回复过大"},                   // WRITE_ERROR
      {transport(27, 0), "解析失败：服务器回复过大"},                   // OUT_OF_MEMORY
      {transport(1, 0), "解析失败：解析服务器的回复格式不正确"},        // UNSUPPORTED_PROTOCOL
      {transport(8, 0), "解析失败：解析服务器的回复格式不正确"},        // WEIRD_SERVER_REPLY
      {transport(60, 0), "解析失败：无法向解析服务器发出请求"},         // PEER_FAILED_VERIFICATION
      {{.failure = kErrorStatus, .status = 404, .reason = "Not Found"},
       "解析失败：解析服务器回复 404 Not Found"},
      {{.failure = kErrorStatus, .status = 502}, "解析失败：解析服务器回复 502"},
      {{.failure = kNoAddress}, "解析失败：解析服务器的回复中没有下载地址"},
      {{.failure = kNone}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_failure_text(c.outcome, 60), c.text) << c.outcome.curl_code;
  }
  // Code 0 is no transport failure at all, so it maps to kNone, whose text is empty.
  EXPECT_EQ(transport(0, 0).failure, kNone);
}

}  // namespace
}  // namespace dorvane
