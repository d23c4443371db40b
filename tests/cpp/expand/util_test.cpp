/*
 * Covers the work done on a parsed function signature: giving its arguments plain names that a
 * call can forward, deriving its function-pointer type, and probing it for `impl Trait`, lifetime
 * bounds and lifetimes found only in the return type. Table cases are lexed and parsed into
 * Parsed, handed to util, and compared as printed tokens. Other tests compare spans, which
 * printing does not show, and read the source under them, so source and signature travel together.
 * Refusals take two forms, a Result holding an error or a thrown Failure, and the tests pin which
 * one applies.
 */
#include "expand/util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/parse.hpp"
#include "syntax/quote.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

using syntax::Signature;

// A signature lexed from source, with the source kept to read the text under spans.
struct Parsed {
  // Spans refer to positions in this source, so text_of gives the right text for spans of `sig`
  // only when asked here.
  LexedSource src;
  Signature sig;
};

Parsed parse_sig(std::string_view text) {
  Result<LexedSource> lexed = lex(text);
  if (!lexed.ok()) throw Failure("lex: " + lexed.error().message);
  Result<Signature> sig = syntax::parse_signature(lexed->tokens);
  if (!sig.ok()) throw Failure("parse `" + std::string(text) + "`: " + sig.error().message);
  // The move has to wait until here, because parse_signature reads the tokens of `lexed`.
  return Parsed{std::move(lexed).value(), std::move(sig).value()};
}

// Expected output written as source, in the printed form that results are compared in.
std::string printed(std::string_view text) {
  Result<LexedSource> lexed = lex(text);
  if (!lexed.ok()) throw Failure("lex: " + lexed.error().message);
  return lexed->tokens.to_string();
}

// Works for any syntax node with a tokens() method, such as a signature or a type.
template <class T>
std::string printed_node(const T& node) {
  return node.tokens().to_string();
}

// Joins the expressions with commas and no trailing one, as they would stand in a call. No
// expressions print as an empty string.
std::string printed_exprs(const std::vector<syntax::Expr>& exprs) {
  std::vector<TokenStream> items;
  for (const syntax::Expr& e : exprs) items.push_back(e.tokens());
  TokenStream out;
  push_separated(out, items, ",");
  return out.to_string();
}

// The index counts the receiver: in `fn m(&self, x: u8)` the name `x` is at 1. The argument must
// be a typed one whose pattern is a plain name.
const syntax::PatIdent& pat_ident(const Signature& sig, size_t i) {
  return sig.inputs[i].as<syntax::PatType>().pat->as<syntax::PatIdent>();
}

// get_ident gives null when the path is not a single identifier, and the check turns that into a
// test failure instead of a null dereference.
const TokenTree& expr_ident(const syntax::Expr& e) {
  const TokenTree* t = e.as<syntax::ExprPath>().path.get_ident();
  if (t == nullptr) throw Failure("not a plain identifier expression");
  return *t;
}

// ---- argument normalisation -------------------------------------------------------------------

struct NormalizeCase {
  const char* input;
  const char* normalized;
  // The expressions a forwarding call would pass, in order. A receiver appears as `self`, and the
  // C-variadic part is absent.
  const char* forwarded;
};

