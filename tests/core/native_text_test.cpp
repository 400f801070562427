// Names of the user's own system inside the program's code page 936 texts.
#include "core/native_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/codepage.h"
#include "tests/support/test_text.h"

namespace dorvane {
namespace {

using testing::esc;
using testing::utf8;

TEST(NativeTextTest, EveryUtf8NameHasOneTextThatGivesItBack) {
  struct Case {
    std::string name;  // UTF-8
    Text text;
  };
  const Case cases[] = {
      {"a.bin", "a.bin"},
      {utf8(u8"下载/演示.bin"), "下载/演示.bin"},        // code page characters stay themselves
      {utf8(u8"x€"), "x\x80"},                           // "€" is one byte there
      {utf8(u8"Straße"), "Stra" + esc("0000DF") + "e"},  // the code page lacks "ß"
      {utf8(u8"naïve-😀"), "na" + esc("0000EF") + "ve-" + esc("01F600")},
      {utf8(u8"ゔ"), Text() + esc("003094")},  // a kana beyond the code page
      {utf8(u8"\uFFFD"), Text() + esc("00FFFD")},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(native_to_text(c.name), std::optional<Text>(c.text));
    EXPECT_EQ(text_to_native(c.text), c.name);
    EXPECT_EQ(utf16_to_text_native(text_to_utf16_native(c.text)), c.text);
  }
}

TEST(NativeTextTest, Utf16CrossesTheSameWay) {
  const std::u16string emoji_folder = u"/home/u/Stra\u00DFe/\U0001F600";
  const Text text = utf16_to_text_native(emoji_folder);
  EXPECT_EQ(text, "/home/u/Stra" + esc("0000DF") + "e/" + esc("01F600"));
  EXPECT_EQ(text_to_utf16_native(text), emoji_folder);
  EXPECT_EQ(utf16_to_text_native(u"中文"), "中文");
  // An unpaired surrogate and a C1 control have no name: "?" as the code page makes them.
  EXPECT_EQ(utf16_to_text_native(std::u16string(u"a") + char16_t(0xD800) + u"b\u0085"), "a?b?");
}

TEST(NativeTextTest, WhatNoFileSystemNameHoldsIsRefused) {
  const std::string refused[] = {
      "J\xF6ns",           // Latin-1
      "a\xC2\x85",         // a C1 control character
      "\xED\xA0\x80",      // a surrogate
      "\xC0\xAF",          // overlong "/"
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      std::string("a\0b", 3),
      "\xE4\xB8",  // cut short
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(native_to_text(name), std::nullopt) << name;
  }
}

// Only the one form of a character the code page lacks is an escape: nothing
// else after 0xFF stands for a character, least of all a separator or a dot.
TEST(NativeTextTest, OnlyCanonicalEscapesStandForCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::pair<Text, std::string> cases[] = {
      {Text() + esc("00002F"), replacement + "00002F"},  // "/" is no escape
      {Text() + esc("00002E"), replacement + "00002E"},  // nor "."
      {Text() + esc("004E2D"), replacement + "004E2D"},  // "中" is written as itself
      {Text() + esc("000085"), replacement + "000085"},  // a C1 control
      {Text() + esc("00D800"), replacement + "00D800"},  // a surrogate
      {Text() + esc("110000"), replacement + "110000"},  // beyond Unicode
      {"\37701f600", replacement + "01f600"},            // lower case digits
      {"\37701F60", replacement + "01F60"},              // too short
      {Text() + esc("01F600") + "7", utf8(u8"😀7")},
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(text_to_native(text), name);
  }
}

TEST(NativeTextTest, AnEscapeIsOneCharacter) {
  EXPECT_EQ(text_char_length(Text() + esc("01F600") + "a"), kNativeEscapeLength);
  EXPECT_EQ(text_char_length(Text() + esc("00002F")), 1u);
  EXPECT_EQ(text_char_length("中a"), 2u);
  EXPECT_EQ(text_char_length("\x80"
                             "a"),
            1u);
  EXPECT_EQ(text_char_length("a"), 1u);
}

}  // namespace
}  // namespace dorvane
