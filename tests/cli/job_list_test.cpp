// The list of jobs (-i FILE), the names of direct addresses, the summary and
// the redrawn block of progress lines.
#include "cli/job_list.h"

#include <gtest/gtest.h>

#include "cli/job_summary.h"

namespace dorvane {
namespace {

using Kind = JobSource::Kind;

TEST(JobList, ReadsLinksSkipsCommentsAndNamesBadLines) {
  const JobList list = read_job_list(
      "# my downloads\r\n"
      "https://pan.example.com/s/1a2B3c?pwd=ab\r\n"
      "\n"
      "   \t\n"
      "  http://files.example.com/a.iso  \n"
      "   # an indented comment\n"
      "ftp://files.example.com/b.iso\n"
      "HTTPS://pan.example.com/share/init?surl=x\n"
      "files.example.com/c.iso\n"
      "http:///no-host\n"
      "http://last.example.com/z.bin");  // no newline at the end
  ASSERT_EQ(list.jobs.size(), 4u);
  const struct {
    Kind kind;
    const char* text;
    int line;
  } expected[] = {
      {Kind::kShareLink, "https://pan.example.com/s/1a2B3c?pwd=ab", 2},
      {Kind::kAddress, "http://files.example.com/a.iso", 5},
      {Kind::kShareLink, "HTTPS://pan.example.com/share/init?surl=x", 8},
      {Kind::kAddress, "http://last.example.com/z.bin", 11},
  };
  for (std::size_t i = 0; i < list.jobs.size(); ++i) {
    EXPECT_EQ(list.jobs[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list.jobs[i].text, expected[i].text) << i;
    EXPECT_EQ(list.jobs[i].line, expected[i].line) << i;
  }
  // The refused lines are the ftp address (7), the one with no scheme (9) and the one with an
  // empty host (10); only the last one's reason is checked, and empty input gives no jobs at all.
  ASSERT_EQ(list.problems.size(), 3u);
  EXPECT_EQ(list.problems[0].line, 7);
  EXPECT_EQ(list.problems[1].line, 9);
  EXPECT_EQ(list.problems[2].line, 10);
  EXPECT_EQ(list.problems[2].why, "no host");
  EXPECT_TRUE(read_job_list("").jobs.empty());
}

// The kind goes by the path alone: /s/ followed by more text, or /share/init, makes a share link,
// while a bare /s, an /s/ deeper in the path or in the query, and a host with no path stay plain
// addresses.
TEST(JobList, KindOfLink) {
  const struct {
    const char* link;
    Kind kind;
  } cases[] = {
      {"https://pan.example.com/s/1a2B3c4D5e6F7g8H", Kind::kShareLink},
      {"http://pan.example.com/share/init?surl=abc", Kind::kShareLink},
      {"http://127.0.0.1:47809/files/dorvane-demo.bin", Kind::kAddress},
      {"http://files.example.com/s", Kind::kAddress},  // a file named s
      {"http://files.example.com/x/s/y.bin", Kind::kAddress},
      {"http://files.example.com/get?path=/s/x", Kind::kAddress},
      {"http://files.example.com", Kind::kAddress},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of_link(c.link), c.kind) << c.link;
}

// The name is the last path segment, with the query and fragment cut off first and percent escapes
// decoded; an escape that is cut short or not hex stays literal, and an empty last segment gives
// index.html.
TEST(JobList, NameFromAddress) {
  const struct {
    const char* address;
    const char* name;
  } cases[] = {
      {"http://files.example.com/a/b/report.pdf", "report.pdf"},
      {"http://files.example.com/a.iso?sign=1/2&x=y#frag", "a.iso"},
      {"http://files.example.com/%E6%BC%94%E7%A4%BA.bin", "\xE6\xBC\x94\xE7\xA4\xBA.bin"},  // UTF-8
      {"http://files.example.com/a%20b%2", "a b%2"},  // a cut escape stays as it is
      {"http://files.example.com/100%zz", "100%zz"},
      {"http://files.example.com/dir/", "index.html"},
      {"http://files.example.com", "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_from_address(c.address), c.name) << c.address;
}

TEST(JobSummary, LinesAndOverallStatus) {
  const JobResult done{"a.bin", "下载完毕", 0, 8 << 20, 8 << 20, 4000};
  const JobResult resumed{"b.bin", "下载完毕", 0, 1 << 20, 0, 200};
  const JobResult failed{"https://pan.example.com/s/x", "解析失败", 3, -1, 0, 61'000};
  const JobResult server{"c.bin", "Not Found", 5, -1, 0, 3'725'000};
  // 8 MiB over 4000 ms prints 0:04 and 2.0 MiB/s; a size of -1 prints --, 61000 ms prints 1:01,
  // and 3725000 ms, past an hour, prints 1:02:05.
  EXPECT_EQ(summary_line(done), "a.bin  下载完毕  8.0 MiB  0:04  2.0 MiB/s");
  // With 0 in the fifth field the speed shows -- even though the size is known.
  EXPECT_EQ(summary_line(resumed), "b.bin  下载完毕  1.0 MiB  0:00  --");
  EXPECT_EQ(summary_line(failed), "https://pan.example.com/s/x  解析失败  --  1:01  --");
  EXPECT_EQ(summary_line(server), "c.bin  Not Found  --  1:02:05  --");

  // An empty list or one of successes gives 0; otherwise the status of the first failing result
  // wins, not the largest, so {done, server, failed} gives 5 and {failed, server} gives 3.
  EXPECT_EQ(overall_status({}), 0);
  EXPECT_EQ(overall_status({done, resumed}), 0);
  EXPECT_EQ(overall_status({done, server, failed}), 5);  // the first failure in list order
  EXPECT_EQ(overall_status({failed, server}), 3);
}

// Each line is drawn as ESC[2K, the text and a newline, and the block ends with ESC[J to clear
// below; every later redraw first moves up by the count of lines last drawn with ESC[nF, so going
// from three lines to one moves up 3 and ESC[J wipes the two stale lines.
TEST(ProgressBlock, RedrawsInPlace) {
  ProgressBlock block;
  EXPECT_EQ(block.redraw({"a", "b"}), "\x1b[2Ka\n\x1b[2Kb\n\x1b[J");
  EXPECT_EQ(block.redraw({"a2", "b2", "c"}), "\x1b[2F\x1b[2Ka2\n\x1b[2Kb2\n\x1b[2Kc\n\x1b[J");
  EXPECT_EQ(block.redraw({"c"}), "\x1b[3F\x1b[2Kc\n\x1b[J");  // two lines fewer: cleared below
  // After leave the block counts no drawn lines, so the next redraw moves up nothing and an empty
  // one emits only the clear.
  block.leave();
  EXPECT_EQ(block.redraw({}), "\x1b[J");
}

}  // namespace
}  // namespace dorvane
