/*
 * Checks the rewriting of cfg predicates against a list of enabled target features, and the three
 * macro entries built on it. Source text is lexed, parsed into meta items and given to
 * cfg::transform, which takes the list from the first item and replaces each `target_feature =
 * "x"` in the second with `all()` when x is listed. The rest of the predicate must come back as
 * written, spans included. Failures come in two forms that the tests keep apart: an error value
 * that carries a source position, and a thrown Failure. The later tests call the entries with
 * argument and item tokens and compare their whole output.
 */
#include "expand/cfg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "syntax/parse.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

using testing::lexed;
using testing::printed;

// `cfg::transform` on `target_features = "LIST", PREDICATE`, printed; "" on an error value.
std::string rewritten(std::string_view list, std::string_view predicate) {
  // The list is pasted between quotes as it stands, so it must not contain quotes or backslashes
  // of its own.
  LexedSource source =
      lexed("target_features = \"" + std::string(list) + "\", " + std::string(predicate));
  auto args = syntax::parse_meta_list(source.tokens);
  // Throwing here keeps a mistake in the test's own input from passing for the empty string that
  // marks a transform error.
  if (!args) throw Failure("test arguments do not parse: " + args.error().message);
  auto meta = cfg::transform(std::move(args).value());
  return meta ? meta->tokens().to_string() : "";
}

TEST(CfgTransform, WorkedExamples) {
  // Each pair is a predicate and its expected rewrite with `avx,avx2` enabled. A feature that is
  // not listed, such as `fma`, stays as a test and does not become false, and names match by exact
  // case.
  const std::pair<const char*, const char*> cases[] = {
      {R"(target_feature = "avx")", "all()"},
      {R"(all(target_feature = "avx", unix))", "all(all(), unix)"},
      {R"(any(target_feature = "fma", target_feature = "avx2"))",
       R"(any(target_feature = "fma", all()))"},
      {R"(not(target_feature = "avx2"))", "not(all())"},
      {R"(any(not(all(target_feature = "avx")), test))", "any(not(all(all())), test)"},
      {R"(target_feature = "fma")", R"(target_feature = "fma")"},
      {R"(target_feature = "AVX")", R"(target_feature = "AVX")"},
      {R"(target_arch = "x86_64")", R"(target_arch = "x86_64")"},
      {"unix", "unix"},
      {"all()", "all()"},
      {R"(custom(target_feature = "avx",))", "custom(all(),)"},
      // A raw string is a string literal too; other values are not tests of a feature.
      {R"(target_feature = r"avx")", "all()"},
      {"target_feature = 1", "target_feature = 1"},
      {R"(target_feature = b"avx")", R"(target_feature = b"avx")"},
      // Only the plain single identifier names the test.
      {R"(::target_feature = "avx")", R"(::target_feature = "avx")"},
      {R"(a::target_feature = "avx")", R"(a::target_feature = "avx")"},
      {R"(target_feature(avx))", R"(target_feature(avx))"},
      // Other delimiters are kept, their contents rewritten.
      {R"(custom[target_feature = "avx", unix])", "custom[all(), unix]"},
      {R"(custom{target_feature = "avx2",})", "custom{all(),}"},
      // Every depth, in order, with the input's own commas.
      {R"(all(any(not(all(any(target_feature = "avx2", x,), target_feature = "fma"),),
              target_feature = "avx"), y,))",
       R"(all(any(not(all(any(all(), x,), target_feature = "fma"),), all()), y,))"},
  };
  for (const auto& [predicate, expected] : cases) {
    // The expected text goes through printed so that its spacing agrees with that of a printed
    // token stream.
    EXPECT_EQ(rewritten("avx,avx2", predicate), printed(expected)) << predicate;
  }
}

TEST(CfgTransform, FeatureListStrings) {
  struct Case {
    const char* list;
    const char* predicate;
    const char* expected;
  };
  // The list is cut at each comma and nothing else. So `avx,` holds `avx` and an empty name, an
  // empty list holds just the empty name, and `avx, avx2` holds a second name that begins with a
  // space.
  const Case cases[] = {
      // The default clone: only the empty name matches.
      {"", R"(target_feature = "avx")", R"(target_feature = "avx")"},
      {"", R"(target_feature = "")", "all()"},
      {"avx,", R"(target_feature = "")", "all()"},
      {",avx", R"(target_feature = "")", "all()"},
      {",avx", R"(target_feature = "avx")", "all()"},
      {"avx", R"(target_feature = "")", R"(target_feature = "")"},
      // Names are not trimmed.
      {"avx, avx2", R"(target_feature = "avx2")", R"(target_feature = "avx2")"},
      {"avx, avx2", R"(target_feature = " avx2")", "all()"},
      {"sse4.1", R"(target_feature = "sse4.1")", "all()"},
      {"a b", R"(any(target_feature = "a", target_feature = "a b"))",
       "any(target_feature = \"a\", all())"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewritten(c.list, c.predicate), printed(c.expected))
        << '"' << c.list << "\" " << c.predicate;
  }
}