TEST(UtilNormalize, Table) {
  // A name pattern keeps its name and loses `mut`, `ref` and any sub-pattern; other patterns
  // become `arg_N`. N is the position in the argument list with the receiver counted, not a count
  // of new names: the first pattern after `&self` is arg_1, and in `(a, b), _, c` the results are
  // arg_0, arg_1 and c.
  const NormalizeCase cases[] = {
      {"fn f()", "fn f()", ""},
      {"fn f(mut x: u32, ref y: String)", "fn f(x: u32, y: String)", "x, y"},
      {"fn f((a, b): (u16, u16), _: u16, c: u32)", "fn f(arg_0: (u16, u16), arg_1: u16, c: u32)",
       "arg_0, arg_1, c"},
      {"fn m(&self, (a, b): (u16, u16))", "fn m(&self, arg_1: (u16, u16))", "self, arg_1"},
      {"fn m(self: Box<Self>, v: u32)", "fn m(self: Box<Self>, v: u32)", "self, v"},
      {"fn f(a: u32,)", "fn f(a: u32)", "a"},
      {"fn f(#[allow(non_snake_case)] (a, b): (u16, u16))",
       "fn f(#[allow(non_snake_case)] arg_0: (u16, u16))", "arg_0"},
      // A sub-pattern is dropped, the name that binds it kept.
      {"fn f(whole @ (a, b): (u16, u16))", "fn f(whole: (u16, u16))", "whole"},
      {"fn f(ref mut whole @ Some(_): Option<u8>)", "fn f(whole: Option<u8>)", "whole"},
      // Every receiver form stays as written and forwards as `self`.
      {"fn m(mut self, x: u8)", "fn m(mut self, x: u8)", "self, x"},
      {"fn m(&'a mut self, [x, y]: [u8; 2])", "fn m(&'a mut self, arg_1: [u8; 2])", "self, arg_1"},
      {"fn m(mut self: Pin<&mut Self>)", "fn m(mut self: Pin<&mut Self>)", "self"},
      // Raw names stay raw.
      {"fn f(r#type: u8, mut r#fn: u8)", "fn f(r#type: u8, r#fn: u8)", "r#type, r#fn"},
      // Qualifiers, generics, where clause and return type are untouched.
      {"const async unsafe extern \"C\" fn f<'a, T: Copy, const N: usize>(&'a self, "
       "S { x, .. }: S<T, N>) -> &'a T where T: 'a",
       "const async unsafe extern \"C\" fn f<'a, T: Copy, const N: usize>(&'a self, "
       "arg_1: S<T, N>) -> &'a T where T: 'a",
       "self, arg_1"},
      // The C-variadic `...` stays after the normalised arguments.
      {"unsafe extern \"C\" fn v(mut x: i32, (a, b): (u8, u8), ...)",
       "unsafe extern \"C\" fn v(x: i32, arg_1: (u8, u8), ...)", "x, arg_1"},
      {"unsafe extern \"C\" fn v(x: i32, #[attr] args: ...)",
       "unsafe extern \"C\" fn v(x: i32, #[attr] args: ...)", "x"},
      // Other patterns: reference, literal-free slice, tuple struct, paren, or, wildcard.
      {"fn f(&x: &u8, [..]: [u8; 0], Wrap(w): Wrap, (p): u8, (A | B): E, _: ())",
       "fn f(arg_0: &u8, arg_1: [u8; 0], arg_2: Wrap, arg_3: u8, arg_4: E, arg_5: ())",
       "arg_0, arg_1, arg_2, arg_3, arg_4, arg_5"},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p = parse_sig(c.input);
    // The signature and the argument list come from one call and must agree, so each case checks
    // both.
    util::NormalizedSignature n = util::normalize_signature(p.sig);
    EXPECT_EQ(printed_node(n.sig), printed(c.normalized));
    EXPECT_EQ(printed_exprs(n.args), printed(c.forwarded));
  }
}

TEST(UtilNormalize, FreshNamesCountPastNine) {
  // Thirteen wildcards reach positions 10 and 12, where the number in the name needs two digits.
  Parsed p = parse_sig(
      "fn f(_: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, _: u8, "
      "_: u8)");
  util::NormalizedSignature n = util::normalize_signature(p.sig);
  EXPECT_EQ(expr_ident(n.args[10]).text(), "arg_10");
  EXPECT_EQ(expr_ident(n.args[12]).text(), "arg_12");
}

TEST(UtilNormalize, KeptNamesKeepTheUsersSpan) {
  Parsed p = parse_sig("fn f(mut x: u32, ref r#y: String)");
  util::NormalizedSignature n = util::normalize_signature(p.sig);
  for (size_t i = 0; i < 2; ++i) {
    // The name must be the user's own token, with its raw prefix and span, so compiler messages
    // about it point at the user's code. The forwarded expression has the same span as the
    // pattern.
    const TokenTree& name = pat_ident(n.sig, i).ident;
    EXPECT_EQ(name.span(), pat_ident(p.sig, i).ident.span());
    EXPECT_TRUE(name.span().is_input());
    EXPECT_EQ(expr_ident(n.args[i]).span(), name.span());
  }
  EXPECT_EQ(p.src.text_of(pat_ident(n.sig, 0).ident.span()), "x");
  EXPECT_EQ(p.src.text_of(pat_ident(n.sig, 1).ident.span()), "r#y");
  EXPECT_TRUE(pat_ident(n.sig, 1).ident.is_raw());
}

