/*
 * Checks how source text is cut into token trees: token boundaries, doc comments, the shebang
 * line, spans, invisible groups, errors and the nesting limit. Most tests run a table of sources
 * through lex_ok and compare both the printed stream and a string with one letter per tree, since
 * two different streams may print alike. The span tests keep the whole LexedSource, because
 * positions and source text are looked up there by span number. The last test closes the circle by
 * lexing what was printed.
 */
#include "tokens/lexer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tokens/error.hpp"

namespace kalvex {
namespace {

// Returns a value, so it reports with ADD_FAILURE, as the ASSERT macros work only in void
// functions. On failure the caller gets an empty stream and carries on; the message names the
// text.
TokenStream lex_ok(std::string_view text) {
  Result<LexedSource> r = lex(text);
  if (!r.ok()) {
    ADD_FAILURE() << "lexing `" << text << "` failed: " << r.error().message;
    return {};
  }
  // Keeps only the tokens; the span table and the source text are dropped, so tests that look up
  // positions call lex directly.
  return std::move(r).value().tokens;
}

// One letter per top-level tree: Ident, Punct, Literal, Group.
std::string kinds(const TokenStream& s) {
  std::string out;
  // The letters stand in the order of the kind's enum values, and the two must change together. A
  // group gives a single G whatever it holds: `#[x]` is "PG".
  for (const TokenTree& t : s) out += "IPLG"[static_cast<int>(t.kind())];
  return out;
}

struct Case {
  const char* source;
  const char* printed;  // to_string: a joint punctuation is glued to what follows
  const char* kinds;
};

TEST(Lexer, SpacingAndTokenBoundaries) {
  // A dot joins a number only if no identifier or second dot follows: `1.` is one literal, but
  // `1.foo` and `1.e3` are three trees and `1..2` is four. After `x.` the text `0.1` is still one
  // literal. In the row ending in `c` the source string is split because the hex escape before it
  // would take the `c` as a further digit.
  const Case cases[] = {
      {"a => b", "a => b", "IPPI"},
      {"a::b::<T>", "a :: b ::< T >", "IPPIPPPIP"},
      {"x..=y", "x ..= y", "IPPPI"},
      {"a =  > b", "a = > b", "IPPI"},
      {"&'a T", "& 'a T", "PPII"},  // a lifetime is not punctuation: `&` stays alone
      {"<'_>", "< '_ >", "PPIP"},
      {"'a'", "'a'", "L"},
      {"'static", "'static", "PI"},
      {"'r#a", "'r#a", "PI"},
      {"+/*c*/=", "+ =", "PP"},  // a comment separates like whitespace
      {"+//c\n=", "+ =", "PP"},
      {"#[x]", "# [ x ]", "PG"},
      {"-1", "- 1", "PL"},
      {"..'a'", ".. 'a'", "PPL"},  // `.` before a literal is alone
      {"1..2", "1 .. 2", "LPPL"},
      {"1.0", "1.0", "L"},
      {"1.", "1.", "L"},
      {"1.foo", "1 . foo", "LPI"},
      {"1.e3", "1 . e3", "LPI"},
      {"x.0.1", "x . 0.1", "IPL"},
      {"0x1F_u8", "0x1F_u8", "L"},
      {"1e-3", "1e-3", "L"},
      {"\"s\"suffix", "\"s\"suffix", "L"},
      {"r\"raw\" r#\"a\"b\"# br#\"x\"# b'a' b\"b\" c\"c\" cr\"d\"",
       "r\"raw\" r#\"a\"b\"# br#\"x\"# b'a' b\"b\" c\"c\" cr\"d\"", "LLLLLLL"},
      {"r#type b r c br", "r#type b r c br", "IIIII"},
      {"_ __ _x", "_ __ _x", "III"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
       "II"},
      {"a\t\n\r\x0B\x0C b\xE2\x80\xA8"
       "c",
       "a b c", "III"},
      {"$x ~!?@%^|", "$ x ~!?@%^|", "PIPPPPPPP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TokenStream s = lex_ok(c.source);
    EXPECT_EQ(s.to_string(true), c.printed);
    EXPECT_EQ(kinds(s), c.kinds);
  }
  TokenStream raw = lex_ok("r#type");
  // The `r#` is held as a flag and is not part of the text, though printing writes it again.
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_TRUE(raw[0].is_raw());
  EXPECT_EQ(raw[0].text(), "type");
}

TEST(Lexer, DocCommentsBecomeAttributes) {
  const Case cases[] = {
      {"/// hello", "# [ doc = \" hello\" ]", "PG"},
      {"///", "# [ doc = \"\" ]", "PG"},
      {"//! inner", "# ! [ doc = \" inner\" ]", "PPG"},
      {"/** block */", "# [ doc = \" block \" ]", "PG"},
      {"/*! in */", "# ! [ doc = \" in \" ]", "PPG"},
      {"/*!*/", "# ! [ doc = \"\" ]", "PPG"},
      {"/** a /* b */ c */", "# [ doc = \" a /* b */ c \" ]", "PG"},
      {"/// it's \"q\" \\ \t", "# [ doc = \" it\\'s \\\"q\\\" \\\\ \\t\" ]", "PG"},
      {"/// x\r\ny", "# [ doc = \" x\" ] y", "PGI"},
      {"/// a\xCC\x81\xE2\x80\x8B", "# [ doc = \" a\\u{301}\\u{200b}\" ]", "PG"},
      {"//// plain\nx", "x", "I"},
      {"/***/ /**/ /*** x */ x", "x", "I"},
      {"/* /* nested */ still */ x", "x", "I"},
      {"// line\nx // tail", "x", "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TokenStream s = lex_ok(c.source);
    EXPECT_EQ(s.to_string(), c.printed);
    EXPECT_EQ(kinds(s), c.kinds);
  }
}

TEST(Lexer, ShebangLineIsSkippedUnlessAnAttributeFollows) {
  // Only a `#!` at the very start counts, so one space before it is enough to keep the tokens. The
  // search for the `[` passes over spaces, newlines and plain comments; a doc comment does not
  // count as an attribute. Without a newline the skipped line is the whole input.
  const Case cases[] = {
      {"#!/usr/bin/env run\nfn", "fn", "I"},
      {"#! x", "", ""},
      {"#!///x\ny", "y", "I"},
      {"#![a] b", "#! [ a ] b", "PPGI"},
      {"#! /* c */ // d\n [a]", "#! [ a ]", "PPG"},
      {" #!x", "#! x", "PPI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TokenStream s = lex_ok(c.source);
    EXPECT_EQ(s.to_string(), c.printed);
    EXPECT_EQ(kinds(s), c.kinds);
  }
  // Fragments have no shebang.
  EXPECT_EQ(lex_with_span("#!x", Span::call_site()).size(), 3u);
}

TEST(Lexer, SpansNumberEveryTokenAndDelimiter) {
  // Numbering starts at 10 and follows the source, and a group takes one number for each
  // delimiter: f 10, ( 11, a 12, comma 13, b 14, ) 15, apostrophe 16, x 17.
  Result<LexedSource> r = lex("f(a,\n  b) 'x", 10);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const LexedSource& src = *r;
  // f ( a , b ) ' x
  ASSERT_EQ(src.spans.size(), 8u);
  const TokenStream& t = src.tokens;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].span(), Span::input(10));
  EXPECT_EQ(t[1].span(), Span::input(11));
  EXPECT_EQ(t[1].close_span(), Span::input(15));
  EXPECT_EQ(t[1].stream()[2].span(), Span::input(14));
  EXPECT_EQ(src.text_of(t[1].stream()[2].span()), "b");
  // The table starts at the first token, so the base is subtracted: 14 - 10 is entry 4, the `b`.
  // Lines and columns count from 1, which puts it in column 3 after two spaces.
  EXPECT_EQ(src.spans[14 - 10].line, 2u);
  EXPECT_EQ(src.spans[14 - 10].column, 3u);
  EXPECT_EQ(src.text_of(t[1].span(), t[1].close_span()), "(a,\n  b)");
  EXPECT_EQ(src.text_of(t[2].span(), t[3].span()), "'x");
  // A number below the base belongs to no token of this source and gives empty text, as does a
  // span that is not an input position.
  EXPECT_EQ(src.text_of(Span::input(9)), "");
  EXPECT_EQ(src.text_of(Span::call_site()), "");
  // Columns count characters, not bytes.
  Result<LexedSource> u = lex("\xC3\xA9\xC3\xA9 x");
  ASSERT_TRUE(u.ok());
  // Two accented letters and a space stand before the `x`; counted in bytes it would be column 6.
  EXPECT_EQ(u->spans[1].column, 4u);
  // A doc comment's tokens share the comment's span.
  Result<LexedSource> d = lex("/// d\nx");
  ASSERT_TRUE(d.ok());
  // One entry for the whole comment and one for `x`, although the comment turns into several
  // tokens.
  EXPECT_EQ(d->spans.size(), 2u);
  EXPECT_EQ(d->text_of(d->tokens[1].stream()[2].span()), "/// d");
}

TEST(Lexer, InvisibleGroupsForTests) {
  // The lexer reads the guillemets as the delimiters of a None group, so tests can write one as
  // text. They must pair up like brackets: the last check closes one with `)` and has to fail.
  TokenStream s = lex_ok("a \xC2\xAB b + c \xC2\xBB d");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[1].is_group(Delimiter::None));
  EXPECT_EQ(s[1].stream().size(), 3u);
  EXPECT_EQ(s.to_string(true), "a \xC2\xAB b + c \xC2\xBB d");
  EXPECT_FALSE(lex("\xC2\xAB a )").ok());
}

TEST(Lexer, ErrorsAreValues) {
  struct ErrCase {
    std::string source;
    const char* message_part;
  };
  // Each message is searched for a part only, so the rest of its wording, such as the position,
  // may change freely.
  const ErrCase cases[] = {
      {"(a", "unclosed delimiter `(`"},
      {"a)", "unexpected closing delimiter"},
      {"(a]", "mismatched closing delimiter"},
      {"{ ( }", "mismatched closing delimiter"},
      {"\"abc", "unterminated string"},
      {"r#\"abc\"", "unterminated raw string"},
      {"b'", "unterminated character"},
      {"'", "unterminated character"},
      {"x /* a /* b */", "unterminated block comment"},
      {"'0a", "lifetimes cannot start with a number"},
      {"r#crate", "cannot be a raw identifier"},
      {"r#_", "cannot be a raw identifier"},
      {"'r#self", "cannot be a raw lifetime"},
      {"foo\"x\"", "prefix `foo` is unknown"},
      {"k#x", "prefix `k` is unknown"},
      {"'a#x", "prefix `'a` is unknown"},
      {"1e", "invalid literal `1e`"},
      {"0b102", "invalid literal"},
      {"'ab'", "invalid literal"},
      {"\"\\q\"", "invalid literal"},
      {"a \xE2\x82\xAC", "unknown character"},
      {"a\\b", "unknown character"},
      {"\xC2\xB2", "unknown character"},  // a superscript digit cannot start anything
      {"a \xFF", "invalid UTF-8"},
      {"/// bare\rcr", "bare CR"},
  };
  for (const ErrCase& c : cases) {
    Result<LexedSource> r = lex(c.source);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos)
        << c.source << ": " << r.error().message;
  }
  // A mismatch is reported at the closing delimiter: the `(` is in column 3 and the `]` in column
  // 4.
  Result<LexedSource> r = lex("ok\n  (]");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("line 2, column 4"), std::string::npos) << r.error().message;
  // An unclosed delimiter is reported where it opens.
  Result<LexedSource> u = lex("a\n (b\n c");
  ASSERT_FALSE(u.ok());
  EXPECT_NE(u.error().message.find("line 2, column 2"), std::string::npos) << u.error().message;
}

