/*
 * Checks how match_target_impl turns a feature list and its target arms into one brace group of
 * cfg-gated bodies, and which error a malformed input gives. Rendering is compared as printed
 * text, with the expected Rust source sent through the same lexer and printer, so its line breaks
 * and indentation drop out. Printed text carries no positions, so the span and error tests keep
 * the LexedSource and look at tokens or at the source under a span. The error cases call
 * MatchTarget::parse first, then confirm that match_target_impl renders that same error.
 */
#include "expand/match_target.hpp"

#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

using testing::lexed;
using testing::printed;

// The LexedSource is a temporary that lives to the end of the return statement, so the output is
// printed while its source still exists.
std::string expanded(std::string_view input) {
  return match_target_impl(lexed(input).tokens).to_string();
}

// The rendered arms exclude one another: each cfg joins the arm's own condition with
// `not(any(...))` over the conditions of the arms before it, and the tail negates them all. For
// "x86+sse" | "aarch64+fp16" the second arm excludes x86 with sse, and the tail lists both. The
// first arm has nothing to exclude, and an empty `any()` is false, so its `not(any())` holds.
TEST(MatchTarget, Rendering) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The first literal of an input is the clone's feature list. It is matched by decoded value, so
  // `r#"a"b"#` covers the escaped `a\"b` and leaves `all()` in that feature's place. Features come
  // out sorted: "x86+sse2+sse" tests sse before sse2.
  const Case cases[] = {
      // The clone's own features become `all()`; the default clone keeps every test.
      {R"("sse2" "x86+sse+sse2" => 1)",
       R"({ #[cfg(all(all(target_arch = "x86", target_feature = "sse", all()), not(any())))] { 1 }
            #[cfg(not(any(all(target_arch = "x86", target_feature = "sse", all()))))]
            ::core::compile_error! { "no matching target" } })"},
      {R"("" "x86+sse2+sse" => 1,)",
       R"({ #[cfg(all(all(target_arch = "x86", target_feature = "sse", target_feature = "sse2"),
                      not(any())))] { 1 }
            #[cfg(not(any(all(target_arch = "x86", target_feature = "sse",
                              target_feature = "sse2"))))]
            ::core::compile_error! { "no matching target" } })"},
      // Alternatives give one arm each, with its own copy of the body.
      {R"("" "x86+sse" | "aarch64+fp16" => work())",
       R"({ #[cfg(all(all(target_arch = "x86", target_feature = "sse"), not(any())))] { work() }
            #[cfg(all(all(target_arch = "aarch64", target_feature = "fp16"),
                      not(any(all(target_arch = "x86", target_feature = "sse")))))] { work() }
            #[cfg(not(any(all(target_arch = "x86", target_feature = "sse"),
                          all(target_arch = "aarch64", target_feature = "fp16"))))]
            ::core::compile_error! { "no matching target" } })"},
      {R"("" | "x86_64" => 1)",
       R"({ #[cfg(all(all(target_arch = "x86_64"), not(any())))] { 1 }
            #[cfg(not(any(all(target_arch = "x86_64"))))]
            ::core::compile_error! { "no matching target" } })"},
      // Earlier conditions in arm order; two equal targets both stay.
      {R"("avx" "x86_64+avx" => { a(); b() } "x86" => 2, "x86" => 3, _ => 0)",
       R"({ #[cfg(all(all(target_arch = "x86_64", all()), not(any())))] { { a(); b() } }
            #[cfg(all(all(target_arch = "x86"), not(any(all(target_arch = "x86_64", all())))))]
            { 2 }
            #[cfg(all(all(target_arch = "x86"),
                      not(any(all(target_arch = "x86_64", all()), all(target_arch = "x86")))))]
            { 3 }
            #[cfg(not(any(all(target_arch = "x86_64", all()), all(target_arch = "x86"),
                          all(target_arch = "x86"))))]
            { 0 } })"},
      // No arms, a lone default, a default that is not a block.
      {R"("")", R"({ #[cfg(not(any()))] ::core::compile_error! { "no matching target" } })"},
      {R"("avx" _ => fallback())", R"({ #[cfg(not(any()))] { fallback() } })"},
      {R"("" "x86_64" => 1, _ => value + 1,)",
       R"({ #[cfg(all(all(target_arch = "x86_64"), not(any())))] { 1 }
            #[cfg(not(any(all(target_arch = "x86_64"))))] { value + 1 } })"},
      // New literals are escaped; the feature list may be a raw string.
      {R"(r#"a"b"# "x86+a\"b+c" => 1)",
       R"({ #[cfg(all(all(target_arch = "x86", all(), target_feature = "c"), not(any())))] { 1 }
            #[cfg(not(any(all(target_arch = "x86", all(), target_feature = "c"))))]
            ::core::compile_error! { "no matching target" } })"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed input tells which
  // one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(expanded(c.input), printed(c.expected)) << c.input;
  }
}