TEST(UtilNormalize, FreshNamesAreMixedSiteAtTheArgumentsFirstToken) {
  // The second typed argument has two attributes, so its first token is the `#` of the first
  // attribute and not the `_`.
  Parsed p = parse_sig("fn m(&self, (a, b): (u8, u8), #[allow(unused)] #[inline] _: u8)");
  util::NormalizedSignature n = util::normalize_signature(p.sig);
  const char* first_tokens[] = {"(", "#"};
  // Starts at 1 to skip the receiver, which gets no new name; first_tokens is therefore read at i
  // - 1.
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    Span span = pat_ident(n.sig, i).ident.span();
    // Under mixed-site hygiene a local variable made by the macro is distinct from one of the same
    // name in the user's code, so a user's own `arg_1` does not clash. The pattern and the
    // forwarded expression need equal spans to mean the same variable.
    EXPECT_TRUE(span.is_mixed_located());
    EXPECT_EQ(span, p.sig.inputs[i].first_span().mixed_site_located_here());
    // The located span still holds the index of the token it was placed at, and a plain input span
    // built from that index can be looked up in the source.
    EXPECT_EQ(p.src.text_of(Span::input(span.input_index())), first_tokens[i - 1]);
    EXPECT_EQ(expr_ident(n.args[i]).span(), span);
  }
  // The receiver's `self` forwards with its own span.
  EXPECT_EQ(p.src.text_of(expr_ident(n.args[0]).span()), "self");
  // A second normalisation of the same signature names the arguments identically.
  util::NormalizedSignature again = util::normalize_signature(p.sig);
  EXPECT_EQ(pat_ident(again.sig, 1).ident.span(), pat_ident(n.sig, 1).ident.span());
  // The commas between the new arguments are the call site's.
  EXPECT_EQ(n.sig.inputs.pairs[0].punct->span(), Span::call_site());
  // The parentheses are the signature's own.
  EXPECT_EQ(n.sig.parens.span(), p.sig.parens.span());
  // Goes through the rendered tokens, so it checks the closing parenthesis as it is output. Only
  // top-level groups are visited, and the argument list is the one parenthesis group at that
  // level.
  for (const TokenTree& t : n.sig.tokens()) {
    if (t.is_group(Delimiter::Parenthesis)) {
      EXPECT_EQ(t.close_span(), p.sig.parens.close_span());
    }
  }
}

// arg_exprs expects a signature that is already normalised. `x` would pass, but the tuple pattern
// has no name to forward, and this throws a Failure instead of returning an error.
TEST(UtilNormalize, ArgExprsRefusesPatterns) {
  Parsed p = parse_sig("fn f(x: u8, (a, b): (u8, u8))");
  try {
    (void)util::arg_exprs(p.sig);
    FAIL() << "expected a Failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "pattern should have been ident");
  }
}