TEST(CfgTransform, FirstItemNameIsNotExamined) {
  // Only the value of the first item counts: `foo` supplies the list here just as
  // `target_features` would.
  LexedSource source = lexed(R"(foo = "avx", target_feature = "avx")");
  auto meta = cfg::transform(*syntax::parse_meta_list(source.tokens));
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->tokens().to_string(), printed("all()"));
}

TEST(CfgTransform, RebuiltListsKeepTheirSpans) {
  LexedSource source = lexed(R"(target_features = "avx", all(target_feature = "avx", unix,))");
  auto meta = cfg::transform(*syntax::parse_meta_list(source.tokens));
  ASSERT_TRUE(meta.ok());
  TokenStream out = meta->tokens();
  // The input tokens are `target_features`, `=`, the string, a comma, `all` and its group, which
  // puts the predicate at indices 4 and 5.
  const TokenTree& in_all = source.tokens[4];
  const TokenTree& in_group = source.tokens[5];
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].span(), in_all.span());
  EXPECT_EQ(out[1].span(), in_group.span());
  EXPECT_EQ(out[1].close_span(), in_group.close_span());
  const TokenStream& in = in_group.stream();
  const TokenStream& contents = out[1].stream();
  // Three tokens of the feature test shrink to two, `all` and `()`, so what follows moves down by
  // one: the comma at index 3 of the input is at index 2 of the output.
  ASSERT_EQ(contents.size(), 5u);  // all () , unix ,
  // The replacement is new, so its name and both ends of its group have call-site spans, while the
  // commas and `unix` keep theirs.
  EXPECT_TRUE(contents[0].span().is_call_site());
  EXPECT_TRUE(contents[1].span().is_call_site());
  EXPECT_TRUE(contents[1].close_span().is_call_site());
  EXPECT_EQ(contents[2].span(), in[3].span());
  EXPECT_EQ(contents[3].span(), in[4].span());
  EXPECT_EQ(contents[4].span(), in[5].span());
}

TEST(CfgTransform, Errors) {
  // The contents of a list are not meta items: the parser's error, inside them.
  LexedSource bad_list = lexed(R"(target_features = "avx", any(unix, all(1 + 2)))");
  // The outer list parses, because the contents of `all(...)` are read as meta items only during
  // the transform; the error therefore comes from here.
  auto meta = cfg::transform(*syntax::parse_meta_list(bad_list.tokens));
  ASSERT_FALSE(meta.ok());
  std::string under = std::string(bad_list.text_of(meta.error().start, meta.error().end));
  // The error may cover any part of `1 + 2`, so the test asks only that the marked text lies
  // within it.
  EXPECT_NE(std::string_view("1 + 2").find(under), std::string_view::npos)
      << meta.error().message << " at `" << under << "`";
  // An empty string is found in every string, so without this check an error that marks no text
  // would pass the search above.
  EXPECT_FALSE(under.empty());

  // The first item is not a name-value item.
  for (const char* first : {"target_features", R"(target_features("avx"))"}) {
    LexedSource source = lexed(std::string(first) + R"(, target_feature = "avx")");
    auto r = cfg::transform(*syntax::parse_meta_list(source.tokens));
    ASSERT_FALSE(r.ok()) << first;
    EXPECT_EQ(r.error().message, "expected name-value meta item");
    // The error covers the whole first item, including the parenthesized list in the second case.
    EXPECT_EQ(source.text_of(r.error().start, r.error().end), first);
  }

  // Only hand-written invocations get here: the expansion fails.
  for (const char* args : {R"(target_features = 1, unix)", R"(target_features = avx, unix)"}) {
    LexedSource source = lexed(args);
    // The item does have the name-value form here, but its value is a number or a path and not a
    // string literal. That is a thrown Failure, not an error value.
    try {
      (void)cfg::transform(*syntax::parse_meta_list(source.tokens));
      // Reached only if the transform returns normally, which would otherwise let the test pass
      // unnoticed.
      ADD_FAILURE() << args;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message(), "couldn't parse first argument");
    }
  }
  // Exactly two items are accepted. These lists hold none, one, one with a trailing comma, and
  // three.
  for (const char* args : {"", R"(target_features = "avx")", R"(target_features = "avx",)",
                           R"(target_features = "avx", unix, test)"}) {
    LexedSource source = lexed(args);
    EXPECT_THROW((void)cfg::transform(*syntax::parse_meta_list(source.tokens)), Failure) << args;
  }
}

