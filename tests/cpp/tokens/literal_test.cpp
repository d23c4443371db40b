/*
 * Checks literal tokens in three directions: decoding source text into a kind, value and suffix,
 * building text from values, and finding where a literal ends inside longer input. decode_literal
 * must consume its whole input, while scan_literal measures the literal at the start and ignores
 * what follows. The string encoding test feeds built tokens back through string_literal_value, so
 * writer and reader have to agree on the escapes.
 */
#include "tokens/literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tokens/error.hpp"

namespace kalvex {
namespace {

struct DecodeCase {
  const char* text;
  LiteralKind kind;
  // A std::string because a decoded value may contain a NUL byte. Such rows pass the length too,
  // as in std::string("a\xFF\0", 3), or the value would be cut to two bytes.
  std::string value;
  const char* suffix;
};

std::string kind_name(LiteralKind k) {
  // Indexed by the enumerator's integer value, so the order must follow the declaration of
  // LiteralKind; the index is not checked against the ten entries.
  static const char* const names[] = {"Str",     "RawStr", "ByteStr", "RawByteStr", "CStr",
                                      "RawCStr", "Char",   "Byte",    "Integer",    "Float"};
  return names[static_cast<int>(k)];
}

TEST(LiteralDecode, WellFormed) {
  using K = LiteralKind;
  // Numbers keep their spelling and only the suffix is split off: 0x1F_u8 gives the value 0x1F_
  // and the suffix u8. Strings are decoded instead: \x41 becomes A, CRLF becomes one newline, and
  // a backslash at a line end drops the break and the whitespace after it.
  const DecodeCase cases[] = {
      // Strings and their escapes.
      {R"("")", K::Str, "", ""},
      {R"("a\nb\r\t\\\0\'\"")", K::Str, std::string("a\nb\r\t\\\0'\"", 9), ""},
      {R"("\x41\x7F")", K::Str, "A\x7F", ""},
      {R"("\u{41}\u{1F600}\u{10_FFFF}")", K::Str, "A\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", ""},
      {R"("\u{0000_41}")", K::Str, "A", ""},
      {"\"a\\\n   \t b\"", K::Str, "ab", ""},
      {"\"a\\\n\n  b\"", K::Str, "ab", ""},
      {"\"line\nbreak\"", K::Str, "line\nbreak", ""},
      {"\"crlf\r\nend\"", K::Str, "crlf\nend", ""},
      {"\"\xC3\xA9\"", K::Str, "\xC3\xA9", ""},
      {R"("tail"suffix)", K::Str, "tail", "suffix"},
      // Raw strings.
      {R"(r"a\n")", K::RawStr, "a\\n", ""},
      {R"(r#"a"b"#)", K::RawStr, "a\"b", ""},
      {R"(r##"a"#b"##)", K::RawStr, "a\"#b", ""},
      {R"(r"x"_s)", K::RawStr, "x", "_s"},
      // Byte strings.
      {R"(b"a\xFF\0")", K::ByteStr, std::string("a\xFF\0", 3), ""},
      {R"(br"\x")", K::RawByteStr, "\\x", ""},
      {R"(br#"q"q"#)", K::RawByteStr, "q\"q", ""},
      // C strings.
      {R"(c"a\xFF\u{E9}")", K::CStr, "a\xFF\xC3\xA9", ""},
      {R"(cr#"a\0"#)", K::RawCStr, "a\\0", ""},
      // Characters and bytes.
      {"'a'", K::Char, "a", ""},
      {R"('\u{1F600}')", K::Char, "\xF0\x9F\x98\x80", ""},
      {R"('\'')", K::Char, "'", ""},
      {R"('"')", K::Char, "\"", ""},
      {"'\xE6\x97\xA5'", K::Char, "\xE6\x97\xA5", ""},
      {R"(b'\xFF')", K::Byte, "\xFF", ""},
      {"b'a'", K::Byte, "a", ""},
      {"'x'c", K::Char, "x", "c"},
      // Integers.
      {"0", K::Integer, "0", ""},
      {"1_000", K::Integer, "1_000", ""},
      {"0x1F_u8", K::Integer, "0x1F_", "u8"},
      {"0xABCDEFi64", K::Integer, "0xABCDEF", "i64"},
      {"0o17usize", K::Integer, "0o17", "usize"},
      {"0b1010_i128", K::Integer, "0b1010_", "i128"},
      {"1foo", K::Integer, "1", "foo"},
      {"0x1e", K::Integer, "0x1e", ""},
      {"-5i32", K::Integer, "-5", "i32"},
      // Floats.
      {"1.0", K::Float, "1.0", ""},
      {"1.", K::Float, "1.", ""},
      {"1e10", K::Float, "1e10", ""},
      {"1.5E-3_f64", K::Float, "1.5E-3_", "f64"},
      {"1e+3", K::Float, "1e+3", ""},
      {"1e_3", K::Float, "1e_3", ""},
      {"0e5", K::Float, "0e5", ""},
      {"2f32", K::Float, "2", "f32"},
      {"1.0f64", K::Float, "1.0", "f64"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<LiteralInfo> info = decode_literal(c.text);
    // Ends the whole test at the first text that fails to decode, because the next lines
    // dereference info.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(kind_name(info->kind), kind_name(c.kind));
    EXPECT_EQ(info->value, c.value);
    EXPECT_EQ(info->suffix, c.suffix);
  }
}

TEST(LiteralDecode, Malformed) {
  const char* const cases[] = {
      "",
      "\"abc",
      R"("\q")",
      R"("\x80")",
      R"("\x4")",
      R"("\u{}")",
      R"("\u{_1}")",
      R"("\u{1234567}")",
      R"("\u{110000}")",
      R"("\u{D800}")",
      R"("\u41")",
      R"("\u{41")",
      R"("a"_)",
      "'a'_",  // `_` alone is no suffix
      "\"bare\rcr\"",
      R"("a" "b")",
      R"("a"-)",
      R"(r#"a"##)",
      R"(r#"a")",
      R"(r#a"a"#)",
      R"(b"\u{41}")",
      "b\"\xC3\xA9\"",
      R"(br"é")",
      R"(b'\u{41}')",
      "b'\xC3\xA9'",
      R"(c"a\0")",
      R"(c"\x00")",
      R"(c"\u{0}")",
      "c\"a\0\"",
      "''",
      "'ab'",
      R"('\')",
      "'\n'",
      "'\t'",
      "'''",
      "'a",
      R"('\x80')",
      "0x",
      "0b",
      "0b_",
      "0b12",
      "0o8",
      "1e",
      "1e+",
      "1.0e",
      "1ex",
      "0x1.0",
      "0b1.0",
      "0o7.",
      "1.foo",
      "1..2",
      "1.0.0",
      "- 1",
      "-",
      "-x",
      "x",
      "1 ",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(decode_literal(text).has_value()) << text;
  }
  // Past the compiler's limit of 255 `#`s.
  std::string many(256, '#');
  EXPECT_FALSE(decode_literal("r" + many + "\"x\"" + many).has_value());
  std::string most(255, '#');
  EXPECT_TRUE(decode_literal("r" + most + "\"x\"" + most).has_value());
}

TEST(LiteralDecode, StringValueOnlyForPlainAndRawStrings) {
  Span s = Span::call_site();
  EXPECT_EQ(string_literal_value(TokenTree::literal(R"("a\tb")", s)), "a\tb");
  EXPECT_EQ(string_literal_value(TokenTree::literal(R"(r#"x"#)", s)), "x");
  for (const char* text : {R"(b"a")", R"(c"a")", R"("a"s)", "'a'", "1", R"(br"a")", R"("\q")"}) {
    EXPECT_FALSE(string_literal_value(TokenTree::literal(text, s)).has_value()) << text;
  }
  EXPECT_FALSE(string_literal_value(TokenTree::ident("r", s)).has_value());
}

TEST(LiteralEncode, StringEscapesRoundTrip) {
  struct Case {
    std::string value;
    const char* text;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"ab\tc\"", R"("ab\tc\"")"},  // escapes after a plain start
      {"q\"b\\", R"("q\"b\\")"},
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"it's", R"("it's")"},
      {"\xC3\xA9\xE6\x97\xA5", "\"\xC3\xA9\xE6\x97\xA5\""},  // é 日 stay
      {"\xE2\x80\xAE", R"("\u{202e}")"},                     // right-to-left override
      {"\xC2\x85", R"("\u{85}")"},                           // a C1 control
      {"a\xFF", "\"a\xEF\xBF\xBD\""},                        // not UTF-8
  };
  for (const Case& c : cases) {
    TokenTree t = make_string_literal(c.value, Span::call_site());
    EXPECT_EQ(t.text(), c.text);
    // The byte 0xFF is not UTF-8 and is written as U+FFFD, bytes EF BF BD, so reading it back
    // gives four bytes instead of the original two and cannot match.
    if (c.value != "a\xFF") {
      EXPECT_EQ(string_literal_value(t), c.value) << c.text;
    }
  }
}

TEST(LiteralEncode, Integers) {
  EXPECT_EQ(make_int_literal(1, "usize", Span::call_site()).text(), "1usize");
  EXPECT_EQ(make_int_literal(18446744073709551615u, "", Span::call_site()).text(),
            "18446744073709551615");
  // A suffix must not change how the number reads: 1 followed by e3 would be the float 1e3, and
  // the space in "u 8" would split the token.
  EXPECT_THROW(make_int_literal(1, "e3", Span::call_site()), Failure);
  EXPECT_THROW(make_int_literal(1, "u 8", Span::call_site()), Failure);
}

TEST(LiteralScan, TokenExtentFollowsTheCompiler) {
  struct Case {
    const char* text;
    size_t length;
    // False when a literal opens but does not close. An extent is still returned, so "abc without
    // its closing quote gives length 4 here, while decode_literal gives nothing.
    bool terminated;
  };
  // A dot joins the number only if no second dot or name follows: 1. has length 2, but 1..2 and
  // 1.foo stop at 1. In r#"a"## the literal ends after the one mark that matches its opening, at
  // length 6.
  const Case cases[] = {
      {"1..2", 1, true},         {"1.foo", 1, true},       {"1.", 2, true},
      {"1.0.0", 3, true},        {"1.e3", 1, true},        {"0x1F_u8+", 7, true},
      {"\"a\\\"b\" x", 6, true}, {"r#\"a\"#b c", 7, true}, {"r#\"a\"##", 6, true},
      {"'a' b", 3, true},        {"b'a'", 4, true},        {"\"abc", 4, false},
      {"'\\x/", 3, false},
  };
  for (const Case& c : cases) {
    std::optional<LiteralExtent> e = scan_literal(c.text);
    ASSERT_TRUE(e.has_value()) << c.text;
    EXPECT_EQ(e->length, c.length) << c.text;
    EXPECT_EQ(e->terminated, c.terminated) << c.text;
  }
  // These give no extent at all, unlike an unterminated literal: a quote before a name with no
  // closing quote reads as a lifetime, and r#type is a raw identifier.
  for (const char* text : {"'a", "'static", "r#type", "b", "br", "x\"a\"", "'ab", ""}) {
    EXPECT_FALSE(scan_literal(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kalvex