TEST(UtilNormalize, FnParams) {
  // The result lists type and const parameters in the order they are declared, without bounds,
  // defaults or const types. Lifetimes are skipped, and an `impl Clone` argument adds nothing.
  struct Case {
    const char* input;
    const char* params;
  } cases[] = {
      {"fn f<'a, T, const N: usize, U: 'a>(x: &'a T, y: U)", "T N U"},
      {"fn f<'a, 'b>(x: &'a u8, y: &'b u8)", ""},
      {"fn f(x: impl Clone)", ""},
      {"fn f<T>(x: T) where U: Copy", "T"},
      {"fn f<r#T, const r#N: u8 = 3>()", "r#T r#N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p = parse_sig(c.input);
    // The names are collected without separators, so the expected text is a plain sequence such as
    // `T N U`.
    TokenStream params;
    for (const TokenTree& t : util::fn_params(p.sig)) {
      EXPECT_TRUE(t.span().is_input());
      params.push(t);
    }
    EXPECT_EQ(params.to_string(), printed(c.params));
  }
  Parsed p = parse_sig("fn f<'a, T, const N: usize>()");
  std::vector<TokenTree> params = util::fn_params(p.sig);
  // The size is asserted before indexing; the lifetime 'a is not counted, which leaves T at 0 and
  // N at 1.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(p.src.text_of(params[0].span()), "T");
  EXPECT_EQ(p.src.text_of(params[1].span()), "N");
}

TEST(UtilNormalize, AwaitTokens) {
  TokenStream t = util::await_tokens();
  // The tokens are inspected one by one because their spans cannot be compared through printed
  // text.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t[0].is_punct('.'));
  EXPECT_EQ(t[0].spacing(), Spacing::Alone);
  EXPECT_TRUE(t[1].is_ident("await"));
  EXPECT_EQ(t[0].span(), Span::call_site());
  EXPECT_EQ(t[1].span(), Span::call_site());
}

// Normalising is idempotent, and what it gives can always be forwarded.
TEST(UtilNormalize, IdempotentOverVariedSignatures) {
  const char* cases[] = {
      "fn f()",
      "fn f(x: u8)",
      "fn f(mut x: u8, ref y: u8, ref mut z: u8)",
      "fn m(self)",
      "fn m(mut self)",
      "fn m(&self, x: u8)",
      "fn m(&mut self)",
      "fn m(&'a self)",
      "fn m(&'a mut self, _: u8)",
      "fn m(self: Box<Self>)",
      "fn m(mut self: Rc<Self>, (a, b): (u8, u8))",
      "fn m(#[attr] self, #[attr] x: u8)",
      "fn f((a, (b, c)): (u8, (u8, u8)), [x, ..]: [u8; 3], S { a, b: _ }: S)",
      "fn f(&(a, b): &(u8, u8), &mut c: &mut u8)",
      "fn f((Some(x) | None): Option<u8>)",
      "fn f(#[cfg(x)] #[allow(y)] (a, b): (u8, u8), #[attr] c: u8,)",
      "fn f(whole @ [_, _]: [u8; 2])",
      "fn f<'a, T: Clone + 'a, const N: usize>(x: &'a [T; N]) -> Vec<T> where T: Default",
      "fn f<T>(x: T) -> impl Iterator<Item = T> where for<'a> &'a T: Into<u8>",
      "async fn f(x: &str) -> String",
      "const unsafe fn f(p: *const u8) -> u8",
      "unsafe extern \"C\" fn v(fmt: *const u8, ...) -> i32",
      "unsafe extern \"C\" fn v((a, b): (u8, u8), args: ...)",
      "fn r#match(r#in: u8, r#fn: u8)",
      "fn f(x: fn(u8) -> u8, g: &dyn for<'a> Fn(&'a u8) -> bool)",
      "fn f(x: mac!(a b c), (y): mac![u8])",
      "extern fn f(_: u8, _: u8)",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    Parsed p = parse_sig(input);
    util::NormalizedSignature once = util::normalize_signature(p.sig);
    // On the second run a name like `arg_1` is already a plain pattern, so it must be kept.
    // Numbering again or changing the type beside it would show up as a difference.
    util::NormalizedSignature twice = util::normalize_signature(once.sig);
    EXPECT_EQ(printed_node(twice.sig), printed_node(once.sig));
    EXPECT_EQ(printed_exprs(twice.args), printed_exprs(once.args));
    // Normalising must meet the precondition of arg_exprs, which throws on any pattern that is not
    // a name.
    EXPECT_NO_THROW((void)util::arg_exprs(once.sig));
    // There is one expression for each input, the receiver included. The variadic cases hold too,
    // because `...` is stored apart from `inputs`.
    EXPECT_EQ(once.args.size(), p.sig.inputs.size());
    // The printed result parses back as the same signature.
    Result<Signature> reparsed = syntax::parse_signature(once.sig.tokens());
    // Text that looks right could still be built from badly formed tokens, so the output has to
    // pass the parser as well.
    ASSERT_TRUE(reparsed.ok()) << reparsed.error().message;
    EXPECT_EQ(printed_node(*reparsed), printed_node(once.sig));
  }
}

// ---- function-pointer type --------------------------------------------------------------------

TEST(UtilFnType, Table) {
  // Each lifetime except 'static and '_ gets the `__kx_inner_` prefix, whether or not the
  // signature declares it. Rust refuses a `for<'a>` where 'a is already in scope, and the prefix
  // avoids that inside a function with the same 'a. A `for<...>` binder is added just for declared
  // lifetimes: `Vec<&'x str>` is renamed but gets none. Type parameters stay as free names, so `fn
  // f<'a, T>(x: &'a T)` gives a type that still mentions T.
  struct Case {
    const char* input;
    const char* type;
  } cases[] = {
      {"fn f()", "fn()"},
      {"fn f(x: u32) -> u32", "fn(u32) -> u32"},
      {"unsafe fn f(x: u32) -> u32", "unsafe fn(u32) -> u32"},
      {"const unsafe extern \"C\" fn f(mut x: u32, (a, b): (u8, u8)) -> i32",
       "unsafe extern \"C\" fn(u32, (u8, u8)) -> i32"},
      {"extern fn f(x: u32)", "extern fn(u32)"},
      {"fn f<'a, 'b>(x: &'a u8, y: &'b u8) -> &'a u8",
       "for<'__kx_inner_a, '__kx_inner_b> fn(&'__kx_inner_a u8, &'__kx_inner_b u8) -> "
       "&'__kx_inner_a u8"},
      {"fn f(x: &'static str, y: &'_ u8, z: &u8)", "fn(&'static str, &'_ u8, &u8)"},
      {"fn f(g: &dyn for<'x> Fn(&'x u8) -> bool)",
       "fn(&dyn for<'__kx_inner_x> Fn(&'__kx_inner_x u8) -> bool)"},
      {"fn f(s: Vec<&'x str>)", "fn(Vec<&'__kx_inner_x str>)"},
      {"fn f<'a, T>(x: &'a T) where T: Copy", "for<'__kx_inner_a> fn(&'__kx_inner_a T)"},
      {"fn f<'a: 'b, 'b>(x: &'a u8, y: &'b u8)",
       "for<'__kx_inner_a: '__kx_inner_b, '__kx_inner_b> fn(&'__kx_inner_a u8, "
       "&'__kx_inner_b u8)"},
      // Dropped: `async`, name, attributes, type and const parameters, trailing comma.
      {"async safe fn f<T, const N: usize>(#[attr] x: [T; N],) -> T", "fn([T; N]) -> T"},
      // A colon without bounds is not written; attributes stay in the binder (after the
      // binder's own `<`, written alone).
      {"fn f<#[cfg(x)] 'a:, T>(x: &'a T)", "for< #[cfg(x)] '__kx_inner_a> fn(&'__kx_inner_a T)"},
      // Lifetimes of trait objects, `impl` bounds, bindings and nested pointer types.
      {"fn f(x: Box<dyn Tr<'a> + 'b>) -> Box<dyn Iterator<Item = &'c u8> + 'static>",
       "fn(Box<dyn Tr<'__kx_inner_a> + '__kx_inner_b>) -> "
       "Box<dyn Iterator<Item = &'__kx_inner_c u8> + 'static>"},
      {"fn f(g: for<'x> fn(&'x u8, *const &'y u8) -> [&'x u8; 2])",
       "fn(for<'__kx_inner_x> fn(&'__kx_inner_x u8, *const &'__kx_inner_y u8) -> "
       "[&'__kx_inner_x u8; 2])"},
      {"fn f(x: (&'a u8, &'a [u8]), y: <T as Tr<'a>>::Out)",
       "fn((&'__kx_inner_a u8, &'__kx_inner_a [u8]), <T as Tr<'__kx_inner_a>>::Out)"},
      // The tokens of a macro invocation are left alone.
      {"fn f<'a>(x: mac!(&'a u8), y: &'a u8)",
       "for<'__kx_inner_a> fn(mac!(&'a u8), &'__kx_inner_a u8)"},
      // Raw names in types stay; a type parameter keeps its name.
      {"fn f<T>(x: r#type::T, y: T)", "fn(r#type::T, T)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p = parse_sig(c.input);
    // A Result is returned, since a receiver is an ordinary error here, as a test below shows.
    Result<syntax::TypeBareFn> ty = util::fn_type_from_signature(p.sig);
    ASSERT_TRUE(ty.ok()) << ty.error().message;
    EXPECT_EQ(printed_node(*ty), printed(c.type));
    // The type is a type: it parses back as one.
    Result<syntax::Type> reparsed = syntax::parse_type(ty->tokens());
    ASSERT_TRUE(reparsed.ok()) << reparsed.error().message;
    EXPECT_EQ(printed_node(*reparsed), printed(c.type));
  }
}

TEST(UtilFnType, Spans) {
  // The signature has `unsafe`, an ABI, a lifetime and two arguments, so each part whose origin is
  // checked below is present.
  Parsed p = parse_sig("unsafe extern \"C\" fn f<'a>(x: &'a u8, y: u32) -> &'a u8");
  Result<syntax::TypeBareFn> r = util::fn_type_from_signature(p.sig);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const syntax::TypeBareFn& ty = *r;

  // `fn`, parentheses, `unsafe` and the ABI are the signature's own.
  EXPECT_EQ(ty.fn_token.span(), p.sig.fn_token.span());
  TokenStream out = ty.tokens();
  // Points into `out`, which must therefore stay a named variable. The return type has no
  // parentheses, so the argument list is the one group this loop can find.
  const TokenTree* parens = nullptr;
  for (const TokenTree& t : out) {
    if (t.is_group(Delimiter::Parenthesis)) parens = &t;
  }
  ASSERT_NE(parens, nullptr);
  EXPECT_EQ(parens->span(), p.sig.parens.span());
  EXPECT_EQ(parens->close_span(), p.sig.parens.close_span());
  // Asserted because the next line dereferences the optional.
  ASSERT_TRUE(ty.unsafe_token.has_value());
  EXPECT_EQ(p.src.text_of(ty.unsafe_token->span()), "unsafe");
  ASSERT_TRUE(ty.abi && ty.abi->name);
  EXPECT_EQ(p.src.text_of(ty.abi->name->span()), "\"C\"");

  // The binder's own punctuation is the call site's; its lifetime comes from the signature.
  ASSERT_TRUE(ty.lifetimes.has_value());
  EXPECT_EQ(ty.lifetimes->for_token.span(), Span::call_site());
  EXPECT_EQ(ty.lifetimes->lt.span(), Span::call_site());
  const syntax::Lifetime& declared = ty.lifetimes->lifetimes[0].lifetime;
  // The identifier is now `__kx_inner_a`, but the text under its span is still the user's `a`. An
  // apostrophe and its identifier are separate tokens, each with its own span.
  EXPECT_EQ(p.src.text_of(declared.ident.span()), "a");
  EXPECT_EQ(p.src.text_of(declared.apostrophe.span()), "'");

  // A prefixed lifetime keeps the spans of the one it replaces.
  const auto& arg_ref = ty.inputs[0].ty->as<syntax::TypeReference>();
  // The reference in the original signature, kept to compare spans with the renamed copy and to
  // show at the end that its own name is still `a`.
  const auto& user_ref = p.sig.inputs[0].as<syntax::PatType>().ty->as<syntax::TypeReference>();
  EXPECT_EQ(arg_ref.lifetime->name(), "__kx_inner_a");
  EXPECT_EQ(arg_ref.lifetime->ident.span(), user_ref.lifetime->ident.span());
  EXPECT_EQ(arg_ref.lifetime->apostrophe.span(), user_ref.lifetime->apostrophe.span());
  // Argument types are copies; the separator between them is the call site's.
  EXPECT_EQ(p.src.text_of(ty.inputs[1].ty->first_span()), "u32");
  // The comma is made anew when the argument list is rebuilt, so it does not carry the span of the
  // comma in the signature.
  EXPECT_EQ(ty.inputs.pairs[0].punct->span(), Span::call_site());
  // The signature itself is not touched.
  EXPECT_EQ(user_ref.lifetime->name(), "a");
}

TEST(UtilFnType, ReceiverIsAnErrorAtSelf) {
  // The expected span is the `self` token alone, without the `&`, lifetime, `mut`, type or
  // attributes around it.
  const char* cases[] = {
      "fn m(&self, x: u8)",
      "fn m(self: Box<Self>)",
      "fn m(x: u8, mut self)",  // not where rustc allows it, but still the receiver's error
      "fn m<'a>(#[attr] &'a mut self)",
      // Comes before the variadic refusal.
      "unsafe extern \"C\" fn v(&self, ...)",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    Parsed p = parse_sig(input);
    Result<syntax::TypeBareFn> ty = util::fn_type_from_signature(p.sig);
    ASSERT_FALSE(ty.ok());
    EXPECT_EQ(ty.error().message, "cannot determine type of associated fn");
    // The span runs from the error's start to its end, so a wider range such as `&self` would fail
    // here.
    EXPECT_EQ(p.src.text_of(ty.error().start, ty.error().end), "self");
  }
}

TEST(UtilFnType, VariadicFails) {
  // A variadic signature throws a Failure, unlike the receiver, which comes back as an error in
  // the Result. The second input shows that a named `args: ...` is refused in the same way.
  for (const char* input : {"unsafe extern \"C\" fn v(x: i32, ...)",
                            "unsafe extern \"C\" fn v<'a>(x: &'a i32, args: ...) -> i32"}) {
    SCOPED_TRACE(input);
    Parsed p = parse_sig(input);
    try {
      (void)util::fn_type_from_signature(p.sig);
      FAIL() << "expected a Failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.message(), "cannot kalvex function with variadic arguments");
    }
  }
}

TEST(UtilFnType, RenamerOnItsOwn) {
  Result<LexedSource> src = lex("&'a Foo<'static, '_, 'b>");
  ASSERT_TRUE(src.ok());
  Result<syntax::Type> ty = syntax::parse_type(src->tokens);
  ASSERT_TRUE(ty.ok()) << ty.error().message;
  util::LifetimeRenamer renamer;
  // The renamer changes the type in place. 'a and 'b get the prefix though no binder declares
  // them, while 'static and '_ stay as they are.
  renamer.visit_type(*ty);
  EXPECT_EQ(printed_node(*ty), printed("&'__kx_inner_a Foo<'static, '_, '__kx_inner_b>"));
}

// Fragments handed over by a declarative macro (`$t:ty`, `$p:pat`) arrive in invisible groups;
// they are kept as groups, and a grouped pattern is not a plain name.
TEST(UtilFnType, InvisibleGroupsAreKept) {
  // Passing true to to_string makes invisible groups show in the text, so this test can tell a
  // group that was kept from one that was flattened.
  auto shown = [](std::string_view text) { return lex(text).value().tokens.to_string(true); };
  // The escaped bytes are guillemets, which the lexer reads as invisible groups. The grouped `x`
  // is replaced by arg_0, and in the pointer type the lifetime is renamed inside its group.
  Parsed p = parse_sig("fn f<'a>(\xC2\xABx\xC2\xBB: \xC2\xAB&'a u8\xC2\xBB, y: u8)");
  util::NormalizedSignature n = util::normalize_signature(p.sig);
  EXPECT_EQ(n.sig.tokens().to_string(true),
            shown("fn f<'a>(arg_0: \xC2\xAB&'a u8\xC2\xBB, y: u8)"));
  Result<syntax::TypeBareFn> ty = util::fn_type_from_signature(p.sig);
  ASSERT_TRUE(ty.ok()) << ty.error().message;
  EXPECT_EQ(ty->tokens().to_string(true),
            shown("for<'__kx_inner_a> fn(\xC2\xAB&'__kx_inner_a u8\xC2\xBB, u8)"));
}

// ---- signature probes ---------------------------------------------------------------------------

struct ProbeCase {
  const char* input;
  // Set wherever the walk meets `impl Trait`: in arguments, return type, generic bounds and
  // defaults, the where clause, even expressions inside an array length. The tokens of a macro
  // call are not examined.
  bool impl_trait;
  // Set by a lifetime parameter with at least one bound, or by a where clause that names a
  // declared lifetime parameter. `'src:` without bounds does not count, nor does `T: 'src` in the
  // generics, yet the same bound in a where clause does. Matching is by name: `for<'src>` in the
  // where clause counts when the function also declares 'src.
  bool lifetime_bounds;
  // Set when a declared lifetime appears in the return type and no argument constrains it. In `(x:
  // &'a u8) -> (&'a u8, &'b u8)` it is 'b that qualifies. A bound such as `T: Tr<'a>` does not
  // constrain, and neither does a mention inside `<u8 as Tr<'a>>::A`; adding an argument `y: &'a
  // u8` clears the result.
  bool return_only_lifetime;
};

TEST(UtilProbes, Table) {
  const ProbeCase cases[] = {
      // `impl Trait` anywhere in the signature.
      {"fn f(x: impl Clone)", true, false, false},
      {"fn f() -> impl Clone", true, false, false},
      {"fn f(x: Vec<impl Clone>)", true, false, false},
      {"fn f(x: &mut impl Clone)", true, false, false},
      {"fn f(x: &dyn Clone)", false, false, false},
      {"fn f<T: Clone>(x: T)", false, false, false},
      {"fn f(x: Box<dyn Iterator<Item = impl Clone>>)", true, false, false},
      {"fn f<T: Into<impl Clone>>(x: T)", true, false, false},
      {"fn f<T = impl Clone>(x: T)", true, false, false},
      {"fn f<T>(x: T) where T: Into<impl Clone>", true, false, false},
      {"fn f(g: &dyn Fn(u8) -> impl Clone)", true, false, false},
      {"fn m(self: Box<impl Clone>)", true, false, false},
      {"fn f(x: [u8; { let _: Option<impl Clone> = None; 3 }])", true, false, false},
      {"fn f(x: mac!(impl Clone))", false, false, false},
      {"fn f(x: Vec<mac!(impl Clone)>) -> mac![impl Clone]", false, false, false},
      // Bounded lifetime parameters, or the where clause naming one.
      {"fn f<'src: 'dst, 'dst>(x: &'src u32, y: &'dst u32)", false, true, false},
      {"fn f<'src: 'dst + 'static>(x: &'src u32)", false, true, false},
      {"fn f<'src:>(x: &'src u32)", false, false, false},
      {"fn f<'src, T: 'src>(x: &'src T)", false, false, false},
      {"fn f<'src, T>(x: &'src T) where T: 'src", false, true, false},
      {"fn f<'src, T>(x: &'src T) where &'src T: Clone", false, true, false},
      {"fn f<'a, 'b>(x: &'a u8, y: &'b u8) where 'a: 'b", false, true, false},
      {"fn f<'a, T>(x: T, y: &'a u8) where T: Fn(&'a u8)", false, true, false},
      {"fn f<'a, T>(x: T, y: &'a u8) where T: Iterator<Item = &'a u8>", false, true, false},
      {"fn f<T>(x: T) where T: 'static", false, false, false},
      {"fn f<'src>(x: &'src u32) where for<'dst> fn(&'dst u32): Clone", false, false, false},
      {"fn f<'src>(x: &'src u32) where for<'src> fn(&'src u32): Clone", false, true, false},
      {"fn f<'a, T>(x: &'a T) where T: Clone, mac!('a): Copy", false, false, false},
      {"fn f()", false, false, false},
      {"fn f<T>(x: T) where", false, false, false},
      // A lifetime parameter only in the return type.
      {"fn name<'a>(x: u32) -> &'a str", false, false, true},
      {"fn first<'a>(v: &'a [u8]) -> &'a u8", false, false, false},
      {"fn f<'a>(x: &'a u8)", false, false, false},
      {"fn f<'a, 'b>(x: &'a u8) -> (&'a u8, &'b u8)", false, false, true},
      {"fn f<'a>(x: Vec<Box<dyn Fn(&'a u8)>>) -> Option<&'a u8>", false, false, false},
      {"fn m<'a>(&'a self) -> &'a u8", false, false, false},
      {"fn m<'a>(self: &'a Self) -> &'a u8", false, false, false},
      {"fn m<'a>(&self) -> &'a u8", false, false, true},
      {"fn f<'a, T: Tr<'a>>(x: T) -> &'a u8", false, false, true},
      {"fn f<'a>(x: u8) -> Box<dyn Tr + 'a>", false, false, true},
      {"fn f<'a>(x: u8) -> mac!(&'a u8)", false, false, false},
      {"fn f(x: &u8) -> &'static u8", false, false, false},
      {"fn f<'a>(x: u8) -> &u8", false, false, false},
      {"fn f(x: u8) -> &'x u8", false, false, false},
      // Named by an argument only inside a qualified path, a lifetime is not constrained.
      {"fn proj<'a>(x: <u8 as Tr<'a>>::A) -> <u8 as Tr<'a>>::A", false, false, true},
      {"fn proj<'a>(x: <&'a u8 as Tr>::A) -> &'a u8", false, false, true},
      {"fn proj<'a>(x: <u8 as Tr<'a>>::A, y: &'a u8) -> &'a u8", false, false, false},
      {"fn proj<'a>(x: Vec<<u8 as Tr<'a>>::A>) -> &'a u8", false, false, true},
      // Invisible groups of `$t:ty` and `$lt:lifetime` fragments are looked through.
      {"fn f(x: «impl Clone»)", true, false, false},
      {"fn f<«'a»: 'b, 'b>(x: &«'a» u8)", false, true, false},
      {"fn f<«'a»>(x: u8) -> &«'a» u8", false, false, true},
      // Items nested in the signature's expressions are walked.
      {"fn f(x: [u8; { fn g(_: impl Clone) {} 2 }])", true, false, false},
  };
  // All three probes run on each signature, so a case written for one of them also shows that the
  // other two give the expected answer.
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.input);
    Parsed p = parse_sig(c.input);
    EXPECT_EQ(util::impl_trait_present(p.sig), c.impl_trait);
    EXPECT_EQ(util::lifetime_bounds_present(p.sig), c.lifetime_bounds);
    EXPECT_EQ(util::return_only_lifetime_present(p.sig), c.return_only_lifetime);
  }
}

}  // namespace
}  // namespace kalvex
