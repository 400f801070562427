#include "resolve/safe_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

struct NameCase {
  Text name;
  Text safe;
};

Text repeat(const Text& piece, int times) {
  Text out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::vector<NameCase> kNameCases = {
    // Plain names pass unchanged, inner dots and blanks included.
    {"report.final.pdf", "report.final.pdf"},
    {"a b", "a b"},
    // No hidden names: leading dots become "_", as browsers do.
    {"...", "___"},
    {".bashrc", "_bashrc"},
    {".bash_profile", "_bash_profile"},
    {".bashrc (1)", "_bashrc (1)"},
    {"..a..b", "__a..b"},
    {" .profile", "_profile"},
    // No name a control file of the downloader could have.
    {".x.dorvane", "_x_dorvane"},
    {"report.pdf.dorvane", "report.pdf_dorvane"},
    {"a.DorVane", "a_DorVane"},
    {".dorvane", "_dorvane"},
    {"a.dorvane.txt", "a.dorvane.txt"},
    {repeat("x", 300) + ".dorvane", repeat("x", 247) + "_dorvane"},
    {"中文.txt", "中文.txt"},
    {"", ""},
    // Ways out of the folder.
    {"..\\..\\x", "___.._x"},
    {"../../etc/passwd", "___.._etc_passwd"},
    {"a/b", "a_b"},
    {"\\\\.\\PhysicalDrive0", "__._PhysicalDrive0"},
    {".", "_"},
    {"..", "__"},
    {" .. ", "__"},
    // Drive colons and every colon with them.
    {"C:x", "C_x"},
    {"c:\\Windows\\a.dll", "c__Windows_a.dll"},
    // Control characters, a line break from the decoder among them.
    {"a\r\nb\tc\x7f"
     "d\x01",
     "a__b_c_d_"},
    // Blanks at either end go, the ideographic space (A1 A1) too.
    {" a b ", "a b"},
    {"\xA1\xA1中\xA1\xA1", "中"},
    {"   ", "_"},
    // GBK trail bytes that equal "\" belong to their character: '誠' is D5 5C.
    {"誠.txt", "誠.txt"},
    {"誠\\誠", "誠_誠"},
    // 0x80 is the one character "€": whatever follows it is a character of its own.
    {"d\x80/x.bin", "d\x80_x.bin"},
    {"d\x80\\x.bin", "d\x80_x.bin"},
    {"d\x80:x.bin", "d\x80_x.bin"},
    {"a\x80\nb", "a\x80_b"},
    {"\x80", "\x80"},
    // A lead byte without a proper trail byte is no character: "?", and the next byte stands alone.
    {"ab\xD6", "ab?"},
    {"\x81/x", "?_x"},
    {"\xFF\\", "?_"},
    // Shortened to 255 bytes of UTF-8 between characters, keeping the extension.
    {repeat("x", 300) + ".txt", repeat("x", 251) + ".txt"},
    {repeat("中", 200) + ".txt", repeat("中", 83) + ".txt"},  // 3 bytes each in UTF-8
    {repeat("中", 100), repeat("中", 85)},
    {repeat("x", 253) + "    " + repeat("x", 10), repeat("x", 253)},  // no blank left at the cut
    {"a." + repeat("b", 300), "a." + repeat("b", 253)},  // an overlong extension is cut as a name
    {repeat("x", 255), repeat("x", 255)},
    {".. " + repeat("\xA1\xA1", 100) + "x", "__"},  // only blanks after ".." up to the cut
};

TEST(SafeFileName, KeepsTheNameOnePlainFileName) {
  for (const NameCase& c : kNameCases) {
    const Text safe = safe_file_name(c.name);
    EXPECT_EQ(safe, c.safe) << "name: " << c.name;
    EXPECT_EQ(safe_file_name(safe), safe) << "a safe name stays as it is: " << c.name;
    EXPECT_LE(cp936_to_utf8(safe).size(), kMaxFileNameBytes) << c.name;
  }
}

TEST(SafeFileName, LandsAsOneFileInTheChosenFolder) {
  // The file is opened by folder + name through the path mapping, which converts
  // before it splits: the name must come out as one path component.
  for (const NameCase& c : kNameCases) {
    if (c.name.empty()) continue;
    const std::string native = to_native_path("sub\\" + safe_file_name(c.name));
    EXPECT_EQ(native.find('/'), 3u) << c.name;
    EXPECT_EQ(native.find('/', 4), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