TEST(CfgTransform, NestingIsBounded) {
  // Wraps a single feature test in the given number of `all(` and `)` pairs.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "all(";
    s += "target_feature = \"avx\"";
    for (int i = 0; i < depth; ++i) s += ")";
    return s;
  };
  // Each `all(` is 4 characters, so 100 of them end at offset 400, and the feature test that
  // follows is 22 characters long. Replacing just that part gives the expected text.
  EXPECT_EQ(rewritten("avx", nested(100)), printed(nested(100).replace(400, 22, "all()")));
  // Deeper than the lexer nests: built token by token.
  TokenStream predicate = lexed("target_feature = \"avx\"").tokens;
  // Each round moves the predicate so far into a new `all(...)` and makes that the predicate,
  // ending ten levels past the parser's limit.
  for (int i = 0; i < syntax::kMaxDepth + 10; ++i) {
    TokenStream wrapped;
    wrapped.push(TokenTree::ident("all", Span::call_site()));
    wrapped.push(TokenTree::group(Delimiter::Parenthesis, std::move(predicate), Span::call_site()));
    predicate = std::move(wrapped);
  }
  // The comma at the end separates the feature list from the predicate appended next.
  TokenStream args = lexed("target_features = \"avx\",").tokens;
  args.append(predicate);
  auto meta = cfg::transform(*syntax::parse_meta_list(args));
  ASSERT_FALSE(meta.ok());
  // Too much depth is an ordinary error value, so an entry can report it as a compile error.
  EXPECT_EQ(meta.error().message, "nesting too deep");
}

TEST(CfgTransform, PredicateFromAMetaFragment) {
  // A `$cfg:meta` fragment reaches the proc macro as an invisible group.
  EXPECT_EQ(rewritten("avx",
                      "\xC2\xAB"
                      R"(target_feature = "avx")"
                      "\xC2\xBB"),
            printed("all()"));
  // Inside the fragment the rewrite still goes down into nested lists and leaves `unix` alone.
  EXPECT_EQ(rewritten("avx",
                      "\xC2\xAB"
                      R"(any(unix, target_feature = "avx"))"
                      "\xC2\xBB"),
            printed("any(unix, all())"));
}

// ---- entries -----------------------------------------------------------------------------------

// Splits `#[name(ARGS)] ITEM` source into its argument and item tokens.
struct AttrCall {
  LexedSource source;
  TokenStream args;
  TokenStream item;
};
// The text must begin with an attribute of the form `#[name(...)]`. Token 0 is `#` and token 1 the
// bracket group, in which index 0 is the name and index 1 the argument group; everything from
// token 2 on is the item.
AttrCall attr_call(std::string_view text) {
  AttrCall call{lexed(text), {}, {}};
  const TokenStream& brackets = call.source.tokens[1].stream();
  call.args = brackets[1].stream();
  for (size_t i = 2; i < call.source.tokens.size(); ++i) call.item.push(call.source.tokens[i]);
  return call;
}

