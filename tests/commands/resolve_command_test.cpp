#include "commands/resolve_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    set_calls.emplace_back(control, text);
  }
  void append_control_text(Control control, const Text& text) override { texts[control] += text; }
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
};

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
     "x.bin"},
    {"HTML error page",
     "l",
     404,
     "<html><body><h1>404 Not Found</h1></body></html>",
     "/baidu/?url=l",
     {"<html><body><h1>404 Not Found</h1></body></html>", "", "", "", ""},
     ""},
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
     "_bash_profile"},
    {"a control file's name",
     "l",
     200,
     R"({"name": ".x.dorvane", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": ".x.dorvane", "size": "1", })", ".x.dorvane", "1", "", ""},
     "_x_dorvane"},
    {"name with a slash",
     "l",
     200,
     R"({"name": "a\/b", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "a\/b", "size": "1", })", "a/b", "1", "", ""},
     "a_b"},
    {"name with a drive",
     "l",
     200,
     R"({"name": "C:x", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "C:x", "size": "1", })", "C:x", "1", "", ""},
     "C_x"},
    {"name that is the parent folder",
     "l",
     200,
     R"({"name": "..", "size": "1", })",
     "/baidu/?url=l",
     {R"({"name": "..", "size": "1", })", "..", "1", "", ""},
     "__"},
};

TEST(ResolveShareLink, AsksTheResolverAndReportsWhatItAnswers) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.title);
    ScriptServer server(
        ScriptServer::each_request([&c](Connection& connection, const HttpRequest&) {
          connection.send_response(c.status, c.status == 200 ? "OK" : "Not Found",
                                   {"Content-Type: text/html; charset=gbk"}, c.body);
        }));
    TextWindow window;
    window.texts[Control::编辑框_地址] = c.link;
    window.texts[Control::编辑框_解析] = "earlier\r\n";
    window.texts[Control::编辑框_名称] = "old name";

    const std::optional<ShareFacts> facts = resolve_share_link(window, server.url("/baidu/?url="));

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.target);
    ASSERT_TRUE(facts.has_value());
    expect_facts(*facts, c.facts);
    EXPECT_EQ(window.texts[Control::编辑框_解析],
              "earlier\r\n" + report(c.facts.file_name, c.facts.file_size, c.facts.file_md5,
                                     c.facts.download_url));
    const std::vector<std::pair<Control, Text>> name_sets = {{Control::编辑框_名称, ""},
                                                             {Control::编辑框_名称, c.name_box}};
    EXPECT_EQ(window.set_calls, name_sets);
  }
}

TEST(ResolveShareLink, WithoutAResolverShowsFourBareLabels) {
  std::string prefix;
  {
    ScriptServer gone(ScriptServer::each_request([](Connection&, const HttpRequest&) {}));
    prefix = gone.url("/baidu/?url=");
  }
  TextWindow window;
  window.texts[Control::编辑框_地址] = "https://pan.example/s/1Ab";
  window.texts[Control::编辑框_名称] = "old name";

  const std::optional<ShareFacts> facts = resolve_share_link(window, prefix);

  ASSERT_TRUE(facts.has_value());
  expect_facts(*facts, {});
  EXPECT_EQ(window.texts[Control::编辑框_解析],
            "\r\n文件名称：\r\n\r\n文件尺寸：\r\n\r\n文件 MD5：\r\n\r\n文件地址：\r\n");
  EXPECT_EQ(window.texts[Control::编辑框_名称], "");
}

TEST(ResolveShareLink, TwoResolvesInARowLeaveEightLabelledLines) {
  std::atomic<int> served{0};
  ScriptServer server(ScriptServer::each_request([&served](Connection& c, const HttpRequest&) {
    const std::string n = std::to_string(++served);
    c.send_response(200, "OK", {},
                    "{\"name\": \"f" + n + "\", \"size\": \"" + n + "\", \"download\": \"D" + n +
                        "\", \"md5\": \"M" + n + "\", }");
  }));
  TextWindow window;
  window.texts[Control::编辑框_地址] = "l";

  resolve_share_link(window, server.url("/baidu/?url="));
  const std::optional<ShareFacts> second = resolve_share_link(window, server.url("/baidu/?url="));

  ASSERT_TRUE(second.has_value());
  expect_facts(*second,
               {"{\"name\": \"f2\", \"size\": \"2\", \"download\": \"D2\", \"md5\": \"M2\", }",
                "f2", "2", "D2", "M2"});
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
  ResolverLimits limits;
  std::string target;  // the request target the resolver receives
  Text report;         // what is appended to 编辑框_解析
  Text address_box;    // 编辑框_地址 afterwards
  Text name_box;       // 编辑框_名称 afterwards ("old name" when untouched)
  bool answered;       // whether the command gives facts to store
};

const ResolverLimits kOneSecond{.total_seconds = 1};
const Text kTooLarge = "\r\n解析失败：服务器回复过大\r\n";
const Text kTooSlow = "\r\n解析失败：服务器 1 秒内没有答完\r\n";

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
       "old name",
       false},
      {"endless reply",
       "l",
       endless({"Connection: close"}),
       {},
       "/baidu/?url=l",
       kTooLarge,
       "l",
       "old name",
       false},
      {"endless reply declaring 1 GB",
       "l",
       endless({"Content-Length: 1073741824"}),
       {},
       "/baidu/?url=l",
       kTooLarge,
       "l",
       "old name",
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
       "l", "old name", false},
      {"silent resolver", "l", silent(), kOneSecond, "/baidu/?url=l", kTooSlow, "l", "old name",
       false},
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

    const std::optional<ShareFacts> facts =
        resolve_share_link(window, server.url("/baidu/?url="), c.limits);

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_FALSE(requests[0].header("X-Injected").has_value()) << requests[0].raw;
    EXPECT_EQ(window.texts[Control::编辑框_解析], "earlier\r\n" + c.report);
    EXPECT_EQ(window.texts[Control::编辑框_地址], c.address_box);
    EXPECT_EQ(window.texts[Control::编辑框_名称], c.name_box);
    EXPECT_EQ(facts.has_value(), c.answered);
  }
}

}  // namespace
}  // namespace dorvane
