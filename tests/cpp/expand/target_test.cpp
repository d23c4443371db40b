/*
 * Tests the path from a specifier literal such as "x86_64+avx2" to the tokens generated for it.
 * Parsing splits the literal into an architecture and a sorted feature list without duplicates,
 * and the rendering tests rely on that order in the attributes, name strings and feature tests
 * they expect. Errors are checked by message and by the source text under their span, which needs
 * the LexedSource kept alive. make_target_fn is tested last, as it combines parsing and rendering
 * in front of a user's function.
 */
#include "expand/target.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expand_test_util.hpp"
#include "syntax/parse.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"

namespace kalvex {
namespace {

using testing::lexed;
using testing::printed;

// Whether every token, group delimiters included, carries the call-site span.
bool all_call_site(const TokenStream& tokens) {
  // Groups are checked at both delimiters and then recursively, so one nested token with another
  // span fails the whole stream. An empty stream passes.
  for (const TokenTree& t : tokens) {
    if (!t.span().is_call_site() || !t.close_span().is_call_site()) return false;
    if (t.is_group() && !all_call_site(t.stream())) return false;
  }
  return true;
}

// Overloads the `printed` brought in by the using-declaration; the parameter type picks between
// Rust text and attributes.
std::string printed(const std::vector<syntax::Attribute>& attrs) {
  TokenStream out;
  for (const auto& attr : attrs) attr.to_tokens(out);
  return out.to_string();
}

// Reads the first token alone, so the text must hold one string literal. A specifier that does not
// parse throws, which marks a mistake in the test rather than a result to check.
Target parsed(std::string_view specifier_literal) {
  LexedSource source = lexed(specifier_literal);
  auto target = Target::parse(source.tokens[0]);
  if (!target) throw Failure("test target does not parse: " + target.error().message);
  return std::move(target).value();
}

struct ParseCase {
  // The source includes the quotes, so raw strings, escapes and suffixes can be tested. Cases that
  // expect an error leave `arch` null and `features` empty, and neither is then read.
  const char* literal;  // Rust source of the literal
  const char* arch;
  std::vector<std::string> features;
  const char* error;  // nullptr when the specifier is valid
};

TEST(TargetParse, SpecifiersAndTheirErrors) {
  const ParseCase cases[] = {
      {R"("x86_64+avx2+avx+avx2")", "x86_64", {"avx", "avx2"}, nullptr},
      {R"("aarch64")", "aarch64", {}, nullptr},
      {R"("x86+b+C+a")", "x86", {"C", "a", "b"}, nullptr},
      {R"("x86+avx512f+avx2+sse2+sse")", "x86", {"avx2", "avx512f", "sse", "sse2"}, nullptr},
      // Bytes above 0x7F sort after ASCII: the comparison is unsigned.
      {"\"x86+\xC3\xA9+z\"", "x86", {"z", "\xC3\xA9"}, nullptr},
      {R"("x86+ avx")", "x86", {" avx"}, nullptr},
      {R"("x86+avx,sse")", "x86", {"avx,sse"}, nullptr},
      {R"("X86_64+AVX")", "X86_64", {"AVX"}, nullptr},
      {R"("x86+a\"b\\c+sse4.1")", "x86", {"a\"b\\c", "sse4.1"}, nullptr},
      {R"(r"s390x+vector-enhancements-1")", "s390x", {"vector-enhancements-1"}, nullptr},
      {R"("x86\u{5f}64+avx")", "x86_64", {"avx"}, nullptr},
      // Letters and numbers of any script, `_` alone.
      {"\"\xC3\xA4rch\xC2\xB2+f\"", "\xC3\xA4rch\xC2\xB2", {"f"}, nullptr},
      {R"("_")", "_", {}, nullptr},
      {R"("")", nullptr, {}, "invalid architecture specifier"},
      {R"("+avx")", nullptr, {}, "invalid architecture specifier"},
      {R"("+")", nullptr, {}, "invalid architecture specifier"},
      {R"("x86-64+avx")", nullptr, {}, "invalid architecture specifier"},
      {R"("x86 64+avx")", nullptr, {}, "invalid architecture specifier"},
      {R"("x86 64+")", nullptr, {}, "invalid architecture specifier"},
      {R"("x86.64")", nullptr, {}, "invalid architecture specifier"},
      {R"("x86+")", nullptr, {}, "feature string cannot be empty"},
      {R"("x86++avx")", nullptr, {}, "feature string cannot be empty"},
      {R"("x86+avx+")", nullptr, {}, "feature string cannot be empty"},
      {R"(1)", nullptr, {}, "expected string literal"},
      {R"(b"x86")", nullptr, {}, "expected string literal"},
      {R"("x86"s)", nullptr, {}, "expected string literal"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.literal);
    LexedSource source = lexed(c.literal);
    // A suffix belongs to its literal, so `"x86"s` is one token as well and tokens[0] is the
    // entire input.
    ASSERT_EQ(source.tokens.size(), 1u);
    auto target = Target::parse(source.tokens[0]);
    if (c.error) {
      ASSERT_FALSE(target.ok());
      EXPECT_EQ(target.error().message, c.error);
      // The span covers the entire literal even if one part is at fault, as the empty last feature
      // is in "x86+avx+".
      EXPECT_EQ(source.text_of(target.error().start, target.error().end), c.literal);
    } else {
      ASSERT_TRUE(target.ok()) << target.error().message;
      EXPECT_EQ(target->arch, c.arch);
      EXPECT_EQ(target->features, c.features);
    }
  }
}