TEST(CfgEntries, InputsAndOutputs) {
  AttrCall cfg_call =
      attr_call(R"(#[target_cfg_impl(target_features = "avx", target_feature = "avx")] fn f() {})");
  TokenStream out = cfg::target_cfg_impl(cfg_call.args, cfg_call.item);
  EXPECT_EQ(out.to_string(), printed("#[cfg(all())] fn f() {}"));
  // The `#` and the bracket group are created by the entry, while the item follows from index 2
  // with its source spans.
  EXPECT_TRUE(out[0].span().is_call_site());
  EXPECT_TRUE(out[1].span().is_call_site());
  EXPECT_EQ(out[2].span(), cfg_call.item[0].span());

  // A comma after the last argument makes no difference to the output.
  for (const char* text :
       {R"(#[target_cfg_attr_impl(target_features = "", unix, inline)] fn f() {})",
        R"(#[target_cfg_attr_impl(target_features = "", unix, inline,)] fn f() {})"}) {
    AttrCall call = attr_call(text);
    EXPECT_EQ(cfg::target_cfg_attr_impl(call.args, call.item).to_string(),
              printed("#[cfg_attr(unix, inline)] fn f() {}"))
        << text;
  }
  // Only the predicate is rewritten; the attribute to apply, `path(a = "b")`, is passed through.
  AttrCall attr_rewritten = attr_call(
      R"(#[target_cfg_attr_impl(target_features = "avx", not(target_feature = "avx"), path(a = "b"))] struct S;)");
  EXPECT_EQ(cfg::target_cfg_attr_impl(attr_rewritten.args, attr_rewritten.item).to_string(),
            printed(R"(#[cfg_attr(not(all()), path(a = "b"))] struct S;)"));

  LexedSource f = lexed(R"(target_features = "sse2", target_feature = "sse2")");
  // This entry takes just the argument tokens, since a function-like macro has no item.
  TokenStream f_out = cfg::target_cfg_f_impl(f.tokens);
  EXPECT_EQ(f_out.to_string(), printed("::core::cfg!(all())"));
  EXPECT_TRUE(f_out[0].span().is_call_site());
  // Each `::` is two punctuation tokens, so the output runs `:`, `:`, `core`, `:`, `:`, `cfg` and
  // index 5 is the macro name.
  EXPECT_TRUE(f_out[5].span().is_call_site());
}

TEST(CfgEntries, ErrorsAreTheWholeOutput) {
  // Arguments that are not meta items: only the parser's error, the item is gone.
  AttrCall call = attr_call(R"(#[target_cfg_impl(target_features = "", 1 + 2)] fn f() {})");
  // Taking the expected error from the parser itself avoids fixing its wording here, and all three
  // entries must print that same error.
  auto parse_error = syntax::parse_meta_list(call.args);
  ASSERT_FALSE(parse_error.ok());
  std::string expected = parse_error.error().to_compile_error().to_string();
  EXPECT_EQ(cfg::target_cfg_impl(call.args, call.item).to_string(), expected);
  EXPECT_EQ(cfg::target_cfg_attr_impl(call.args, call.item).to_string(), expected);
  EXPECT_EQ(cfg::target_cfg_f_impl(call.args).to_string(), expected);

  // An error of the rewrite.
  AttrCall nested = attr_call(R"(#[target_cfg_impl(target_features = "", all(1 + 2))] fn f() {})");
  // Here the argument list parses and the rewrite fails inside `all(...)`, so the expected error
  // is taken from the transform.
  auto rewrite_error = cfg::transform(*syntax::parse_meta_list(nested.args));
  ASSERT_FALSE(rewrite_error.ok());
  EXPECT_EQ(cfg::target_cfg_impl(nested.args, nested.item).to_string(),
            rewrite_error.error().to_compile_error().to_string());

  // The attribute form is used only to get an argument stream through attr_call; the item `x` is
  // not passed on.
  AttrCall not_name_value = attr_call(R"(#[target_cfg_f_impl(features, unix)] x)");
  // Only printed text is compared, so the span given to the expected error has no effect.
  EXPECT_EQ(
      cfg::target_cfg_f_impl(not_name_value.args).to_string(),
      Error("expected name-value meta item", Span::call_site()).to_compile_error().to_string());
}

TEST(CfgEntries, ArgumentCountsOfTargetCfgAttrImpl) {
  TokenStream item = lexed("fn f() {}").tokens;
  // Three arguments: the feature list, the predicate, the attribute.
  LexedSource three = lexed(R"(target_features = "", unix, inline)");
  // The last argument is taken off as the attribute, and the other two are what the transform
  // needs: the list and the predicate.
  EXPECT_EQ(cfg::target_cfg_attr_impl(three.tokens, item).to_string(),
            printed("#[cfg_attr(unix, inline)] fn f() {}"));
  // One argument becomes the attribute, leaving nothing to rewrite; four leave three; none at all
  // fails before anything else.
  for (const char* args :
       {R"(target_features = "")", R"(target_features = "", unix, test, inline)", ""}) {
    LexedSource source = lexed(args);
    // A wrong count is thrown as a Failure and not returned as compile-error tokens, unlike the
    // parse errors above.
    EXPECT_THROW((void)cfg::target_cfg_attr_impl(source.tokens, item), Failure) << args;
  }
}

}  // namespace
}  // namespace kalvex
