#include "syntax/quote.hpp"

#include <gtest/gtest.h>

#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

TokenStream lexed(std::string_view text) { return lex_with_span(text, Span::input(7)); }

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

TEST(Quote, FailuresThrow) {
  try {
    (void)quote("a #missing b", {{"present", lexed("x")}});
    FAIL() << "no Failure";
  } catch (const Failure& f) {
    EXPECT_NE(f.message().find("#missing"), std::string::npos) << f.message();
  }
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
