// Attributes, meta items and the nested-option reader.
#include <gtest/gtest.h>

#include <vector>

#include "syntax_test_util.hpp"

namespace kalvex::syntax {
namespace {

using testing::describe;
using testing::error_of;
using testing::lexed;
using testing::round_trip;
using testing::text_of;

// `$m:meta` fragments: read through, printed back in their groups.
TEST(SyntaxMeta, FragmentsPrintBack) {
  // `««a = 1»»` is a group within a group; both levels must be opened for the item to read as a
  // name-value pair.
  LexedSource src = lexed("«S», ««a = 1»», «b(c)», d");
  auto list = round_trip(src, [](const TokenStream& s) { return parse_meta_list(s); });
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE((*list)[0].path().is_ident("S"));
  EXPECT_TRUE((*list)[1].is<MetaNameValue>());
  EXPECT_TRUE((*list)[2].is<MetaList>());
}

TEST(SyntaxMeta, ListOfMetaItems) {
  LexedSource src = lexed(
      "inline, cfg_attr(test, allow(dead_code)), doc = \"fast path\", a::b, ::c[x], "
      "unsafe(no_mangle), target_feature = \"avx\",");
  auto list = round_trip(src, [](const TokenStream& s) { return parse_meta_list(s); });
  ASSERT_TRUE(list.ok());
  // Seven items are written; the comma after the last one adds no empty item and shows up in
  // trailing_punct() below.
  ASSERT_EQ(list->size(), 7u);
  EXPECT_TRUE((*list)[0].is<Path>());
  EXPECT_TRUE((*list)[1].is<MetaList>());
  EXPECT_TRUE((*list)[2].is<MetaNameValue>());
  EXPECT_TRUE((*list)[3].is<Path>());
  EXPECT_EQ((*list)[4].as<MetaList>().delimiter(), Delimiter::Bracket);
  // `unsafe` is a keyword, yet it is accepted as the path of a meta item.
  EXPECT_TRUE((*list)[5].path().is_ident("unsafe"));
  EXPECT_TRUE(list->trailing_punct());
  // The commas are the input's own.
  EXPECT_EQ(src.text_of(list->pairs[0].punct->span()), ",");
  // Nested lists parse on demand.
  auto nested = (*list)[1].as<MetaList>().parse_nested();
  ASSERT_TRUE(nested.ok());
  ASSERT_EQ(nested->size(), 2u);
  EXPECT_TRUE((*nested)[0].path().is_ident("test"));
  // The nested items keep spans into the original source, so text_of can still find their text
  // through src.
  EXPECT_EQ(text_of(src, (*nested)[1]), "allow(dead_code)");
  const MetaNameValue& nv = (*list)[2].as<MetaNameValue>();
  EXPECT_TRUE(nv.value->is<ExprLit>());
  EXPECT_EQ(nv.value->as<ExprLit>().lit.text(), "\"fast path\"");
  // is_ident() wants the whole path to be that one name, so `a::b` does not count as `a`.
  EXPECT_FALSE((*list)[3].path().is_ident("a"));

  EXPECT_TRUE(parse_meta_list(TokenStream{})->empty());
}

TEST(SyntaxMeta, Errors) {
  auto list = [](const TokenStream& s) { return parse_meta_list(s); };
  EXPECT_EQ(error_of("a b", list), "expected `,` @ b");
  EXPECT_EQ(error_of("\"x\"", list), "expected identifier @ \"x\"");
  // The first comma ends `a`; the second then stands where an item must begin.
  EXPECT_EQ(error_of("a, , b", list), "expected identifier @ ,");
  EXPECT_EQ(error_of("a =", list), "unexpected end of input, expected expression @ ");
  EXPECT_EQ(error_of("a::", list), "unexpected end of input, expected identifier @ ");
  auto meta = [](const TokenStream& s) { return parse_meta(s); };
  EXPECT_EQ(error_of("a, b", meta), "unexpected token @ ,");
}

TEST(SyntaxMeta, Attributes) {
  LexedSource src = lexed("#[cfg_attr(test, inline)]");
  auto a = round_trip(src, [](const TokenStream& s) { return parse_attribute_outer(s); });
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a->is_inner());
  EXPECT_TRUE(a->path().is_ident("cfg_attr"));
  // Token 1 is the bracket group that follows `#`. The printed attribute must reuse the contents
  // of the input's group instead of building them anew.
  EXPECT_EQ(a->tokens()[1].shared_stream(), src.tokens[1].shared_stream());
  auto attr = [](const TokenStream& s) { return parse_attribute_outer(s); };
  // The outer parser wants `[` right after `#`, so the `!` of an inner attribute is refused.
  EXPECT_EQ(error_of("#![inner]", attr), "expected `[` @ !");
  EXPECT_EQ(error_of("#[a] #[b]", attr), "unexpected token @ #");
  EXPECT_EQ(error_of("#[]", attr), "unexpected end of input, expected identifier @ ]");
  // `#[` `$m:meta` `]`: the meta item arrives in an invisible group.
  TokenStream meta;
  meta.push(TokenTree::group(Delimiter::None, lexed("doc = \"x\"").tokens, Span::call_site()));
  TokenStream input = lexed("#").tokens;
  input.push(TokenTree::group(Delimiter::Bracket, meta, Span::call_site()));
  auto g = parse_attribute_outer(input);
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_TRUE(g->meta.is<MetaNameValue>());
}

// Records every option the reader hands over; `targets` takes `(...)`, `dispatcher` takes
// `= "..."`, anything else is refused over the name.
struct Recorder {
  const LexedSource& src;
  std::vector<std::string> seen;
  // Called with the option's name already read and rest placed behind it. It must take its own
  // value and leave the comma to the reader, which reports a missing `,` for `targets(x)
  // dispatcher = "static"`.
  Status operator()(const Path& name, Cursor& rest) {
    if (name.is_ident("targets")) {
      // A missing group returns before the push, so `targets` alone records nothing.
      KX_TRY(auto group, rest.expect_group(Delimiter::Parenthesis));
      seen.push_back("targets" + group.stream().to_string());
      return Ok{};
    }
    if (name.is_ident("dispatcher")) {
      KX_CHECK(rest.expect_punct('='));
      KX_TRY(auto lit, parse_lit_str(rest));
      // text() includes the quotes, so they are part of the comparison; case matters too, and
      // `"Static"` is refused.
      if (lit.text() != "\"static\"") {
        // The error spans from the name to the last token taken, so it covers `dispatcher =
        // "Static"` and not just the value.
        return Error("expected `static`", name.first_span(), rest.last_span());
      }
      seen.push_back("dispatcher");
      return Ok{};
    }
    // `self::targets` ends here too, because is_ident() does not match a longer path; the span
    // covers the path from its first token to its last.
    return Error("unrecognized option", name.first_span(), name.last_span());
  }
};

TEST(SyntaxOptions, NestedOptions) {
  struct Case {
    const char* text;
    // Options accepted before an error stay recorded, so a failing case can still list names here.
    std::vector<std::string> seen;
    // Empty when the input is expected to parse.
    const char* error;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"targets(\"a\")", {"targets\"a\""}, ""},
      {"targets(\"a\"), dispatcher = \"static\",", {"targets\"a\"", "dispatcher"}, ""},
      {"self::targets(x)", {}, "unrecognized option @ self::targets"},
      {"::simd", {}, "unrecognized option @ ::simd"},
      {"fn", {}, "unrecognized option @ fn"},
      {"dispatcher = \"Static\"", {}, "expected `static` @ dispatcher = \"Static\""},
      {"dispatcher = 1", {}, "expected string literal @ 1"},
      {"dispatcher \"static\"", {}, "expected `=` @ \"static\""},
      {"targets(x) dispatcher = \"static\"", {"targetsx"}, "expected `,` @ dispatcher"},
      {"\"x86_64+avx\"", {}, "expected identifier @ \"x86_64+avx\""},
      {"targets(x),,", {"targetsx"}, "expected identifier @ ,"},
      {"targets", {}, "unexpected end of input, expected `(` @ "},
      {"a::", {}, "unexpected end of input, expected identifier @ "},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    Recorder rec{src, {}};
    // The lambda holds rec by reference, so the recorded names can be read after the call.
    Status st =
        parse_nested_options(src.tokens, [&](const Path& n, Cursor& r) { return rec(n, r); });
    EXPECT_EQ(rec.seen, c.seen) << c.text;
    EXPECT_EQ(st.ok() ? "" : describe(src, st.error()), c.error) << c.text;
  }
}

}  // namespace
}  // namespace kalvex::syntax