TEST(MatchTarget, Spans) {
  // The source stays in a named variable because a span of its tokens is compared below. `=>`
  // lexes as two tokens, which puts `value` at index 4.
  LexedSource source = lexed(R"("avx" "x86_64+avx" => value)");
  TokenStream out = match_target_impl(source.tokens);
  ASSERT_EQ(out.size(), 1u);
  // A group has an opening and a closing span that can differ, hence the two checks.
  EXPECT_TRUE(out[0].span().is_call_site());
  EXPECT_TRUE(out[0].close_span().is_call_site());
  const TokenStream& items = out[0].stream();
  // `#`, `[...]`, `{ value }`, `#`, `[...]`, compile_error...
  EXPECT_TRUE(items[0].span().is_call_site());
  EXPECT_TRUE(items[1].span().is_call_site());
  ASSERT_TRUE(items[2].is_group(Delimiter::Brace));
  EXPECT_TRUE(items[2].span().is_call_site());
  EXPECT_EQ(items[2].stream()[0].span(), source.tokens[4].span());
  // `cfg ( all ( COND , ...`: the new arch literal is at the call site.
  const TokenStream& cond = items[1].stream()[1].stream()[1].stream()[1].stream();
  // Index 1 at each step of the path skips a name to reach its parentheses: those of `cfg`, of the
  // outer `all`, then of the inner `all`. The size is asserted first because index 2, the arch
  // literal, and index 4, the `all` that replaced avx, are read next.
  ASSERT_EQ(cond.size(), 6u);  // target_arch = "x86_64" , all ()
  EXPECT_TRUE(cond[2].span().is_call_site());
  EXPECT_TRUE(cond[4].span().is_call_site());
}

TEST(MatchTarget, InvisibleGroupsAreLookedThrough) {
  // The escaped bytes are the UTF-8 guillemets that the lexer reads as an invisible group, the
  // form in which a macro fragment arrives.
  EXPECT_EQ(expanded("\"\" \xC2\xAB\"x86_64\"\xC2\xBB => 1"), expanded(R"("" "x86_64" => 1)"));
}

// A leading `|` belongs to the arm: `| _` is the default arm, `| "a" | "b"` two targets.
TEST(MatchTarget, LeadingVert) {
  // Here `|` must not count as a separator between alternatives, since `_` is refused as an
  // alternative, as the error table shows.
  EXPECT_EQ(expanded(R"("" "x86_64+avx2" => 8, | _ => 1)"),
            expanded(R"("" "x86_64+avx2" => 8, _ => 1)"));
  EXPECT_EQ(expanded(R"("" | "x86_64+avx2" => 8, | "x86" => 2)"),
            expanded(R"("" "x86_64+avx2" => 8, "x86" => 2)"));
}

TEST(MatchTarget, Errors) {
  struct Case {
    const char* input;
    const char* message;  // nullptr: the parser's own message, not checked
    const char* under;    // source text under the error span
  };
  // The span depends on the pattern. A bad alternative after `|` is blamed alone, so `"x86_64" |
  // 1` points at `1`, while a guarded arm is blamed from its pattern through the guard. After a
  // default arm, the error sits on the next arm's pattern.
  const Case cases[] = {
      {R"("" #[inline] "x86_64" => 1)", "unexpected attribute", "#[inline]"},
      {R"("" "x86" => 1, #[a] #[b] "x86_64" => 1)", "unexpected attribute", "#[a]"},
      {R"("" 1 => true)", "expected a string literal", "1"},
      {R"("" -1 => true)", "expected a string literal", "-1"},
      {R"("" b"x86" => true)", "expected a string literal", R"(b"x86")"},
      {R"("" 'x' => true)", "expected a string literal", "'x'"},
      {R"("" true => 1)", "expected a string literal", "true"},
      {R"("" "x86_64" | 1 => true)", "expected a string literal", "1"},
      {R"("" "x86_64" | _ => true)", "expected a string literal", "_"},
      {R"("" "x86_64" | x => true)", "expected a string literal", "x"},
      {R"("" "x86_64" | ("x86") => true)", "expected a string literal", R"(("x86"))"},
      {R"("" "x86_64" if true => 1)", "expected string literal", R"("x86_64" if true)"},
      {R"("" _ if cond => 1)", "expected string literal", "_ if cond"},
      {R"("" x => 1)", "expected string literal", "x"},
      {R"("" ("x86") => 1)", "expected string literal", R"(("x86"))"},
      {R"("" (a, b) => 1)", "expected string literal", "(a, b)"},
      {R"("" 1..=2 => 1)", "expected string literal", "1..=2"},
      {R"("" Foo::Bar => 1)", "expected string literal", "Foo::Bar"},
      {R"("" _ => fallback(), "x86_64" => 1)", "unreachable targets", R"("x86_64")"},
      {R"("" _ => 1, _ => 2)", "unreachable targets", "_"},
      {R"("" "x86_64+" => 1)", "feature string cannot be empty", R"("x86_64+")"},
      {R"("" "x86_64" | "+x" => 1)", "invalid architecture specifier", R"("+x")"},
      // No opening literal, or an arm that is not well formed.
      {R"("x86" => 1)", nullptr, "="},
      {R"(x "x86" => 1)", "expected string literal", "x"},
      {R"("" "x86_64" => 1 "x86" => 2)", nullptr, R"("x86")"},
      {R"("" "x86_64" 1)", nullptr, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    LexedSource source = lexed(c.input);
    syntax::Cursor cursor(source.tokens);
    auto match = MatchTarget::parse(cursor);
    // ASSERT_FALSE leaves the whole test, not just this case, so error() is not read from a
    // successful result.
    ASSERT_FALSE(match.ok());
    // Cases without a message still have their span checked. In `"x86" => 1` the sole literal is
    // taken as the feature list, so the failure lands on `=`.
    if (c.message) {
      EXPECT_EQ(match.error().message, c.message);
    }
    EXPECT_EQ(source.text_of(match.error().start, match.error().end), c.under)
        << match.error().message;
    // Through the entry the error is the whole output.
    EXPECT_EQ(match_target_impl(source.tokens).to_string(),
              match.error().to_compile_error().to_string());
  }

  // With no tokens there is no source text to point at, so the message alone is checked.
  TokenStream nothing;
  syntax::Cursor empty(nothing);
  auto none = MatchTarget::parse(empty);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "unexpected end of input, expected string literal");
}

}  // namespace
}  // namespace kalvex
