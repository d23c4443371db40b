#include "syntax/quote.hpp"

#include <gtest/gtest.h>

#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

TokenStream lexed(std::string_view text) { return lex_with_span(text, Span::input(7)); }

TokenStream quote(std::string_view text, Holes holes = {}) { return Template(text).fill(holes); }

// A node type as the syntax layer writes them.
struct Node {
  void to_tokens(TokenStream& out) const { out.push(TokenTree::ident("node", Span::input(3))); }
};

TEST(Quote, HolesAreFilledInsideNestedGroups) {
  TokenTree name = TokenTree::ident("target", Span::input(1));
  TokenStream args = lexed("a, b");
  TokenStream out =
      quote("unsafe { #name::<#params>(#args) [#name «#args»] } #node",
            {{"name", name}, {"params", lexed("T")}, {"args", args}, {"node", Node{}}});
  EXPECT_EQ(out.to_string(true),
            "unsafe { target ::< T > ( a , b ) [ target \xC2\xAB a , b \xC2\xBB ] } node");
  // Written tokens, delimiters included, carry the call-site span; hole tokens keep theirs.
  EXPECT_EQ(out[0].span(), Span::call_site());
  const TokenTree& body = out[1];
  EXPECT_EQ(body.span(), Span::call_site());
  EXPECT_EQ(body.close_span(), Span::call_site());
  EXPECT_EQ(body.stream()[0].span(), Span::input(1));
  EXPECT_EQ(body.stream()[1].span(), Span::call_site());
  const TokenTree& call = body.stream()[6];
  ASSERT_TRUE(call.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(call.stream()[0].span(), Span::input(7));
  EXPECT_EQ(out[2].span(), Span::input(3));
}

TEST(Quote, PunctuationBeforeAHoleIsAlone) {
  TokenStream out = quote("::#x &#y", {{"x", lexed("a")}, {"y", lexed("=b")}});
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].spacing(), Spacing::Joint);
  EXPECT_EQ(out[1].spacing(), Spacing::Alone);
  EXPECT_EQ(out[3].spacing(), Spacing::Alone);  // `&` before the hole
  EXPECT_EQ(out[4].spacing(), Spacing::Alone);  // the hole's own `=` keeps its spacing
}

TEST(Quote, HashWithoutIdentifierIsWritten) {
  TokenStream out = quote("#[inline] #![x] # (y) #", {});
  EXPECT_EQ(out.to_string(), "# [ inline ] #! [ x ] # ( y ) #");
  // A hole bound to nothing vanishes; groups without holes are shared, not rebuilt.
  TokenStream empty = quote("f(#none) g(1)", {{"none", TokenStream{}}});
  EXPECT_EQ(empty.to_string(), "f () g ( 1 )");
  TokenStream again = quote("g(1) #none", {{"none", TokenStream{}}});
  EXPECT_EQ(again.to_string(), "g ( 1 )");
}

TEST(Quote, FilledTwiceSharesHoleFreeGroupsWithTheTemplate) {
  // One template per use site, built once: the same object on every pass.
  auto site = [] { return &KX_TEMPLATE("f(#x) { a [b] } #x"); };
  EXPECT_EQ(site(), site());
  const Template& tmpl = *site();
  TokenStream one = tmpl.fill({{"x", lexed("1")}});
  TokenStream two = tmpl.fill({{"x", lexed("2 3")}});
  EXPECT_EQ(one.to_string(), "f ( 1 ) { a [ b ] } 1");
  EXPECT_EQ(two.to_string(), "f ( 2 3 ) { a [ b ] } 2 3");
  // The brace group has no hole: both fills hold the same contents, not copies.
  EXPECT_EQ(one[2].shared_stream(), two[2].shared_stream());
  EXPECT_NE(one[1].shared_stream(), two[1].shared_stream());
  // A template without holes hands back its own tokens.
  EXPECT_EQ(KX_TEMPLATE("g(1)").fill().to_string(), "g ( 1 )");
}

TEST(Quote, FailuresThrow) {
  try {
    (void)quote("a #missing b", {{"present", lexed("x")}});
    FAIL() << "no Failure";
  } catch (const Failure& f) {
    EXPECT_NE(f.message().find("no binding for `#missing`"), std::string::npos) << f.message();
  }
  // Inside a group too, and on the second fill of one template as on the first.
  const Template tmpl("f(#x) #y");
  EXPECT_NO_THROW((void)tmpl.fill({{"x", lexed("1")}, {"y", lexed("2")}}));
  EXPECT_THROW((void)tmpl.fill({{"y", lexed("2")}}), Failure);
  EXPECT_THROW((void)quote("(#x"), Failure);
}

TEST(Quote, PushSeparated) {
  TokenStream out;
  push_separated(out, {lexed("a"), lexed("b c"), lexed("d")}, "::");
  EXPECT_EQ(out.to_string(), "a :: b c :: d");
  EXPECT_EQ(out[1].span(), Span::call_site());
  TokenStream none;
  push_separated(none, {}, ",");
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kalvex