// Pins only that 200 levels pass and that 100000 come back as an ordinary error; the exact limit
// lies between them and is left open.
TEST(Lexer, NestingDepthIsBounded) {
  std::string ok = std::string(200, '(') + std::string(200, ')');
  EXPECT_TRUE(lex(ok).ok());
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Result<LexedSource> r = lex(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("nested too deeply"), std::string::npos);
}

TEST(Lexer, LexWithSpanGivesEveryTokenTheSpan) {
  Span s = Span::mixed_site();
  TokenStream t = lex_with_span("a (b [c]) 'd /// e", s);
  // The trees are `a`, the group, the apostrophe, `d`, then `#` and the bracket group made from
  // the doc comment. The checks below reach into both groups, down to the doc string itself.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].span(), s);
  EXPECT_EQ(t[1].span(), s);
  EXPECT_EQ(t[1].close_span(), s);
  EXPECT_EQ(t[1].stream()[1].close_span(), s);
  EXPECT_EQ(t[1].stream()[1].stream()[0].span(), s);
  EXPECT_EQ(t[5].stream()[2].span(), s);
  // Unlike lex, which returns its errors, this function throws.
  EXPECT_THROW(lex_with_span("(", s), Failure);
}

TEST(Lexer, PrintedTokensLexBackEqual) {
  const char* const sources[] = {
      "fn f<'a, T: ?Sized>(x: &'a mut T) -> impl Fn() + 'a where T: 'static { x }",
      "match x { 1..=2 | 3 => {}, _ => a.0.1 += b'c' as u8 >> 2 }",
      "/// doc \"q\"\n#![inner] r#try!(\"s\"x, 1.5E-3_f64, 1., 'z', r##\"raw\"##) \xC2\xAB g "
      "\xC2\xBB",
      "$($x:tt)* ; # [cfg(a)] && || ::std ->",
  };
  for (const char* src : sources) {
    TokenStream first = lex_ok(src);
    std::string printed = first.to_string(true);
    TokenStream second = lex_ok(printed);
    // Equality cannot depend on spans: the doc comment of the third source gives all its tokens
    // one span, while its printed attribute is lexed token by token.
    EXPECT_EQ(first, second) << src << "\n printed: " << printed;
  }
}

}  // namespace
}  // namespace kalvex