TEST(TargetParse, EqualityIgnoresFeatureOrderAndRepetition) {
  // Both sides hold avx, sse once parsing has sorted them and removed the repeated sse.
  EXPECT_EQ(parsed(R"("x86+sse+avx")"), parsed(R"("x86+avx+sse+sse")"));
  EXPECT_NE(parsed(R"("x86+AVX")"), parsed(R"("x86+avx")"));
  EXPECT_NE(parsed(R"("x86_64+avx")"), parsed(R"("x86+avx")"));
  EXPECT_NE(parsed(R"("x86+avx")"), parsed(R"("x86+avx+sse")"));
  EXPECT_NE(parsed(R"("x86")"), parsed(R"("x86+avx")"));

  // The lookup needs an equal target, not a subset: "x86_64+avx" is not found although the list
  // holds avx and fma together.
  std::vector<Target> list = {parsed(R"("x86+sse")"), parsed(R"("x86_64+avx+fma")")};
  EXPECT_TRUE(list_contains(list, parsed(R"("x86_64+fma+avx")")));
  EXPECT_FALSE(list_contains(list, parsed(R"("x86_64+avx")")));
  EXPECT_FALSE(list_contains({}, parsed(R"("x86+sse")")));
}

TEST(TargetParseList, ListsAndTheirErrors) {
  struct Case {
    const char* input;
    std::vector<std::string> archs;
    const char* error;
    const char* error_text;  // the source under the error span
  };
  // Parsing stops at the first fault, so `"+sse", "x86+"` reports the first literal. Repeated
  // targets are kept, not merged. The clone-name check belongs to the list: Target::parse accepts
  // the feature `avx,sse` in the table above, while `avx2,fma` is refused here.
  const Case cases[] = {
      {"", {}, nullptr, nullptr},
      {R"("x86+avx",)", {"x86"}, nullptr, nullptr},
      {R"("x86+avx", "aarch64+neon")", {"x86", "aarch64"}, nullptr, nullptr},
      {R"("x86+avx", "x86+avx")", {"x86", "x86"}, nullptr, nullptr},
      {R"("x86+avx" "x86+sse")", {}, "expected `,`", R"("x86+sse")"},
      {R"("x86+avx", foo)", {}, "expected string literal", "foo"},
      {R"("x86+avx", (1))", {}, "expected string literal", "("},
      {R"(, "x86+avx")", {}, "expected string literal", ","},
      {R"("x86+avx",,)", {}, "expected string literal", ","},
      {R"("x86+avx", "x86+")", {}, "feature string cannot be empty", R"("x86+")"},
      {R"("+sse", "x86+")", {}, "invalid architecture specifier", R"("+sse")"},
      // `$l:literal` and `$e:expr` fragments.
      {"\xC2\xAB\"x86+avx\"\xC2\xBB, \xC2\xAB\xC2\xAB\"x86+sse\"\xC2\xBB\xC2\xBB",
       {"x86", "x86"},
       nullptr,
       nullptr},
      // A feature that cannot be part of a clone name is refused at its literal.
      {R"("x86_64+sse4.1", "x86_64+avx2,fma")",
       {},
       "feature \"avx2,fma\" cannot be part of a clone name: features are joined with `+`, and "
       "each may hold only identifier characters, `.` and `-`",
       R"("x86_64+avx2,fma")"},
      {R"("x86+sse", "x86_64+a b")",
       {},
       "feature \"a b\" cannot be part of a clone name: features are joined with `+`, and each "
       "may hold only identifier characters, `.` and `-`",
       R"("x86_64+a b")"},
      {R"("x86_64+vector-enh1+sse4.1")", {"x86_64"}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    LexedSource source = lexed(c.input);
    auto list = parse_target_list(source.tokens);
    if (c.error) {
      ASSERT_FALSE(list.ok());
      EXPECT_EQ(list.error().message, c.error);
      // A group that stands where a literal should is blamed at its opening delimiter, so `(1)`
      // yields just `(`.
      EXPECT_EQ(source.text_of(list.error().start, list.error().end), c.error_text);
    } else {
      ASSERT_TRUE(list.ok()) << list.error().message;
      std::vector<std::string> archs;
      for (const Target& t : *list) archs.push_back(t.arch);
      EXPECT_EQ(archs, c.archs);
    }
  }
}

TEST(TargetRender, Attributes) {
  // The literal names fma first, but the expected output starts with avx2, following the sorted
  // list.
  Target target = parsed(R"("x86_64+fma+avx2")");
  EXPECT_EQ(printed({target.target_arch()}), printed(R"(#[cfg(target_arch = "x86_64")])"));
  EXPECT_EQ(printed(target.target_feature()),
            printed(R"(#[target_feature(enable = "avx2")] #[target_feature(enable = "fma")])"));
  // fn_attrs puts the feature attributes before the cfg, while make_target_fn, tested below, puts
  // the cfg first.
  EXPECT_EQ(printed(target.fn_attrs()),
            printed(R"(#[target_feature(enable = "avx2")] #[target_feature(enable = "fma")]
                       #[cfg(target_arch = "x86_64")])"));
  // Printed text does not show spans, so they need a check of their own.
  for (const auto& attr : target.fn_attrs()) EXPECT_TRUE(all_call_site(attr.tokens()));

  Target bare = parsed(R"("aarch64")");
  EXPECT_TRUE(bare.target_feature().empty());
  EXPECT_EQ(printed(bare.fn_attrs()), printed(R"(#[cfg(target_arch = "aarch64")])"));
}

TEST(TargetRender, FeatureLiteralsAreEscaped) {
  // Quotes, backslashes, spaces, commas and non-ASCII text stay the feature's own.
  Target target = parsed("\"x86+a\\\"b\\\\c+ x,y+\xC3\xA9\"");
  // In sorted order the feature starting with a space comes first and the non-ASCII one last,
  // which is the order of the attributes below.
  std::vector<syntax::Attribute> attrs = target.target_feature();
  ASSERT_EQ(attrs.size(), 3u);
  for (size_t i = 0; i < attrs.size(); ++i) {
    // Index 1 inside the brackets is the parenthesis group after `target_feature`. It holds
    // `enable`, `=` and the literal, so the literal is at index 2.
    const TokenStream& args = attrs[i].brackets.stream()[1].stream();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(string_literal_value(args[2]), target.features[i]);
  }
  EXPECT_EQ(printed(attrs), printed("#[target_feature(enable = \" x,y\")] "
                                    "#[target_feature(enable = \"a\\\"b\\\\c\")] "
                                    "#[target_feature(enable = \"\xC3\xA9\")]"));
}

TEST(TargetRender, FeaturesString) {
  // Features are joined with `_`, after `.` is dropped and `-` becomes `_`. The result is not
  // unique: "a-b" and "a+b" both give a_b, sse4.1 and sse41 both give sse41, and `..` gives the
  // same empty string as no features.
  const std::pair<const char*, const char*> cases[] = {
      {R"("x86+avx+avx2")", "avx_avx2"},
      {R"("x86+sse4.1+sse4.2")", "sse41_sse42"},
      {R"("s390x+vector+vector-enhancements-1")", "vector_vector_enhancements_1"},
      {R"("aarch64")", ""},
      {R"("x86+a-b")", "a_b"},
      {R"("x86+a+b")", "a_b"},
      {R"("x86+sse4.1")", "sse41"},
      {R"("x86+sse41")", "sse41"},
      {R"("x86+..")", ""},
  };
  for (const auto& [literal, expected] : cases) {
    EXPECT_EQ(parsed(literal).features_string(), expected) << literal;
  }
}

TEST(TargetRender, FeatureTests) {
  // Both expressions start with `true`, so each feature can append `&& test` and a target without
  // features still gives a valid expression. features_enabled uses `cfg!`, settled at compile
  // time; features_detected uses the standard library's run-time macros.
  Target target = parsed(R"("x86_64+sse4.1+avx")");
  TokenStream enabled = target.features_enabled();
  EXPECT_EQ(enabled.to_string(), printed(R"(true && ::core::cfg!(target_feature = "avx")
                         && ::core::cfg!(target_feature = "sse4.1"))"));
  TokenStream detected = target.features_detected();
  EXPECT_EQ(detected.to_string(), printed(R"(true && ::std::arch::is_x86_feature_detected!("avx")
                         && ::std::arch::is_x86_feature_detected!("sse4.1"))"));
  EXPECT_TRUE(all_call_site(enabled));
  EXPECT_TRUE(all_call_site(detected));

  Target bare = parsed(R"("x86_64")");
  EXPECT_EQ(bare.features_enabled().to_string(), "true");
  EXPECT_EQ(bare.features_detected().to_string(), "true");
}

TEST(TargetRender, DetectionMacroPerArchitecture) {
  // The 32-bit and 64-bit names of x86, loongarch and riscv share one macro. Other names are
  // inserted as written, so X86_64 in capitals keeps its spelling, and riscv reaches the shared
  // name by itself.
  const std::pair<const char*, const char*> cases[] = {
      {"x86_64", "is_x86_feature_detected"},
      {"x86", "is_x86_feature_detected"},
      {"loongarch32", "is_loongarch_feature_detected"},
      {"loongarch64", "is_loongarch_feature_detected"},
      {"riscv32", "is_riscv_feature_detected"},
      {"riscv64", "is_riscv_feature_detected"},
      {"aarch64", "is_aarch64_feature_detected"},
      {"s390x", "is_s390x_feature_detected"},
      {"X86_64", "is_X86_64_feature_detected"},
      {"riscv", "is_riscv_feature_detected"},
  };
  for (const auto& [arch, detect] : cases) {
    Target target = parsed("\"" + std::string(arch) + "+f\"");
    EXPECT_EQ(target.features_detected().to_string(),
              printed("true && ::std::arch::" + std::string(detect) + "!(\"f\")"))
        << arch;
  }
}

TEST(TargetRender, DetectionMacroThatCannotBeAnIdentifierFails) {
  // The superscript two counts as a number, so the architecture parses, but a Rust identifier
  // cannot contain it and the macro name cannot be built.
  Target target = parsed("\"x\xC2\xB2+f\"");
  try {
    (void)target.features_detected();
    // FAIL() by default records the failure and returns, so the catch below does not swallow it.
    FAIL() << "expected a Failure";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.message().find("\"x\xC2\xB2\""), std::string::npos) << failure.message();
  }
  // Without features no identifier is needed.
  EXPECT_EQ(parsed("\"x\xC2\xB2\"").features_detected().to_string(), "true");
}

TEST(MakeTargetFn, ArchitectureThenFeaturesThenTheFunction) {
  LexedSource source =
      lexed(R"("x86_64+fma+avx2" #[inline] pub(crate) unsafe fn f<T>(x: T) -> T { x })");
  TokenStream fn_tokens;
  // Starts after the specifier at index 0. The tokens are copied with their spans, which the span
  // check below depends on.
  for (size_t i = 1; i < source.tokens.size(); ++i) fn_tokens.push(source.tokens[i]);
  auto func = syntax::parse_item_fn(fn_tokens);
  ASSERT_TRUE(func.ok()) << func.error().message;

  auto out = make_target_fn(source.tokens[0], *func);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->to_string(),
            printed(R"(#[cfg(target_arch = "x86_64")] #[target_feature(enable = "avx2")]
                       #[target_feature(enable = "fma")]
                       #[inline] pub(crate) unsafe fn f<T>(x: T) -> T { x })"));
  // The function's tokens are the user's own.
  const TokenStream& tokens = *out;
  // The last token is the function body, a group, so this compares the span of the user's own
  // braces.
  EXPECT_EQ(tokens[tokens.size() - 1].span(), fn_tokens[fn_tokens.size() - 1].span());

  // Without features the cfg is the sole attribute added. The same `func` serves all three calls,
  // so one call must not change what the next one renders.
  LexedSource bare = lexed(R"("aarch64")");
  auto bare_out = make_target_fn(bare.tokens[0], *func);
  ASSERT_TRUE(bare_out.ok());
  EXPECT_EQ(bare_out->to_string(), printed(R"(#[cfg(target_arch = "aarch64")]
                                            #[inline] pub(crate) unsafe fn f<T>(x: T) -> T { x })"));

  // The error of the specifier is passed on with its message unchanged, and no function is
  // produced.
  LexedSource bad = lexed(R"("x86++avx")");
  auto bad_out = make_target_fn(bad.tokens[0], *func);
  ASSERT_FALSE(bad_out.ok());
  EXPECT_EQ(bad_out.error().message, "feature string cannot be empty");
}

}  // namespace
}  // namespace kalvex
