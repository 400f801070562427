// A download never writes into a file the program did not start, resumes only its
// own partial files, and says "下载完毕" only for the bytes the resolver's MD5 names.
// Each case checks every file in the folder afterwards, hidden ones included.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "core/text.h"
#include "download/control_file.h"
#include "tests/download/control_marks.h"
#include "tests/download/transfer_recorder.h"
#include "tests/support/md5.h"
#include "tests/support/nginx_server.h"

namespace dorvane::testing {
namespace {

// Built on the first call and shared by every case, so the size and MD5 handed to the downloader
// and the files compared afterwards all refer to the same 100000 bytes.
const std::string& payload() {
  static const std::string bytes = test_payload(100000);
  return bytes;
}

// Lets a case hand the resolver's MD5 in capitals; the cast to unsigned char keeps std::toupper
// defined for bytes above 127.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// name -> contents of every entry in the folder; a link shows as "-> target".
std::map<std::string, std::string> folder_contents(const TempDir& dir) {
  // Keyed by name, so the comparison below does not depend on the order readdir returns entries,
  // and hidden entries such as control files are counted like any other.
  std::map<std::string, std::string> contents;
  DIR* folder = opendir(dir.path().c_str());
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // readlink does not end the text with a null, so the buffer starts zeroed and one byte is kept
    // back; on a regular file readlink fails and the entry's bytes are read instead, while a
    // dangling link still shows as "-> target".
    char link[512] = {};
    if (readlink(dir.file(name).c_str(), link, sizeof link - 1) > 0) {
      contents[name] = std::string("-> ") + link;
    } else {
      contents[name] = read_file(dir.file(name));
    }
  }
  closedir(folder);
  return contents;
}

// Each case gets a fresh folder and one download from a live nginx serving payload(), then is
// judged on the return value, the status text, whether the server was asked, and the exact set of
// entries left in the folder.
TEST(Trust, StartSituations) {
  TempDir site;
  site.write_file("f.bin", payload());
  NginxServer nginx(NginxOptions(site.path()));
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string url = nginx.url("/f.bin");
  const std::string md5 = md5_hex(payload());
  // Dropping the first byte of a 100001-byte payload gives 100000 bytes, the same length as
  // payload().
  const std::string other = test_payload(100001).substr(1);  // same length, other bytes
  const std::string size = std::to_string(payload().size());

  // A control file as a download of this program leaves it, marking the file as it is now.
  const auto record_of = [&](const std::string& recorded_md5, const std::string& etag = "") {
    // Host, path, size, MD5 and ETag as a download of url records them; the ETag is empty unless a
    // case gives one.
    ControlRecord record;
    record.host = url_host(url, false, true);
    record.path = "/f.bin";
    record.size = static_cast<std::int64_t>(payload().size());
    record.md5 = recorded_md5;
    record.etag = etag;
    return record;
  };
  const auto own = [&](const TempDir& dir, const std::string& name, const std::string& recorded_md5,
                       const std::string& etag = "") {
    // The control file is named "." + name + ".dorvane" and its mark is taken from dir.file(name)
    // as it is at this call, so a case must write the file first; writing it again afterwards
    // leaves the mark describing the earlier contents.
    dir.write_file("." + name + ".dorvane",
                   format_control(marked(record_of(recorded_md5, etag), dir.file(name))));
  };
  // Someone else's file, a megabyte of it, beside which the control files are planted.
  const std::string theirs = test_payload(1000001);
  using Setup = std::function<void(TempDir&)>;
  struct Case {
    const char* name;
    Setup setup;
    std::string resolver_md5;
    std::int32_t returned;
    std::string outcome;
    std::map<std::string, std::string> files_after;
    // Defaults to true, so only the cases that must finish without a request set it.
    bool requests = true;  // whether the server was asked at all
  } const cases[] = {
      {"absent", [](TempDir&) {}, md5, 1, "下载完毕", {{"f.bin", payload()}}},
      {"absent, upper-case MD5",
       [](TempDir&) {},
       upper(md5),
       1,
       "下载完毕",
       {{"f.bin", payload()}}},
      {"absent, no MD5", [](TempDir&) {}, "", 1, "下载完毕", {{"f.bin", payload()}}},
      {"own partial",
       [&](TempDir& d) {
         d.write_file("f.bin", payload().substr(0, 30000));
         own(d, "f.bin", md5);
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload()}}},
      {"own complete",
       [&](TempDir& d) {
         d.write_file("f.bin", payload());
         own(d, "f.bin", md5);
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload()}}},
      {"own partial, bytes appended after the last record",
       [&](TempDir& d) {
         d.write_file("f.bin", payload().substr(0, 20480));
         own(d, "f.bin", md5);
         // The record marks the first 20480 bytes; the text written after it stands for bytes that
         // reached the file without a later record, and the download still ends with payload().
         d.write_file("f.bin", payload().substr(0, 20480) + "killed before the next record");
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload()}}},
      {"own partial, no MD5",
       [&](TempDir& d) {
         d.write_file("f.bin", payload().substr(0, 30000));
         own(d, "f.bin", "");
       },
       "",
       1,
       "下载完毕",
       {{"f.bin", payload()}}},
      // Changed before the hashed tail: only the MD5 can tell, and does. The file is
      // complete and stays for the user to look at; its control file goes.
      {"own partial altered on disk",
       [&](TempDir& d) {
         // 70000 bytes whose first three are changed; the file left behind is "XYZ" followed by
         // the rest of payload(), so the MD5 check fails and the call returns 0.
         d.write_file("f.bin", "XYZ" + payload().substr(3, 69997));
         own(d, "f.bin", md5);
       },
       md5,
       0,
       "文件校验失败：MD5 与解析结果不符！",
       {{"f.bin", "XYZ" + payload().substr(3)}}},
      {"a valid record planted beside a foreign file (right size and MD5, its own mark)",
       [&](TempDir& d) {
         d.write_file("f.bin", theirs);
         d.write_file("planted", std::string(theirs.size(), 'x'));
         // The mark is taken from "planted", a different file of the same length as theirs, which
         // is then removed, so the record is well formed but its mark belongs to no file beside
         // it.
         d.write_file(".f.bin.dorvane", format_control(marked(record_of(md5), d.file("planted"))));
         unlink(d.file("planted").c_str());
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", theirs}, {".f.bin.dorvane", ""}, {"f (1).bin", payload()}}},
      {"a record without a mark beside a foreign file",
       [&](TempDir& d) {
         d.write_file("f.bin", theirs);
         d.write_file(".f.bin.dorvane", format_control(record_of(md5)));
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", theirs}, {".f.bin.dorvane", ""}, {"f (1).bin", payload()}}},
      {"our folder copied to another place",
       [&](TempDir& d) {
         TempDir original;
         // The mark is made against the file in the original folder; the copy holds the same
         // bytes, yet the expected outcome leaves it untouched and downloads into "f (1).bin".
         original.write_file("f.bin", payload().substr(0, 30000));
         own(original, "f.bin", md5);
         for (const std::string name : {"f.bin", ".f.bin.dorvane"}) {
           d.write_file(name, read_file(original.file(name)));
         }
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload().substr(0, 30000)}, {".f.bin.dorvane", ""}, {"f (1).bin", payload()}}},
      {"a record whose length matches but whose last chunk does not",
       [&](TempDir& d) {
         d.write_file("f.bin", payload().substr(0, 30000));
         own(d, "f.bin", md5);
         std::FILE* f = std::fopen(d.file("f.bin").c_str(), "r+b");  // the same file, changed
         std::fseek(f, 29999, SEEK_SET);
         // Flipping the lowest bit of the last byte keeps the length at 30000, so only the content
         // of the final chunk differs from what the record marked.
         std::fputc(payload()[29999] ^ 1, f);
         std::fclose(f);
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload().substr(0, 29999) + static_cast<char>(payload()[29999] ^ 1)},
        {".f.bin.dorvane", ""},
        {"f (1).bin", payload()}}},
      {"foreign, same bytes",
       [&](TempDir& d) { d.write_file("f.bin", payload()); },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload()}},
       false},
      {"foreign, same length, other bytes",
       [&](TempDir& d) { d.write_file("f.bin", other); },
       md5,
       1,
       "下载完毕",
       {{"f.bin", other}, {"f (1).bin", payload()}}},
      {"foreign, shorter",
       [&](TempDir& d) { d.write_file("f.bin", "mine"); },
       md5,
       1,
       "下载完毕",
       {{"f.bin", "mine"}, {"f (1).bin", payload()}}},
      {"foreign, longer",
       [&](TempDir& d) { d.write_file("f.bin", payload() + "!"); },
       md5,
       1,
       "下载完毕",
       {{"f.bin", payload() + "!"}, {"f (1).bin", payload()}}},
      {"changed remote (MD5)",
       [&](TempDir& d) {
         d.write_file("f.bin", other.substr(0, 30000));
         own(d, "f.bin", md5_hex(other));
       },
       md5,
       1,
       "下载完毕",
       {{"f.bin", other.substr(0, 30000)}, {".f.bin.dorvane", ""}, {"f (1).bin", payload()}}},
      {"changed remote (ETag), no MD5",
       [&](TempDir& d) {
         d.write_file("f.bin", other.substr(0, 30000));
         own(d, "f.bin", "", "\"old-version\"");
       },
       "",
       1,
       "下载完毕",
       {{"f.bin", other.substr(0, 30000)}, {".f.bin.dorvane", ""}, {"f (1).bin", payload()}}},
      {"wrong MD5 from the resolver",
       [](TempDir&) {},
       md5_hex("something else"),
       0,
       "文件校验失败：MD5 与解析结果不符！",
       {{"f.bin", payload()}}},
      {"a link as target",
       [&](TempDir& d) {
         d.write_file("elsewhere", "keep");
         ASSERT_EQ(symlink(d.file("elsewhere").c_str(), d.file("f.bin").c_str()), 0);
       },
       md5,
       0,
       "目标不是普通文件",
       {{"elsewhere", "keep"}, {"f.bin", ""}},
       false},
      {"a dangling link as target",
       [&](TempDir& d) {
         ASSERT_EQ(symlink(d.file("nowhere").c_str(), d.file("f.bin").c_str()), 0);
       },
       md5,
       0,
       "目标不是普通文件",
       {{"f.bin", ""}},
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.setup(dir);
    // One nginx serves every case, so whether this case reached the server is read from the access
    // log growing past this count.
    const std::size_t logged_before = nginx.access_log().size();
    RecordedDownloader d;
    d.set_expected(size, c.resolver_md5);
    // The target is always "f.bin"; cases whose own file must be kept expect the download in "f
    // (1).bin" instead.
    EXPECT_EQ(d.download(url, dir.file("f.bin")), c.returned) << c.name;
    EXPECT_EQ(d.status_text(), c.outcome) << c.name;
    EXPECT_EQ(nginx.access_log().size() > logged_before, c.requests) << c.name;

    std::map<std::string, std::string> found = folder_contents(dir);
    // A count mismatch ends the whole test here, since ASSERT_EQ returns from the TEST body and
    // later cases do not run.
    ASSERT_EQ(found.size(), c.files_after.size()) << c.name;
    for (const auto& [name, expected] : c.files_after) {
      ASSERT_TRUE(found.contains(name)) << c.name << ": " << name;
      // Control files and links are checked for being there; files byte for byte.
      if (name.starts_with(".") || found[name].starts_with("-> ")) continue;
      // Comparing MD5s rather than the strings themselves keeps a failure message to two short
      // hashes instead of up to a megabyte of bytes.
      EXPECT_EQ(md5_hex(found[name]), md5_hex(expected)) << c.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace dorvane::testing
