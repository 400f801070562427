// A reply head beyond its bound is a reply too large, whichever bound it meets:
// the program's own (64 KiB in all) or libcurl's (one line beyond its buffer).
// It is never asked for again, and never blamed on the address.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/download/transfer_recorder.h"
#include "tests/support/script_server.h"

namespace dorvane::testing {
namespace {

std::string head_of_lines(int lines, std::size_t line_bytes) {
  std::string head = "HTTP/1.1 206 Partial Content\r\n";
  for (int i = 0; i < lines; ++i) {
    head += "X-Filler-" + std::to_string(i) + ": " + std::string(line_bytes, 'x') + "\r\n";
  }
  return head + "Content-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n0123456789";
}

TEST(ReplyHead, BeyondItsBoundIsAReplyTooLarge) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one line beyond libcurl's buffer", head_of_lines(1, 200 * 1024)},
      {"a long status line",
       "HTTP/1.1 206 " + std::string(200 * 1024, 'r') + "\r\nContent-Length: 10\r\n\r\n"},
      {"beyond 64 KiB in short lines", head_of_lines(70, 1000)},
      {"beyond libcurl's 300 KB in short lines", head_of_lines(400, 1000)},
  };
  for (const auto& [name, head] : cases) {
    SCOPED_TRACE(name);
    ScriptServer server(
        ScriptServer::each_request([&head](Connection& c, const HttpRequest&) { c.send(head); }));
    TempDir dir;
    RecordedDownloader d;
    d.download(server.url("/f.bin"), dir.file("f.bin"));
    EXPECT_EQ(d.status_text(), "服务器回复过大");
    EXPECT_EQ(server.requests().size(), 1u) << "asked again";
  }
}

// A reply that is no HTTP at all is the server's fault, never the address's; an
// address of another scheme still is.
TEST(ReplyHead, NotHttpIsABadReply) {
  for (const std::string& reply :
       {std::string("SSH-2.0-OpenSSH_9.2\r\n\r\n"), std::string("<html>hello</html>")}) {
    ScriptServer server(ScriptServer::each_request([&reply](Connection& c, const HttpRequest&) {
      c.send(reply);
      c.close();
    }));
    TempDir dir;
    RecordedDownloader d;
    d.download(server.url("/f.bin"), dir.file("f.bin"));
    EXPECT_EQ(d.status_text(), "服务器回复格式不正确") << reply;
  }
  TempDir dir;
  RecordedDownloader d;
  d.download("ftp://127.0.0.1/f.bin", dir.file("f.bin"));
  EXPECT_EQ(d.status_text(), "下载地址无效：只支持 http 和 https 地址");
}

TEST(ReplyHead, WithinItsBoundIsRead) {
  ScriptServer server(ScriptServer::each_request(
      [](Connection& c, const HttpRequest&) { c.send(head_of_lines(50, 1000)); }));
  TempDir dir;
  RecordedDownloader d;
  EXPECT_EQ(d.download(server.url("/f.bin"), dir.file("f.bin")), 1) << d.status_text();
  EXPECT_EQ(read_file(dir.file("f.bin")), "0123456789");
}

}  // namespace
}  // namespace dorvane::testing
