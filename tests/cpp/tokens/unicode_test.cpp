/*
 * Checks character classification, UTF-8 decoding and identifier rules against fixed samples. The
 * class table spells its characters as UTF-8 and passes them through decode_one, so a decoding
 * error shows up there too. The last test works on whole words, where is_valid_ident adds rules
 * for the underscore and the r# prefix.
 */
#include "tokens/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kalvex::unicode {
namespace {

// Expects s to hold exactly one character: decode_utf8 advances pos past what it read, so pos must
// end at the size of s. A failed decode is reported and yields 0, and the caller's loop goes on.
char32_t decode_one(std::string_view s) {
  size_t pos = 0;
  std::optional<char32_t> c = decode_utf8(s, pos);
  EXPECT_TRUE(c.has_value()) << s;
  EXPECT_EQ(pos, s.size()) << s;
  return c.value_or(0);
}

TEST(Unicode, CharacterClasses) {
  struct Case {
    const char* ch;
    bool start;
    bool cont;
    bool letter_or_number;
  };
  const Case cases[] = {
      {"a", true, true, true},
      {"Z", true, true, true},
      {"_", false, true, false},
      {"7", false, true, true},
      {"-", false, false, false},
      {"\xC3\xA9", true, true, true},             // é
      {"\xE6\x97\xA5", true, true, true},         // 日
      {"\xC2\xB2", false, false, true},           // ² (No): a number, not in identifiers
      {"\xE2\x85\xAB", true, true, true},         // Ⅻ (Nl)
      {"\xD9\xA3", false, true, true},            // Arabic-Indic digit three (Nd)
      {"\xCC\x81", false, true, false},           // combining acute: continue only
      {"\xF0\x9F\x98\x80", false, false, false},  // emoji
      {"\xE2\x82\xAC", false, false, false},      // €
      {"\xF0\x9D\x90\x80", true, true, true},     // mathematical bold A (astral)
  };
  for (const Case& c : cases) {
    char32_t ch = decode_one(c.ch);
    EXPECT_EQ(is_xid_start(ch), c.start) << c.ch;
    EXPECT_EQ(is_xid_continue(ch), c.cont) << c.ch;
    EXPECT_EQ(is_letter_or_number(ch), c.letter_or_number) << c.ch;
  }
  // 0x10FFFF is the last code point and 0x110000 the first value past it; the lookups must answer
  // false there too.
  EXPECT_FALSE(is_xid_start(0x10FFFF));
  EXPECT_FALSE(is_letter_or_number(0x110000));
  EXPECT_STREQ(unicode_version(), "15.0.0");
}

TEST(Unicode, PrintableAndGraphemeExtend) {
  EXPECT_TRUE(is_printable(' '));
  EXPECT_FALSE(is_printable('\n'));
  EXPECT_FALSE(is_printable(0x7F));
  EXPECT_TRUE(is_printable(0xE9));
  EXPECT_FALSE(is_printable(0xA0));    // no-break space (Zs)
  EXPECT_FALSE(is_printable(0x202E));  // right-to-left override (Cf)
  EXPECT_FALSE(is_printable(0xE000));  // private use
  EXPECT_FALSE(is_printable(0x0378));  // unassigned
  EXPECT_TRUE(is_grapheme_extend(0x301));
  EXPECT_FALSE(is_grapheme_extend('a'));
}

TEST(Unicode, DecodeUtf8RejectsBadInput) {
  // C0 80 and E0 80 80 are overlong forms, ED A0 80 encodes the surrogate U+D800, F4 90 80 80
  // encodes U+110000, and E6 97 lacks its third byte.
  for (std::string bad : {"\x80", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xE6\x97"}) {
    size_t pos = 0;
    EXPECT_FALSE(decode_utf8(bad, pos).has_value());
    // A failed decode must leave pos where it was.
    EXPECT_EQ(pos, 0u);
  }
  size_t pos = 5;
  EXPECT_FALSE(decode_utf8("abc", pos).has_value());
  EXPECT_EQ(decode_one("\xF4\x8F\xBF\xBF"), 0x10FFFFu);
}

TEST(Unicode, KeywordsAndIdentifiers) {
  for (const char* kw : {"fn", "self", "Self", "async", "await", "dyn", "try", "abstract", "yield",
                         "macro", "unsized"}) {
    EXPECT_TRUE(is_keyword(kw)) << kw;
  }
  for (const char* word :
       {"union", "macro_rules", "raw", "safe", "gen", "_", "static_", "Fn", ""}) {
    EXPECT_FALSE(is_keyword(word)) << word;
  }
  struct Case {
    const char* text;
    bool valid;
  };
  // fn is valid here although it is a keyword, so code that needs a non-keyword must ask
  // is_keyword as well. After r#, the words crate, self, super, Self and _ are refused, while fn
  // and async pass.
  const Case cases[] = {
      {"x", true},
      {"_x", true},
      {"__", true},
      {"x1", true},
      {"x\xC3\xA9", true},  // a name that leaves ASCII after its start
      {"fn", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"\xE2\x85\xAB", true},
      {"r#fn", true},
      {"r#x", true},
      {"r#async", true},
      {"_", false},
      {"", false},
      {"1x", false},
      {"a-b", false},
      {"a b", false},
      {"x\xC2\xB2", false},
      {"ab\xFF", false},
      {"r#crate", false},
      {"r#self", false},
      {"r#super", false},
      {"r#Self", false},
      {"r#_", false},
      {"r#", false},
      {"r#1", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_ident(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kalvex::unicode
